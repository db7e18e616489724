/*
 * Lets the user choose, create, copy, rename and delete skins, and place an image for one target
 * at a time: the chain, the controls or a single gear. Edits go straight to the SkinManager, and
 * the overlay then reads its controls back through refreshFromManager and updateControlStates. The
 * preview canvas turns drags into an image transform and asks for an import through a callback.
 * Done saves the active skin, while cancel sets it active again without saving. Answers from
 * dialogs and menus arrive later, so their callbacks hold a weak reference and check it before
 * touching the overlay.
 */
#include "ui/panels/SkinEditorOverlay.h"

#include "storage/SkinManager.h"
#include "ui/chain/CategoryStyle.h"
#include "ui/chain/GearChoice.h"
#include "ui/shell/GlassHighlight.h"
#include "ui/shell/SorvaneModal.h"

namespace halvek
{
namespace
{
constexpr juce::uint32 overlayFill = 0xff1e2128;
constexpr juce::uint32 buttonFill = 0xff2c313a;
constexpr juce::uint32 buttonOnFill = 0xff3a4350;
constexpr juce::uint32 primaryText = 0xffe8eaed;
constexpr juce::uint32 secondaryText = 0xff8a909a;
constexpr juce::uint32 windowFill = 0xff14161a;
constexpr juce::uint32 outline = 0xff3a3f48;

// Gear targets use their moduleId in the same string, so a module must not be called "chain" or
// "controls": it would be drawn and measured as a background.
constexpr const char* chainTarget = "chain";
constexpr const char* controlsTarget = "controls";
constexpr const char* chainText = "Background: Chain";
constexpr const char* controlsText = "Background: Controls";
constexpr const char* gearPrefix = "Gear: ";
// Menu ids 1 and 2 belong to the chain and the controls. The gear at index i has id 3 + i, and
// handleTargetMenuResult subtracts the same constant to get the index back.
constexpr int firstGearItem = 3;
// Stands in for the panel opacity when no skin is active. The visibility slider shows the
// opposite, so 0.72 appears there as 28 %.
constexpr float defaultPanelAlpha = 0.72f;

void styleButton(juce::TextButton& button)
{
    button.setColour(juce::TextButton::buttonColourId, juce::Colour(buttonFill));
    button.setColour(juce::TextButton::buttonOnColourId, juce::Colour(buttonOnFill));
    button.setColour(juce::TextButton::textColourOffId, juce::Colour(primaryText));
    // Keeps the keyboard focus off the buttons, so that Escape still reaches the overlay's
    // keyPressed after a click on one of them.
    button.setWantsKeyboardFocus(false);
}

void styleSmallLabel(juce::Label& label, const juce::String& text)
{
    label.setText(text, juce::dontSendNotification);
    label.setFont(juce::Font(12.0f));
    label.setColour(juce::Label::textColourId, juce::Colour(secondaryText));
    label.setJustificationType(juce::Justification::centredLeft);
}

// The sliders count whole percents from 0 to 100, while the skin holds fractions from 0 to 1. The
// onValueChange handlers and refreshFromManager convert between the two.
void stylePercentSlider(juce::Slider& slider)
{
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 52, 20);
    slider.setRange(0.0, 100.0, 1.0);
    slider.setTextValueSuffix(" %");
}

// Gives width divided by height of the target's frame. The chain's value is 1066 / 600, the same
// window size that paintChain scales its miniature from. A string that is neither background
// target counts as a gear.
float aspectFor(const juce::String& target)
{
    if (target == chainTarget)
        return 1.7766666f;
    if (target == controlsTarget)
        return 5.33f;
    return 1.25f;
}

juce::String quoted(const juce::String& name)
{
    return "\"" + name + "\"";
}
} // namespace

//==============================================================================
SkinEditorOverlay::PreviewCanvas::PreviewCanvas(SkinManager& manager) : skins(manager) {}

// False with no skin and with a factory skin. Dragging, the resize handles and the special cursors
// depend on it, but the plus button does not, since importForCurrentTarget deals with both cases
// itself.
bool SkinEditorOverlay::PreviewCanvas::editable() const
{
    return skins.getActiveSkin() != nullptr && !skins.isActiveSkinFactory();
}

// Fits the target's frame into the canvas, centred, with an 8 pixel margin. The height is chosen
// first and the width follows from the aspect. A canvas of 816 x 416 leaves 800 x 400: a gear gets
// 280 high and 350 wide, while the controls would get 180 high and 959 wide, which is too much, so
// they end at 800 wide and about 150 high.
juce::Rectangle<float> SkinEditorOverlay::PreviewCanvas::getPreviewArea() const
{
    const auto inset = getLocalBounds().toFloat().reduced(8.0f);
    // A canvas smaller than its margins must not yield a negative size; it gives an empty frame,
    // which mouseDrag refuses to divide by.
    const float W = juce::jmax(0.0f, inset.getWidth()), H = juce::jmax(0.0f, inset.getHeight());
    const float ratio = aspectFor(target);
    float h = target == chainTarget ? H : target == controlsTarget ? 0.45f * H : 0.7f * H;
    float w = h * ratio;
    if (w > W)
    {
        w = W;
        h = W / ratio;
    }
    return juce::Rectangle<float>(w, h).withCentre(inset.getCentre());
}

// In canvas coordinates, and possibly reaching beyond the preview area, which is why the paint
// code clips to the frame. The mouse handlers take an empty result to mean that there is no image.
juce::Rectangle<float> SkinEditorOverlay::PreviewCanvas::getImageBounds() const
{
    return SkinManager::computeImageBounds(skins.getImageForTarget(target), skins.getTransformForTarget(target),
                                           getPreviewArea());
}

juce::Rectangle<float> SkinEditorOverlay::PreviewCanvas::getPlusButtonBounds() const
{
    const auto area = getPreviewArea();
    // The side is 22 % of the frame's shorter edge, held between 48 and 88 pixels. A frame 280
    // high gives 61.6; one 150 high would give 33 and is raised to 48.
    const float s = juce::jlimit(48.0f, 88.0f, 0.22f * juce::jmin(area.getWidth(), area.getHeight()));
    return juce::Rectangle<float>(s, s).withCentre(area.getCentre());
}

// Returns 0 to 3 for top left, top right, bottom left and bottom right, or -1 when no corner lies
// within 10 pixels. On a very small image several corners can be in reach, and the first in that
// order wins.
int SkinEditorOverlay::PreviewCanvas::cornerAt(juce::Point<float> p) const
{
    const auto r = getImageBounds();
    if (r.isEmpty())
        return -1;
    const juce::Point<float> corners[] = {r.getTopLeft(), r.getTopRight(), r.getBottomLeft(), r.getBottomRight()};
    for (int i = 0; i < 4; ++i)
        if (corners[i].getDistanceFrom(p) <= 10.0f)
            return i;
    return -1;
}

void SkinEditorOverlay::PreviewCanvas::mouseMove(const juce::MouseEvent& e)
{
    const auto p = e.position;
    // The hover state changes only while the plus button can be used, and a repaint is asked for
    // only when the state flips, not on each move.
    const bool overPlus = getImageBounds().isEmpty() && getPlusButtonBounds().contains(p);
    if (overPlus != plusHovered)
    {
        plusHovered = overPlus;
        repaint();
    }
    if (!editable())
        setMouseCursor(juce::MouseCursor::NormalCursor);
    else if (cornerAt(p) >= 0)
        setMouseCursor(juce::MouseCursor::UpDownLeftRightResizeCursor);
    else if (getImageBounds().contains(p))
        setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    else
        setMouseCursor(juce::MouseCursor::NormalCursor);
}

// No further mouseMove comes once the pointer has left, so the highlight would stay on without
// this.
void SkinEditorOverlay::PreviewCanvas::mouseExit(const juce::MouseEvent&)
{
    if (plusHovered)
    {
        plusHovered = false;
        repaint();
    }
}

void SkinEditorOverlay::PreviewCanvas::mouseDown(const juce::MouseEvent& e)
{
    const auto image = getImageBounds();
    // Without an image a click can only ask for an import, and it never starts a drag. This comes
    // before the editable check, so that the click also works with no skin or a factory skin.
    if (image.isEmpty())
    {
        if (getPlusButtonBounds().contains(e.position) && onImportRequested)
            onImportRequested();
        return;
    }
    if (!editable())
        return;
    const auto t = skins.getTransformForTarget(target);
    // The whole drag is measured from these starting values rather than from the last event. The
    // image therefore follows the pointer back exactly, even after a limit has held it for a
    // while.
    dragStartPos = e.position;
    dragStartCentre = {t.cx, t.cy};
    dragStartScale = t.scale;
    const int corner = cornerAt(e.position);
    // Corners are tested before the inside, because their 10 pixel reach overlaps the image. Mode
    // 2 resizes, mode 1 moves, and a press outside both leaves mode 0.
    if (corner >= 0)
    {
        dragMode = 2;
        dragCorner = corner;
        // mouseDrag divides by this distance, so it is kept at 1 or more, even if a tiny image is
        // gripped at its centre.
        dragStartDistance = juce::jmax(1.0f, image.getCentre().getDistanceFrom(e.position));
    }
    else if (image.contains(e.position))
        dragMode = 1;
}

void SkinEditorOverlay::PreviewCanvas::mouseDrag(const juce::MouseEvent& e)
{
    // Asked again on each event, because the active skin may have changed since the press.
    if (dragMode == 0 || !editable())
        return;
    const auto area = getPreviewArea();
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;
    SkinImageTransform t;
    t.cx = dragStartCentre.x;
    t.cy = dragStartCentre.y;
    t.scale = dragStartScale;
    if (dragMode == 1)
    {
        // The centre is stored as a fraction of the preview area, so it does not depend on the
        // canvas size. With an area 400 wide, dragging 100 pixels right moves cx from 0.5 to 0.75.
        // The limits let the centre go a quarter of the frame past each edge and no further.
        t.cx = juce::jlimit(-0.25f, 1.25f, dragStartCentre.x + (e.position.x - dragStartPos.x) / area.getWidth());
        t.cy = juce::jlimit(-0.25f, 1.25f, dragStartCentre.y + (e.position.y - dragStartPos.y) / area.getHeight());
    }
    else
    {
        const juce::Point<float> centre(area.getX() + dragStartCentre.x * area.getWidth(),
                                        area.getY() + dragStartCentre.y * area.getHeight());
        // The scale grows with the pointer's distance from the image's centre. A grip that starts
        // 100 pixels away at scale 1 and is pulled to 150 gives 1.5. The centre stays where it
        // was, so the corners move together.
        t.scale = juce::jlimit(0.05f, 4.0f, centre.getDistanceFrom(e.position) / dragStartDistance * dragStartScale);
    }
    skins.setTransformForTarget(target, t);
    repaint();
}

void SkinEditorOverlay::PreviewCanvas::mouseUp(const juce::MouseEvent&)
{
    dragMode = 0;
    dragCorner = -1;
}

// Paints the base colour, then the image, then a dark veil and the miniature panels. The order
// matters, since the panels are partly transparent and show what lies beneath them.
void SkinEditorOverlay::PreviewCanvas::paintChain(juce::Graphics& g, juce::Rectangle<float> area,
                                                  const juce::Image& image)
{
    const auto* skin = skins.getActiveSkin();
    const float panelAlpha = skin != nullptr ? skin->panelAlpha : defaultPanelAlpha;
    const float glass = juce::jlimit(0.0f, 1.0f, skin != nullptr ? skin->glassAmount : 0.0f);

    g.setColour(juce::Colour(windowFill));
    g.fillRect(area);
    if (image.isValid())
    {
        {
            // The inner braces end the clip before the veil is drawn. Without the clip an enlarged
            // or shifted image would spill over the rest of the canvas.
            juce::Graphics::ScopedSaveState save(g);
            g.reduceClipRegion(area.getSmallestIntegerContainer());
            g.drawImage(image, getImageBounds());
        }
        // The veil follows the panel opacity: at 0.72 it has an alpha of about 0.25.
        g.setColour(juce::Colour(windowFill).withAlpha(0.35f * panelAlpha));
        g.fillRect(area);
    }

    // A miniature of the window's frame: top bar, meter strips, flow area and detail panel.
    const float P = (image.isValid() ? panelAlpha : 1.0f) * (1.0f - 0.7f * glass);
    // The fractions come from a window of 1066 x 600: a top bar of 50, side strips of 50 and a
    // detail panel from 400 down. In an area of 533 x 300 that makes 25, 25 and a detail panel
    // starting at 200.
    const float w = area.getWidth(), h = area.getHeight();
    const auto top = area.withHeight(h * 50.0f / 600.0f);
    const auto detail = area.withTrimmedTop(h * 400.0f / 600.0f);
    const float strip = w * 50.0f / 1066.0f;
    const juce::Rectangle<float> middle(area.getX(), top.getBottom(), w, detail.getY() - top.getBottom());
    g.setColour(juce::Colour(0xff232529).withAlpha(P));
    g.fillRect(top);
    g.setColour(juce::Colour(0xff1e1e1e).withAlpha(P));
    g.fillRect(middle.withWidth(strip));
    g.fillRect(middle.withTrimmedLeft(w - strip));
    g.setColour(juce::Colour(0xff1a1a1a).withAlpha(P));
    g.fillRect(middle.reduced(strip, 0.0f));
    // Unlike the other panels, the detail panel ignores the background visibility and becomes
    // clearer only with the glass amount: at full glass its alpha is 0.3.
    g.setColour(juce::Colour(0xff2a2a2a).withAlpha(1.0f - 0.7f * glass));
    g.fillRect(detail);
    drawGlassHighlight(g, top, 0.0f, glass);
    drawGlassHighlight(g, detail, 0.0f, glass);
}

void SkinEditorOverlay::PreviewCanvas::paint(juce::Graphics& g)
{
    const auto area = getPreviewArea();
    const auto image = skins.getImageForTarget(target);
    const auto* skin = skins.getActiveSkin();
    const bool isGear = target != chainTarget && target != controlsTarget;

    if (target == chainTarget)
        paintChain(g, area, image);
    else if (target == controlsTarget)
    {
        g.setColour(juce::Colour(0xff2a2a2a));
        g.fillRect(area);
        if (image.isValid())
        {
            {
                juce::Graphics::ScopedSaveState save(g);
                g.reduceClipRegion(area.getSmallestIntegerContainer());
                g.drawImage(image, getImageBounds());
            }
            // The panel colour goes over the image, so a lower panelAlpha lets more of it through.
            // This has to follow the image, while the opaque fill above has to precede it.
            g.setColour(juce::Colour(0xff2a2a2a).withAlpha(skin != nullptr ? skin->panelAlpha : 1.0f));
            g.fillRect(area);
        }
    }
    else
    {
        g.setColour(juce::Colour(0xff242830));
        g.fillRoundedRectangle(area, 8.0f);
        if (image.isValid())
        {
            // A gear's frame has rounded corners, so the image is clipped to a path instead of a
            // plain rectangle.
            juce::Graphics::ScopedSaveState save(g);
            juce::Path clip;
            clip.addRoundedRectangle(area, 8.0f);
            g.reduceClipRegion(clip);
            g.drawImage(image, getImageBounds());
        }
    }

    if (!image.isValid())
    {
        g.setColour(juce::Colour(secondaryText));
        g.setFont(juce::Font(13.0f));
        // On the upper 38 % line, but never into the plus button below it (a low frame, such as
        // the controls target's, would put the two on top of each other).
        const float baseline = juce::jmin(area.getY() + area.getHeight() * 0.38f, getPlusButtonBounds().getY() - 4.0f);
        g.drawText("No image", juce::Rectangle<float>(area.getX(), baseline - 20.0f, area.getWidth(), 20.0f),
                   juce::Justification::centredBottom, false);
    }

    g.setColour(juce::Colour(outline));
    if (isGear)
        g.drawRoundedRectangle(area, 8.0f, 1.0f);
    else
        g.drawRect(area, 1.0f);

    // Handles appear only where mouseDown would accept them. They are drawn after the frame and
    // without a clip, so a corner outside the preview area can still be seen and gripped.
    const auto bounds = getImageBounds();
    if (!bounds.isEmpty() && editable())
    {
        g.setColour(juce::Colour(primaryText));
        for (const auto corner :
             {bounds.getTopLeft(), bounds.getTopRight(), bounds.getBottomLeft(), bounds.getBottomRight()})
            g.fillRoundedRectangle(juce::Rectangle<float>(10.0f, 10.0f).withCentre(corner), 2.0f);
        g.setColour(juce::Colour(0x99ffffff));
        g.drawRect(bounds, 1.0f);
    }

    // Painted last, over the frame and the text, and with the same bounds that the mouse handlers
    // test.
    if (!image.isValid())
    {
        const auto plus = getPlusButtonBounds();
        const float s = plus.getWidth();
        g.setColour(juce::Colour(plusHovered ? 0xff39414e : 0xff2c313a));
        g.fillRoundedRectangle(plus, 12.0f);
        g.setColour(juce::Colour(0xff556070));
        g.drawRoundedRectangle(plus.reduced(0.5f), 12.0f, 1.0f);
        g.setColour(plusHovered ? juce::Colours::white : juce::Colour(0xffc8cdd5));
        const float length = 0.56f * s;
        g.fillRoundedRectangle(juce::Rectangle<float>(length, 3.0f).withCentre(plus.getCentre()), 1.5f);
        g.fillRoundedRectangle(juce::Rectangle<float>(3.0f, length).withCentre(plus.getCentre()), 1.5f);
    }
}

//==============================================================================
SkinEditorOverlay::SkinEditorOverlay() : SkinEditorOverlay(SkinManager::getInstance()) {}

SkinEditorOverlay::SkinEditorOverlay(SkinManager& manager) : skins(manager)
{
    // Held as a function, so the way a file is picked can be replaced. An empty function makes
    // importForCurrentTarget stop quietly.
    chooseImageFile = [safe = juce::WeakReference<SkinEditorOverlay>(this)](std::function<void(const juce::File&)> use)
    {
        auto chooser = std::make_shared<juce::FileChooser>(
            "Select image (PNG/JPG)", juce::File::getSpecialLocation(juce::File::userHomeDirectory),
            "*.png;*.jpg;*.jpeg", true);
        // launchAsync returns at once. The callback holds the shared pointer so that the chooser
        // lives until the dialog closes; without that copy it would be destroyed here.
        chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                             [chooser, safe, use](const juce::FileChooser& fc)
                             {
                                 if (safe != nullptr)
                                     use(fc.getResult());
                             });
    };

    titleLabel.setText("Customize Skin", juce::dontSendNotification);
    titleLabel.setColour(juce::Label::textColourId, juce::Colours::white);
    titleLabel.setFont(juce::Font(18.0f, juce::Font::bold));
    addAndMakeVisible(titleLabel);

    skinSelector.setTextWhenNothingSelected("(no skin)");
    skinSelector.setWantsKeyboardFocus(false);
    skinSelector.onChange = [this] { skinChosen(); };
    addAndMakeVisible(skinSelector);

    styleSmallLabel(targetLabel, "Target");
    addAndMakeVisible(targetLabel);
    styleButton(targetButton);
    targetButton.onClick = [this] { showTargetMenu(); };
    addAndMakeVisible(targetButton);

    for (auto* b :
         {&newButton, &duplicateButton, &renameButton, &deleteButton, &resetButton, &doneButton, &cancelButton})
    {
        styleButton(*b);
        addAndMakeVisible(b);
    }
    newButton.onClick = [this] { askNew(); };
    duplicateButton.onClick = [this] { askDuplicate(); };
    renameButton.onClick = [this] { askRename(); };
    deleteButton.onClick = [this] { askDelete(); };
    resetButton.onClick = [this]
    {
        // The image must be cleared before updateControlStates, which hides this button once the
        // target has no image left.
        skins.clearImageForTarget(getCurrentTarget());
        updateControlStates();
        resized();
        preview->repaint();
    };
    doneButton.onClick = [this] { done(); };
    cancelButton.onClick = [this] { cancel(); };

    styleSmallLabel(visibilityLabel, "Background visibility");
    styleSmallLabel(glassLabel, "Glass");
    stylePercentSlider(visibilitySlider);
    stylePercentSlider(glassSlider);
    visibilitySlider.onValueChange = [this]
    {
        // The slider shows how much of the background is seen, the skin stores how opaque the
        // panels are: 28 % becomes an opacity of 0.72.
        skins.setPanelAlpha(1.0f - (float) visibilitySlider.getValue() / 100.0f);
        preview->repaint();
    };
    glassSlider.onValueChange = [this]
    {
        skins.setGlassAmount((float) glassSlider.getValue() / 100.0f);
        preview->repaint();
    };
    for (auto* c :
         std::initializer_list<juce::Component*>{&visibilityLabel, &visibilitySlider, &glassLabel, &glassSlider})
        addAndMakeVisible(c);

    styleSmallLabel(hintLabel, editHint);
    addAndMakeVisible(hintLabel);

    preview = std::make_unique<PreviewCanvas>(skins);
    preview->onImportRequested = [this] { importForCurrentTarget(); };
    addAndMakeVisible(*preview);

    // The preview was added later and would otherwise cover the button, which can lie within its
    // bounds. The argument false leaves the keyboard focus alone.
    resetButton.toFront(false);
    // Escape cancels: the keys must land here, also after a click on a part that takes none.
    setWantsKeyboardFocus(true);
    refreshFromManager();
}

SkinEditorOverlay::~SkinEditorOverlay() = default;

juce::String SkinEditorOverlay::getCurrentTarget() const
{
    // Falls back to the chain while the constructor has not made the preview yet. selectTarget and
    // resized have no such fallback and need the preview to exist.
    return preview != nullptr ? preview->target : juce::String(chainTarget);
}

void SkinEditorOverlay::setGearTargets(std::vector<GearEntry> gears)
{
    // Menu ids are positions in this list. Going back to the chain afterwards means that a gear
    // chosen from the old list does not stay selected.
    gearTargets = std::move(gears);
    selectTarget(chainTarget, chainText);
}

void SkinEditorOverlay::reloadSkins()
{
    skins.rescan();
    refreshFromManager();
    selectTarget(chainTarget, chainText);
}

// Brings the selector, sliders and buttons in line with the manager. It is called after each
// operation that may change the active skin, also after a failed one.
void SkinEditorOverlay::refreshFromManager()
{
    // Notifications are held back throughout. The selector's would call skinChosen, which calls
    // this method again, and the sliders' would write rounded values into the skin: an opacity of
    // 0.723 shows as 28 % and would come back as 0.72.
    skinSelector.clear(juce::dontSendNotification);
    skinSelector.addItem("Default", 1);
    const auto names = skins.getSkinNames();
    for (int i = 0; i < names.size(); ++i)
        skinSelector.addItem(names[i], i + 2);

    // Id 1 is "Default", meaning no skin, and the name at index i has id i + 2, so the third name
    // has id 4. An active skin that is not in the list is shown as plain text without an id.
    const auto* skin = skins.getActiveSkin();
    if (skin != nullptr && names.contains(skin->name))
        skinSelector.setSelectedId(names.indexOf(skin->name) + 2, juce::dontSendNotification);
    else if (skin != nullptr)
        skinSelector.setText(skin->name, juce::dontSendNotification);
    else
        skinSelector.setSelectedId(1, juce::dontSendNotification);

    const float panelAlpha = skin != nullptr ? skin->panelAlpha : defaultPanelAlpha;
    visibilitySlider.setValue(juce::jlimit(0.0, 100.0, (1.0 - (double) panelAlpha) * 100.0),
                              juce::dontSendNotification);
    glassSlider.setValue(skin != nullptr ? (double) skin->glassAmount * 100.0 : 0.0, juce::dontSendNotification);

    updateControlStates();
    if (preview != nullptr)
        preview->repaint();
}

// With no skin, even the target button and Duplicate are off. A factory skin allows those two, and
// only the user's own skin can be renamed, deleted or adjusted. Reset also needs an image on the
// current target, so this must run after a change of target, image or skin.
void SkinEditorOverlay::updateControlStates()
{
    const bool active = skins.getActiveSkin() != nullptr;
    const bool factory = active && skins.isActiveSkinFactory();
    const bool editable = active && !factory;

    duplicateButton.setEnabled(active);
    targetButton.setEnabled(active);
    renameButton.setEnabled(editable);
    deleteButton.setEnabled(editable);
    visibilitySlider.setEnabled(editable);
    glassSlider.setEnabled(editable);
    const bool canReset = editable && skins.getImageForTarget(getCurrentTarget()).isValid();
    resetButton.setEnabled(canReset);
    resetButton.setVisible(canReset);
    hintLabel.setText(factory ? factoryHint : editHint, juce::dontSendNotification);
}

void SkinEditorOverlay::skinChosen()
{
    const int id = skinSelector.getSelectedId();
    // Choosing the skin that is already active does not set it again. An id of 0, for text that
    // matches no item, changes nothing either.
    const auto current = skins.getActiveSkinName();
    if (id == 1)
    {
        if (current.isNotEmpty())
            skins.setActiveSkin({});
    }
    else if (id > 1)
    {
        const auto name = skinSelector.getItemText(skinSelector.indexOfItemId(id));
        if (name != current)
            skins.setActiveSkin(name);
    }
    // The sliders show the newly chosen skin's values, not the last one's.
    refreshFromManager();
}

//==============================================================================
bool SkinEditorOverlay::acceptName(const juce::String& typed, bool emptyAllowed)
{
    // Shows the warning itself, so callers simply return on false. Only askNew lets an empty name
    // through and leaves the naming to the manager.
    const auto name = typed.trim();
    if ((name.isEmpty() && emptyAllowed) || SkinManager::isValidSkinName(name))
        return true;
    SorvaneModal::showWarning(this, "Name not allowed",
                              "A skin name cannot be empty or start with \".\", and cannot hold \"/\", \"\\\" or "
                              "control characters.");
    return false;
}

void SkinEditorOverlay::reportFinalName(const juce::String& typed, const juce::String& finalName)
{
    // The manager may settle on another name than the one typed. Blanks around the typed text do
    // not count as a difference.
    if (finalName != typed.trim())
        SorvaneModal::showInfo(this, "Skin name", "The skin is named " + quoted(finalName) + ".");
}

void SkinEditorOverlay::askNew()
{
    SorvaneModal::showInput(this, "New Skin", "Name for the new skin:", "My Skin",
                            [safe = juce::WeakReference<SkinEditorOverlay>(this)](juce::String typed)
                            {
                                if (safe == nullptr || !safe->acceptName(typed, true))
                                    return;
                                // The untrimmed text goes to the manager. An empty result means
                                // failure; after success with an empty field there is no typed
                                // name to compare, so nothing is reported.
                                const auto name = safe->skins.createSkin(typed);
                                safe->refreshFromManager();
                                if (name.isEmpty())
                                    SorvaneModal::showWarning(safe.get(), "Skin not created",
                                                              "The skin's folder could not be written.");
                                else if (typed.trim().isNotEmpty())
                                    safe->reportFinalName(typed, name);
                            });
}

void SkinEditorOverlay::askDuplicate()
{
    if (skins.getActiveSkin() == nullptr)
        return;
    // The suggestion is a name no skin has yet, and an untouched field takes it as it stands.
    const auto suggestion = skins.freeSkinName(skins.getActiveSkinName() + " copy");
    SorvaneModal::showInput(this, "Duplicate Skin", "Name for the copy:", suggestion,
                            [safe = juce::WeakReference<SkinEditorOverlay>(this), suggestion](juce::String typed)
                            {
                                // Only an entirely empty text takes the suggestion. A text of
                                // blanks goes on to acceptName, which trims it and grants no
                                // exception for an empty name here.
                                if (typed.isEmpty())
                                    typed = suggestion;
                                if (safe == nullptr || !safe->acceptName(typed, false))
                                    return;
                                const auto name = safe->skins.duplicateActiveSkin(typed);
                                safe->refreshFromManager();
                                if (name.isEmpty())
                                    SorvaneModal::showWarning(safe.get(), "Skin not duplicated",
                                                              "The copy could not be written.");
                                else
                                    safe->reportFinalName(typed, name);
                            });
}

void SkinEditorOverlay::askRename()
{
    if (skins.getActiveSkin() == nullptr)
        return;
    const auto oldName = skins.getActiveSkinName();
    SorvaneModal::showInput(this, "Rename Skin", "New name:", oldName,
                            [safe = juce::WeakReference<SkinEditorOverlay>(this), oldName](juce::String typed)
                            {
                                // An untouched field keeps the name it suggests: the skin's own.
                                if (typed.isEmpty())
                                    return;
                                if (safe == nullptr || !safe->acceptName(typed, false))
                                    return;
                                // Its own name is taken by itself: the manager would pick "Name 2".
                                if (typed.trim() == oldName)
                                    return;
                                // The call only says whether it worked, so the final name is read
                                // back from the manager afterwards. The captured old name serves
                                // the failure message.
                                const bool renamed = safe->skins.renameActiveSkin(typed);
                                safe->refreshFromManager();
                                if (!renamed)
                                    SorvaneModal::showWarning(safe.get(), "Skin not renamed",
                                                              "The folder of " + quoted(oldName) +
                                                                  " could not be renamed.");
                                else
                                    safe->reportFinalName(typed, safe->skins.getActiveSkinName());
                            });
}

void SkinEditorOverlay::askDelete()
{
    if (skins.getActiveSkin() == nullptr)
        return;
    const auto name = skins.getActiveSkinName();
    SorvaneModal::showQuestion(
        this, "Delete Skin", "Delete " + quoted(name) + "? This removes its folder and images.", "Delete", "Cancel",
        [safe = juce::WeakReference<SkinEditorOverlay>(this), name](bool yes)
        {
            if (safe == nullptr || !yes)
                return;
            // Deletes by the name shown in the question, not whichever skin is active when the
            // answer arrives.
            const bool deleted = safe->skins.deleteSkin(name);
            safe->refreshFromManager();
            if (!deleted)
                SorvaneModal::showWarning(safe.get(), "Skin not deleted",
                                          "The folder of " + quoted(name) + " could not be removed.");
        });
}

//==============================================================================
juce::PopupMenu SkinEditorOverlay::buildTargetMenu() const
{
    juce::PopupMenu menu;
    menu.addItem(1, chainText);
    menu.addItem(2, controlsText);
    menu.addSeparator();
    // A gear whose category is not in editorCategoryOrder gets no entry, and a category without
    // gears gets no submenu. The ids come from the position in the full list, not in the submenu:
    // index 4 has id 7 wherever it is shown.
    for (const int category : editorCategoryOrder)
    {
        juce::PopupMenu sub;
        for (size_t i = 0; i < gearTargets.size(); ++i)
            if (gearTargets[i].category == category)
                sub.addItem(firstGearItem + (int) i, gearTargets[i].name);
        if (sub.getNumItems() > 0)
            menu.addSubMenu(gearPrefix + categoryDisplayName(category), sub);
    }
    return menu;
}

void SkinEditorOverlay::showTargetMenu()
{
    buildTargetMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&targetButton),
                                    [safe = juce::WeakReference<SkinEditorOverlay>(this)](int result)
                                    {
                                        if (safe != nullptr)
                                            safe->handleTargetMenuResult(result);
                                    });
}

void SkinEditorOverlay::handleTargetMenuResult(int itemId)
{
    // A dismissed menu gives 0 and matches no branch. The upper bound also covers a gear list that
    // was replaced by a shorter one while the menu was open: with 5 gears, id 8 means index 5 and
    // is ignored.
    if (itemId == 1)
        selectTarget(chainTarget, chainText);
    else if (itemId == 2)
        selectTarget(controlsTarget, controlsText);
    else if (itemId >= firstGearItem && itemId - firstGearItem < (int) gearTargets.size())
    {
        const auto& gear = gearTargets[(size_t) (itemId - firstGearItem)];
        selectTarget(gear.moduleId, gearPrefix + gear.name);
    }
}

// The target is set first, because the steps after it read it back. updateControlStates looks for
// that target's image, and resized places the reset button by a frame whose shape depends on the
// target.
void SkinEditorOverlay::selectTarget(const juce::String& target, const juce::String& buttonText)
{
    preview->target = target;
    preview->repaint();
    targetButton.setButtonText(buttonText);
    // A gear has no background visibility to set, so that row is hidden, while the glass row
    // stays.
    const bool background = target == chainTarget || target == controlsTarget;
    visibilityLabel.setVisible(background);
    visibilitySlider.setVisible(background);
    updateControlStates();
    resized();
}

//==============================================================================
void SkinEditorOverlay::importForCurrentTarget()
{
    if (skins.getActiveSkin() != nullptr && skins.isActiveSkinFactory())
    {
        SorvaneModal::showInfo(this, "Factory skin",
                               quoted(skins.getActiveSkinName()) +
                                   " is a built-in sample and cannot be edited.\nUse Duplicate to make an "
                                   "editable copy.");
        return;
    }
    // An image needs a skin to belong to, so one is created without asking for a name. It stays
    // even if no file is picked afterwards.
    if (skins.getActiveSkin() == nullptr)
    {
        const auto created = skins.createSkin("My Skin");
        refreshFromManager();
        if (created.isEmpty())
        {
            SorvaneModal::showWarning(this, "Skin not created", "The skin's folder could not be written.");
            return;
        }
    }
    if (!chooseImageFile)
        return;
    // The target is captured at the click, so choosing another one while the dialog is open does
    // not send the image there. A cancelled dialog gives an empty File, which is dropped.
    chooseImageFile(
        [safe = juce::WeakReference<SkinEditorOverlay>(this), target = getCurrentTarget()](const juce::File& file)
        {
            if (safe != nullptr && file != juce::File() && file.existsAsFile())
                safe->importFile(target, file);
        });
}

void SkinEditorOverlay::importFile(const juce::String& target, const juce::File& file)
{
    if (!skins.importImageForTarget(target, file))
    {
        SorvaneModal::showWarning(this, "Import failed", "Could not import this image:\n" + file.getFullPathName());
        return;
    }
    // A first image makes the reset button visible, and resized then puts it in its place. A
    // failed import returns above and leaves the view as it was.
    updateControlStates();
    resized();
    preview->repaint();
}

void SkinEditorOverlay::done()
{
    const bool editable = skins.getActiveSkin() != nullptr && !skins.isActiveSkinFactory();
    // With no skin or a factory skin there is nothing to save, and the overlay just closes.
    if (editable && !skins.saveSkinJson())
    {
        // The edits stay in memory and on screen, so the user can try again or cancel.
        SorvaneModal::showWarning(this, "Skin not saved",
                                  "The file of " + quoted(skins.getActiveSkinName()) +
                                      " could not be written; the old one is kept.");
        return;
    }
    if (onClose)
        onClose();
}

void SkinEditorOverlay::cancel()
{
    // Sets the same name again instead of saving. skinChosen skips that call for an unchanged
    // name, but here it is wanted. The controls are read back before closing, so the overlay does
    // not keep showing the values it had.
    skins.setActiveSkin(skins.getActiveSkinName());
    refreshFromManager();
    if (onClose)
        onClose();
}

bool SkinEditorOverlay::keyPressed(const juce::KeyPress& key)
{
    // Other keys return false and so remain available to the parent components.
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    cancel();
    return true;
}

void SkinEditorOverlay::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(overlayFill));
}

// The rows at the top are laid out downwards and the ones at the bottom upwards from the window's
// edge; the preview takes what is left. At 900 x 700 the preview starts at 142 and the hint at
// 540, which leaves it 390 high with the gap of 8.
void SkinEditorOverlay::resized()
{
    const int w = getWidth(), h = getHeight();
    const int e = juce::jmax(0, w - 40);
    auto area = juce::Rectangle<int>(20, 20, e, juce::jmax(0, h - 40));

    titleLabel.setBounds(area.removeFromTop(34));
    area.removeFromTop(8);
    {
        // removeFromLeft never takes more than the row still has, so in a narrow window the last
        // buttons shrink, down to nothing, instead of running over the edge.
        auto row = area.removeFromTop(30);
        skinSelector.setBounds(row.removeFromLeft(220));
        row.removeFromLeft(10);
        for (auto* b : {&newButton, &duplicateButton, &renameButton, &deleteButton})
        {
            b->setBounds(row.removeFromLeft(96));
            row.removeFromLeft(6);
        }
    }
    area.removeFromTop(10);
    {
        auto row = area.removeFromTop(28);
        targetLabel.setBounds(row.removeFromLeft(54));
        targetButton.setBounds(row.removeFromLeft(juce::jmin(300, row.getWidth())));
    }
    const int previewTop = area.getY() + 12;

    const int buttonsY = h - 20 - 34;
    cancelButton.setBounds(w - 20 - 110, buttonsY, 110, 34);
    doneButton.setBounds(cancelButton.getX() - 8 - 110, buttonsY, 110, 34);
    const int glassY = buttonsY - 10 - 28;
    const int visibilityY = glassY - 8 - 28;
    const int sliderWidth = juce::jmin(280, juce::jmax(0, e - 100));
    glassLabel.setBounds(20, glassY, 100, 28);
    glassSlider.setBounds(120, glassY, sliderWidth, 28);
    visibilityLabel.setBounds(20, visibilityY, 100, 28);
    visibilitySlider.setBounds(120, visibilityY, sliderWidth, 28);
    const int hintY = visibilityY - 8 - 24;
    hintLabel.setBounds(20, hintY, e, 24);

    preview->setBounds(20, previewTop, e, juce::jmax(0, hintY - 8 - previewTop));
    // The preview must have its new bounds first, as getPreviewArea reads its size. The result is
    // in the preview's own coordinates, so its position is added to get the overlay's.
    const auto previewArea = preview->getPreviewArea().toNearestInt() + preview->getPosition();
    // Right-aligned 8 pixels below the frame, but never lower than 42 above the overlay's bottom
    // edge. A gear's or the controls' frame ends well above the canvas's own bottom, so the button
    // lies on the canvas and has to be in front to get the clicks.
    resetButton.setBounds(previewArea.getRight() - 84, juce::jmin(previewArea.getBottom() + 8, h - 42), 84, 26);
    resetButton.toFront(false);
}
} // namespace halvek
