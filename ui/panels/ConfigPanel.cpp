/*
 * Runs a settings overlay that dims its area and shows a centred card with scrolling content.
 * ConfigPanel paints the card's background and shadow and holds a viewport; CardContent inside it
 * holds the controls and the custom gear list. Changes travel outwards through callbacks, from
 * CardContent to ConfigPanel to its owner, while shortcut edits go straight from CardContent to
 * KeyBindings. HoverViewport fades its scroll bar thumb, and HelpPopover floats above the viewport
 * as the panel's own child. Showing the panel reloads the gear list first and lays out afterwards,
 * because the content's height depends on that list.
 */
#include "ui/panels/ConfigPanel.h"

#include "gearpack/ZolxModuleRegistry.h"
#include "storage/Folders.h"
#include "storage/KeyBindings.h"
#include "storage/PresetManager.h"
#include "ui/shell/SorvaneModal.h"

namespace halvek
{
namespace
{
constexpr juce::uint32 secondaryText = 0xff8a909a;
constexpr juce::uint32 primaryText = 0xffe8eaed;
constexpr juce::uint32 faintText = 0xff5a6068;
constexpr juce::uint32 sectionFill = 0xff262a33;
constexpr juce::uint32 outline = 0xff3a3f48;
constexpr juce::uint32 accent = 0xff5a9fd4;
constexpr juce::uint32 keyButtonFill = 0xff2c313a;

constexpr int sideInset = 28, topInset = 24;
constexpr int titleHeight = 28, titleGap = 12;
constexpr int headerHeight = 16, headerGap = 6, sectionGap = 18, cardPad = 12;
constexpr int rowHeight = 28, rowGap = 8, buttonHeight = 32, labelColumn = 140;
constexpr int listRow = 24, emptyListHeight = 22;
constexpr int maxCardWidth = 480;
// The scroll bar runs down the card's right edge, inside it, beside the content.
constexpr int scrollBarThickness = 10, scrollBarGap = 2;

const char* const noFileManagerTitle = "Folder not opened";
const char* const noFileManagerMessage = "No file manager answered on this desktop. The folder is here:\n";

const char* const sectionNames[] = {"GENERAL", "KEYBOARD", "APPEARANCE", "MIDI", "CUSTOM GEARS", "SHORTCUTS", "INFO"};
// Load-mode values in segment order: "All", "Bank", "Song", "Preset".
constexpr int loadModeForSegment[] = {3, 0, 1, 2};

// True for Escape without Shift, Ctrl, Alt or Command. Shift+Escape therefore counts as an
// ordinary key: it can be captured as a shortcut and does not close the panel.
bool isPlainEscape(const juce::KeyPress& key)
{
    return key.getKeyCode() == juce::KeyPress::escapeKey &&
           !key.getModifiers().testFlags(juce::ModifierKeys::allKeyboardModifiers);
}

void styleRowLabel(juce::Label& label, const juce::String& text)
{
    label.setText(text, juce::dontSendNotification);
    label.setFont(juce::Font(13.0f));
    label.setColour(juce::Label::textColourId, juce::Colour(secondaryText));
    label.setJustificationType(juce::Justification::centredLeft);
    label.setBorderSize({});
    label.setInterceptsMouseClicks(false, false);
}

void styleButton(juce::TextButton& button, const juce::String& text, juce::Colour background)
{
    button.setButtonText(text);
    button.setColour(juce::TextButton::buttonColourId, background);
    button.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0x14ffffff));
    button.setColour(juce::TextButton::textColourOffId, juce::Colour(primaryText));
    button.setColour(juce::TextButton::textColourOnId, juce::Colours::white);
    // A focused button would take Return and Space as clicks. Without focus on the buttons, the
    // keys of a shortcut capture reach CardContent.
    button.setWantsKeyboardFocus(false);
}

// The round "?" beside "Model Load Mode": hovering shows the explanation, a click pins it.
class HelpDot : public juce::Component
{
public:
    std::function<void()> onClick;
    std::function<void(bool)> onHover;

    void mouseEnter(const juce::MouseEvent&) override
    {
        // The fill colour depends on isMouseOver, so entering and leaving each need a repaint.
        repaint();
        if (onHover)
            onHover(true);
    }
    void mouseExit(const juce::MouseEvent&) override
    {
        repaint();
        if (onHover)
            onHover(false);
    }
    void mouseDown(const juce::MouseEvent&) override
    {
        if (onClick)
            onClick();
    }
    void paint(juce::Graphics& g) override
    {
        g.setColour(juce::Colour(isMouseOver() ? accent : outline));
        g.fillEllipse(getLocalBounds().toFloat().reduced(1.0f));
        g.setColour(juce::Colour(primaryText));
        g.setFont(juce::Font(11.0f, juce::Font::bold));
        g.drawText("?", getLocalBounds(), juce::Justification::centred, false);
    }
};
} // namespace

//==============================================================================
ConfigPanel::CardContent::CardContent(KeyBindings& keyBindings, ExternalLauncher& launcherToUse)
    : keys(keyBindings), launcher(launcherToUse)
{
    // Held as functions, so the folder is worked out at each click on its button and not once
    // here.
    presetsFolder = [] { return PresetManager::presetsRootDirectory(); };
    customGearsFolder = [] { return folders::customGearsFolder(); };

    setInterceptsMouseClicks(true, true);
    // A click on the blank parts does not move the keyboard focus. The content still accepts focus
    // (see setWantsKeyboardFocus below), but takes it by code, when a capture starts.
    setMouseClickGrabsKeyboardFocus(false);

    titleLabel.setText("Settings", juce::dontSendNotification);
    titleLabel.setFont(juce::Font(18.0f, juce::Font::bold));
    titleLabel.setColour(juce::Label::textColourId, juce::Colours::white);
    titleLabel.setJustificationType(juce::Justification::centredLeft);
    titleLabel.setBorderSize({});
    addAndMakeVisible(titleLabel);

    // The index i ties together the name, the header, the box and the height of a section;
    // sectionNames must keep the order of the heights in resized.
    for (int i = 0; i < sectionCount; ++i)
    {
        auto& header = sectionHeaders[(size_t) i];
        header.setText(sectionNames[i], juce::dontSendNotification);
        header.setFont(juce::Font(10.0f, juce::Font::bold));
        header.setColour(juce::Label::textColourId, juce::Colour(secondaryText));
        header.setJustificationType(juce::Justification::centredLeft);
        header.setBorderSize({});
        addAndMakeVisible(header);
    }

    styleRowLabel(loadModeLabel, "Model Load Mode");
    styleRowLabel(uiScaleLabel, "UI Scale");
    addAndMakeVisible(loadModeLabel);
    addAndMakeVisible(uiScaleLabel);

    auto dot = std::make_unique<HelpDot>();
    dot->onClick = [this]
    {
        // The callback is tested when the click comes, so it can be assigned after construction,
        // as ConfigPanel does.
        if (onHelpClicked)
            onHelpClicked();
    };
    dot->onHover = [this](bool over)
    {
        if (onHelpHover)
            onHelpHover(over);
    };
    helpDot = std::move(dot);
    addAndMakeVisible(*helpDot);

    loadModeControl.setOptions({"All", "Bank", "Song", "Preset"});
    loadModeControl.onChange = [this](int segment)
    {
        // The segment indexes loadModeForSegment, so the options above must stay in that table's
        // order. Choosing "Bank", segment 1, reports mode 0; "All", segment 0, reports mode 3. The
        // range test keeps any other index from reading outside the table.
        if (segment >= 0 && segment < 4 && onLoadModeChanged)
            onLoadModeChanged(loadModeForSegment[segment]);
    };
    uiScaleControl.setOptions({"100%", "125%", "150%", "200%"});
    uiScaleControl.onChange = [this](int index)
    {
        if (onUiScaleChanged)
            onUiScaleChanged(index);
    };
    addAndMakeVisible(loadModeControl);
    addAndMakeVisible(uiScaleControl);

    const auto& actions = KeyBindings::actions();
    for (int k = 0; k < shortcutCount; ++k)
    {
        // The size test avoids reading past a short action list; a row without an action gets an
        // empty label.
        styleRowLabel(shortcutLabels[(size_t) k],
                      k < (int) actions.size() ? actions[(size_t) k].label : juce::String());
        addAndMakeVisible(shortcutLabels[(size_t) k]);
        auto& button = shortcutButtons[(size_t) k];
        styleButton(button, {}, juce::Colour(keyButtonFill));
        button.onClick = [this, k] { startKeyCapture(k); };
        addAndMakeVisible(button);
    }

    const juce::Colour clear(0x00000000);
    styleButton(resetButton, "Reset shortcuts to defaults", clear);
    styleButton(customizeSkinButton, "Customize Skin...", clear);
    styleButton(midiSetupButton, "MIDI Switcher Setup...", clear);
    styleButton(openGearsButton, "Open Custom Gears Folder", clear);
    styleButton(scanGearsButton, "Scan Custom Gears", clear);
    styleButton(openPresetsButton, "Open Presets Folder", clear);
    styleButton(websiteButton, ExternalLauncher::makerWebPageLabel, clear);
    styleButton(aboutButton, "About Sorvane", clear);

    resetButton.onClick = [this]
    {
        const bool saved = keys.resetAll();
        // Ends a capture that may be running and also reads the bindings back into the button
        // texts, so the rows are up to date whether or not saving worked.
        endKeyCapture();
        if (!saved)
            SorvaneModal::showWarning(this, "Shortcuts not saved",
                                      "The settings file could not be written. The default shortcuts apply until "
                                      "Sorvane is closed.");
    };
    customizeSkinButton.onClick = [this]
    {
        if (onCustomizeSkin)
            onCustomizeSkin();
    };
    midiSetupButton.onClick = [this]
    {
        if (onMidiSetup)
            onMidiSetup();
    };
    aboutButton.onClick = [this]
    {
        if (onShowAbout)
            onShowAbout();
    };
    openPresetsButton.onClick = [this] { openFolder(presetsFolder()); };
    openGearsButton.onClick = [this] { openFolder(customGearsFolder()); };
    websiteButton.onClick = [this] { launcher.openWebPage(ExternalLauncher::makerWebPage()); };
    scanGearsButton.onClick = [this] { scanCustomGears(); };

    for (auto* b : {&resetButton, &customizeSkinButton, &midiSetupButton, &openGearsButton, &scanGearsButton,
                    &openPresetsButton, &websiteButton, &aboutButton})
        addAndMakeVisible(b);

    setWantsKeyboardFocus(true);
    // The shortcut buttons were created without text; this fills them for the first time.
    refreshKeyTexts();
}

ConfigPanel::CardContent::~CardContent() = default;

// Rewrites the text of every shortcut row that has an action. The row under capture shows the
// prompt and the others show their binding, so changing keyCaptureIndex and calling this is enough
// to move or remove the prompt.
void ConfigPanel::CardContent::refreshKeyTexts()
{
    const auto& actions = KeyBindings::actions();
    for (int k = 0; k < shortcutCount && k < (int) actions.size(); ++k)
    {
        juce::String text;
        if (k == keyCaptureIndex)
            text = "Press a key... (Esc)";
        else
        {
            text = keys.getBinding(actions[(size_t) k].id).getTextDescription();
            if (text.isEmpty())
                text = "(unset)";
        }
        shortcutButtons[(size_t) k].setButtonText(text);
    }
}

// Waits for the next key on behalf of one row. There is a single capture index, so a click on
// another row moves the capture there and the first row gets its binding text back. Key presses go
// to the focused component, hence the focus grab; JUCE expects a component to be on screen for
// that.
void ConfigPanel::CardContent::startKeyCapture(int row)
{
    keyCaptureIndex = row;
    refreshKeyTexts();
    if (isShowing())
        grabKeyboardFocus();
}

void ConfigPanel::CardContent::endKeyCapture()
{
    // -1 means that no capture is running.
    keyCaptureIndex = -1;
    refreshKeyTexts();
}

// During a capture each key stops here, including plain Escape, which cancels and leaves the
// binding as it was. With no capture it returns false and the key travels up the parents, which is
// how Escape reaches ConfigPanel::keyPressed and closes the panel.
bool ConfigPanel::CardContent::keyPressed(const juce::KeyPress& key)
{
    if (keyCaptureIndex < 0)
        return false;
    bool saved = true;
    if (!isPlainEscape(key))
        saved = keys.setBinding(KeyBindings::actions()[(size_t) keyCaptureIndex].id, key);
    // The capture ends before any warning is shown, so the row no longer waits for a key behind
    // the message.
    endKeyCapture();
    if (!saved)
        SorvaneModal::showWarning(this, "Shortcut not saved",
                                  "The settings file could not be written. The new key works until Sorvane is "
                                  "closed.");
    return true;
}

// Rebuilds the list from the registry, keeping user gears only. It neither lays out nor repaints:
// the caller must do so, since the number of entries changes listHeight and with it the content's
// height.
void ConfigPanel::CardContent::refreshCustomGears()
{
    customGears.clear();
    for (const auto& info : ZolxModuleRegistry::getInstance().getModuleList({}))
    {
        if (!info.userGear)
            continue;
        auto name = info.name;
        // A gear without a name is listed by its file name: a path ending in Fuzz.abc gives
        // "Fuzz".
        if (name.isEmpty())
            name = juce::File(info.path).getFileNameWithoutExtension();
        customGears.push_back({name});
    }
    // Ignoring case keeps "amp" beside "Amp" instead of after every capitalised name.
    std::sort(customGears.begin(), customGears.end(),
              [](const CustomGearEntry& a, const CustomGearEntry& b) { return a.name.compareIgnoreCase(b.name) < 0; });
}

// The order matters: the scan runs first, the list is then read from the registry, and
// onListChanged lets the panel adapt the heights. The repaint covers a list whose names changed
// but whose height did not. The message gives the number returned by the scan callback, or 0
// without a callback, not the length of the list.
void ConfigPanel::CardContent::scanCustomGears()
{
    const int found = onScanCustomGears ? onScanCustomGears() : 0;
    refreshCustomGears();
    if (onListChanged)
        onListChanged();
    repaint();
    SorvaneModal::showInfo(this, "Scan Complete",
                           "Observed " + juce::String(found) + " custom gear" + (found == 1 ? "" : "s") + ".");
}

void ConfigPanel::CardContent::openFolder(const juce::File& folder)
{
    // The folder is made first so a fresh installation still opens somewhere useful.
    if (!folder.isDirectory() && !folder.createDirectory().wasOk())
    {
        SorvaneModal::showWarning(this, "Folder not available",
                                  "Could not create the folder " + folder.getFullPathName() + ".");
        return;
    }
    // When the folder cannot be shown, the message carries its full path so that the user can go
    // there by hand.
    if (!launcher.openFolder(folder))
        SorvaneModal::showWarning(this, noFileManagerTitle, noFileManagerMessage + folder.getFullPathName());
}

// Height of the painted list, which has to match the rows drawn in paint. Three gears within the
// limit take 3 * 24 = 72. Beyond maxListedGears the height stops growing, apart from one extra row
// for the "+ n more" line.
int ConfigPanel::CardContent::listHeight() const
{
    const int count = (int) customGears.size();
    if (count == 0)
        return emptyListHeight;
    return listRow * (juce::jmin(count, maxListedGears) + (count > maxListedGears ? 1 : 0));
}

int ConfigPanel::CardContent::getPreferredHeight() const
{
    // 1114 is everything in resized except the list: insets 48, title and gap 40, seven headers
    // with gaps 154, six section gaps 108, seven pairs of card padding 168, and fixed inner
    // heights of 596. The empty list adds 22, giving 1136. A change to any of those sizes must be
    // carried over here, or the content is cut off or ends in blank space.
    return customGears.empty() ? 1136 : 1114 + listHeight();
}

// Hands out the area from top to bottom. The first loop cuts a box for each section, and the
// blocks after it place the controls inside those boxes. The boxes are kept in sectionCards
// because paint draws them.
void ConfigPanel::CardContent::resized()
{
    auto area = getLocalBounds().reduced(sideInset, topInset);
    titleLabel.setBounds(area.removeFromTop(titleHeight));
    area.removeFromTop(titleGap);

    const int W = juce::jmax(0, area.getWidth() - 2 * cardPad);
    // Inner heights in section order, without padding. 64 is two rows and a gap (28 + 8 + 28), 284
    // is seven shortcut rows with gaps plus the reset button (7 * 36 + 32), 80 is two buttons each
    // followed by a gap, 72 is two buttons with one gap between, and 32 is a single button.
    const int inner[sectionCount] = {64, 284, 32, 32, 80 + listHeight(), 72, 32};
    std::array<juce::Rectangle<int>, sectionCount> insides;
    for (int i = 0; i < sectionCount; ++i)
    {
        sectionHeaders[(size_t) i].setBounds(area.removeFromTop(headerHeight));
        area.removeFromTop(headerGap);
        sectionCards[(size_t) i] = area.removeFromTop(inner[i] + 2 * cardPad);
        insides[(size_t) i] = sectionCards[(size_t) i].reduced(cardPad);
        if (i + 1 < sectionCount)
            area.removeFromTop(sectionGap);
    }

    {
        auto s = insides[0];
        // On a panel at least 480 wide the content is 428 wide and W is 428 - 56 - 24 = 348, so
        // the control gets its full 180. A narrower panel shrinks it, and the jmax below stops it
        // at zero.
        const int controlWidth = juce::jmin(W - labelColumn, 180);
        auto row = s.removeFromTop(rowHeight);
        loadModeLabel.setBounds(row.withWidth(labelColumn));
        helpDot->setBounds(row.getX() + labelColumn + 2, row.getCentreY() - 8, 16, 16);
        loadModeControl.setBounds(row.removeFromRight(juce::jmax(0, controlWidth)));
        s.removeFromTop(rowGap);
        row = s.removeFromTop(rowHeight);
        uiScaleLabel.setBounds(row.withWidth(labelColumn));
        uiScaleControl.setBounds(row.removeFromRight(juce::jmax(0, controlWidth)));
    }
    {
        auto s = insides[1];
        for (int k = 0; k < shortcutCount; ++k)
        {
            auto row = s.removeFromTop(rowHeight);
            shortcutLabels[(size_t) k].setBounds(row.withWidth(juce::jmin(W, 180)));
            shortcutButtons[(size_t) k].setBounds(row.removeFromRight(juce::jmax(0, juce::jmin(W - 180, 140))));
            s.removeFromTop(rowGap);
        }
        resetButton.setBounds(s.removeFromTop(buttonHeight));
    }
    customizeSkinButton.setBounds(insides[2]);
    midiSetupButton.setBounds(insides[3]);
    {
        auto s = insides[4];
        openGearsButton.setBounds(s.removeFromTop(buttonHeight));
        s.removeFromTop(rowGap);
        scanGearsButton.setBounds(s.removeFromTop(buttonHeight));
        s.removeFromTop(rowGap);
        // What is left of the box is exactly listHeight() tall; paint fills it with the gear
        // names.
        customGearListArea = s;
    }
    {
        auto s = insides[5];
        openPresetsButton.setBounds(s.removeFromTop(buttonHeight));
        s.removeFromTop(rowGap);
        websiteButton.setBounds(s.removeFromTop(buttonHeight));
    }
    aboutButton.setBounds(insides[6]);
}

void ConfigPanel::CardContent::paint(juce::Graphics& g)
{
    // The card itself (its fill, edge and shadow) is the panel's: it stays put while this scrolls.
    for (const auto& card : sectionCards)
    {
        g.setColour(juce::Colour(sectionFill));
        g.fillRoundedRectangle(card.toFloat(), 8.0f);
        g.setColour(juce::Colour(outline));
        g.drawRoundedRectangle(card.toFloat().reduced(0.5f), 8.0f, 1.0f);
    }

    // A copy, since each row drawn cuts its strip off the top.
    auto list = customGearListArea;
    if (customGears.empty())
    {
        g.setColour(juce::Colour(faintText));
        g.setFont(juce::Font(12.0f));
        g.drawText("(no custom gears installed)", list.withHeight(emptyListHeight), juce::Justification::centredLeft,
                   true);
        return;
    }
    g.setFont(juce::Font(12.0f));
    g.setColour(juce::Colour(primaryText));
    const int shown = juce::jmin((int) customGears.size(), maxListedGears);
    for (int i = 0; i < shown; ++i)
        g.drawFittedText(customGears[(size_t) i].name, list.removeFromTop(listRow), juce::Justification::centredLeft,
                         1);
    // This last row uses the extra height that listHeight adds for a list over the limit.
    if ((int) customGears.size() > maxListedGears)
    {
        g.setColour(juce::Colour(faintText));
        g.setFont(juce::Font(10.0f));
        g.drawText("+ " + juce::String((int) customGears.size() - maxListedGears) +
                       " more (open the folder to view all)",
                   list.removeFromTop(listRow), juce::Justification::centredLeft, true);
    }
}

//==============================================================================
ConfigPanel::HoverViewport::HoverViewport()
{
    applyThumbColour();
}

void ConfigPanel::HoverViewport::applyThumbColour()
{
    // thumbAlpha scales the final opacity: 0.85 at full strength, 0.425 at the resting value of
    // 0.5.
    const auto thumb = juce::Colour(accent).withAlpha(0.85f * thumbAlpha);
    for (auto* bar : {&getVerticalScrollBar(), &getHorizontalScrollBar()})
    {
        bar->setColour(juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
        bar->setColour(juce::ScrollBar::thumbColourId, thumb);
        bar->repaint();
    }
}

// Also called when the visible area changes for other reasons, such as a resize, so only a new
// vertical position counts as scrolling. It brightens the thumb and restarts the waiting time, and
// the timer does the fading.
void ConfigPanel::HoverViewport::visibleAreaChanged(const juce::Rectangle<int>& area)
{
    if (area.getY() != lastScrollY)
    {
        targetAlpha = 1.0f;
        lastScrollTime = juce::Time::currentTimeMillis();
        if (!isTimerRunning())
            startTimerHz(60);
        if (onScrolled)
            onScrolled();
    }
    lastScrollY = area.getY();
}

// Moves thumbAlpha towards targetAlpha by 0.12 a tick. From 0.5 it goes 0.62, 0.74, 0.86, 0.98,
// 1.0, about 83 ms at 60 Hz. The timer keeps running at full strength, because it also has to
// notice that 801 ms have passed without scrolling and start the way back to 0.5.
void ConfigPanel::HoverViewport::timerCallback()
{
    if (targetAlpha == 1.0f && juce::Time::currentTimeMillis() - lastScrollTime >= 801)
        targetAlpha = 0.5f;
    const float step = 0.12f;
    // The last step lands exactly on the target. The equality tests for starting the fade-out and
    // stopping the timer depend on that.
    if (std::abs(targetAlpha - thumbAlpha) <= step)
        thumbAlpha = targetAlpha;
    else
        thumbAlpha += targetAlpha > thumbAlpha ? step : -step;
    applyThumbColour();
    if (thumbAlpha == 0.5f && targetAlpha == 0.5f)
        stopTimer();
}

//==============================================================================
const juce::String& ConfigPanel::HelpPopover::bodyText()
{
    static const juce::String text =
        "When gear models are loaded into memory.\n\n"
        "All - preload every model at startup (instant switching, uses the most memory).\n"
        "Bank / Song - preload the current bank's / song's models.\n"
        "Preset - load each model only when a preset uses it (least memory; a brief load on switch).";
    return text;
}

ConfigPanel::HelpPopover::HelpPopover()
{
    text.append(juce::String(titleText) + "\n", juce::Font(13.0f, juce::Font::bold), juce::Colour(primaryText));
    // An empty line in a tiny font serves as the gap between title and body.
    text.append("\n", juce::Font(5.0f), juce::Colour(0xffc8ccd4));
    text.append(bodyText(), juce::Font(12.5f), juce::Colour(0xffc8ccd4));
    text.setWordWrap(juce::AttributedString::byWord);
}

// Wraps the text for the given width and takes the height from the result, so it must run before
// the popover is placed or painted. 28 is the left and right margin of 14 each and 24 the top and
// bottom margin of 12 each, the same as in paint. A width of 330 leaves 302 for the text.
void ConfigPanel::HelpPopover::layoutFor(int width)
{
    layout.createLayout(text, (float) juce::jmax(1, width - 28));
    setSize(width, (int) std::ceil(layout.getHeight()) + 24);
}

void ConfigPanel::HelpPopover::mouseDown(const juce::MouseEvent&)
{
    if (onClose)
        onClose();
}

void ConfigPanel::HelpPopover::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat().reduced(0.5f);
    g.setColour(juce::Colour(0xf5262a33));
    g.fillRoundedRectangle(bounds, 8.0f);
    g.setColour(juce::Colour(outline));
    g.drawRoundedRectangle(bounds, 8.0f, 1.0f);
    layout.draw(
        g,
        getLocalBounds().toFloat().withTrimmedLeft(14).withTrimmedRight(14).withTrimmedTop(12).withTrimmedBottom(12));
}

//==============================================================================
ConfigPanel::ConfigPanel() : ConfigPanel(KeyBindings::instance(), ExternalLauncher::system()) {}

ConfigPanel::ConfigPanel(KeyBindings& keys, ExternalLauncher& launcher)
{
    setInterceptsMouseClicks(true, true);
    setWantsKeyboardFocus(true);

    content = std::make_unique<CardContent>(keys, launcher);
    content->onLoadModeChanged = [this](int mode)
    {
        if (onLoadModeChanged)
            onLoadModeChanged(mode);
    };
    content->onUiScaleChanged = [this](int index)
    {
        if (onUiScaleChanged)
            onUiScaleChanged(index);
    };
    content->onShowAbout = [this]
    {
        if (onShowAbout)
            onShowAbout();
    };
    // Without a handler the scan counts as having found nothing.
    content->onScanCustomGears = [this] { return onScanCustomGears ? onScanCustomGears() : 0; };
    content->onMidiSetup = [this]
    {
        if (onMidiSetup)
            onMidiSetup();
    };
    content->onCustomizeSkin = [this]
    {
        if (onCustomizeSkin)
            onCustomizeSkin();
    };
    content->onHelpClicked = [this] { helpClicked(); };
    content->onHelpHover = [this](bool over) { helpHover(over); };
    // A longer or shorter list changes the preferred height, and with it the content and possibly
    // the card.
    content->onListChanged = [this] { resized(); };

    viewport = std::make_unique<HoverViewport>();
    // False leaves ownership with the content pointer; the viewport only shows it.
    viewport->setViewedComponent(content.get(), false);
    viewport->setScrollBarsShown(true, false);
    viewport->setScrollBarThickness(scrollBarThickness);
    // The popover does not scroll with the "?" it points at, so it is closed as soon as the
    // content moves.
    viewport->onScrolled = [this] { hideHelpPopover(); };
    addAndMakeVisible(*viewport);

    closeButton.setButtonText(juce::String::charToString((juce::juce_wchar) 0x2715));
    closeButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0x00000000));
    closeButton.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0x14ffffff));
    closeButton.setColour(juce::TextButton::textColourOffId, juce::Colour(secondaryText));
    closeButton.setColour(juce::TextButton::textColourOnId, juce::Colours::white);
    // JUCE's own look draws a text button's edge in the combo box outline colour; a transparent
    // one removes the edge.
    closeButton.setColour(juce::ComboBox::outlineColourId, juce::Colour(0x00000000));
    closeButton.setWantsKeyboardFocus(false);
    closeButton.onClick = [this] { setVisible(false); };
    content->addAndMakeVisible(closeButton);
}

ConfigPanel::~ConfigPanel()
{
    // Detaches the content first, so the viewport does not refer to it while the members are
    // destroyed one after the other.
    viewport->setViewedComponent(nullptr, false);
}

// The reverse of loadModeForSegment: mode 0 selects segment 1, "Bank". A value not in the table
// falls back to segment 0, "All".
void ConfigPanel::setLoadMode(int loadMode)
{
    int segment = 0;
    for (int i = 0; i < 4; ++i)
        if (loadModeForSegment[i] == loadMode)
            segment = i;
    content->loadModeControl.setSelectedIndex(segment, false);
}

void ConfigPanel::setUiScaleIndex(int index)
{
    content->uiScaleControl.setSelectedIndex(index, false);
}

void ConfigPanel::setUiScalesOffered(const std::array<bool, 4>& offered)
{
    // Entries follow the order of the scale options, so offered[3] belongs to "200%".
    for (int i = 0; i < 4; ++i)
        content->uiScaleControl.setSegmentOffered(i, offered[(size_t) i]);
}

// The card leaves 20 free on each side and is at most 440 wide. Its height is that of the content,
// or the panel's height less 40 if that is smaller: a panel 700 high gives a card of 660, and
// content of 1136 scrolls within it. The jmax calls cover a panel smaller than its margins.
juce::Rectangle<int> ConfigPanel::getCardBounds() const
{
    const int width = juce::jmin(getWidth(), maxCardWidth) - 40;
    const int height = juce::jmin(getHeight() - 40, content->getPreferredHeight());
    return juce::Rectangle<int>(juce::jmax(0, width), juce::jmax(0, height)).withCentre(getLocalBounds().getCentre());
}

void ConfigPanel::resized()
{
    const auto card = getCardBounds();
    // The scroll bar takes the card's right margin, beside the content.
    viewport->setBounds(card);
    content->setSize(juce::jmax(0, card.getWidth() - scrollBarThickness - scrollBarGap), content->getPreferredHeight());
    // On the card's title row, scrolling with it: never over the content scrolled under it.
    closeButton.setBounds(card.getWidth() - 28 - 28, topInset, 28, 28);
}

// JUCE asks a parent before its children, so inside clickThroughArea neither the panel nor
// anything on it gets the mouse, and the event goes to what lies behind.
bool ConfigPanel::hitTest(int x, int y)
{
    return !clickThroughArea.contains(x, y) && juce::Component::hitTest(x, y);
}

void ConfigPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0x80000000));

    const auto bounds = getCardBounds().toFloat();
    const float shadowAlpha[] = {0.061f, 0.052f, 0.043f, 0.034f, 0.025f, 0.016f};
    // Six translucent layers, widest first, make a soft shadow that darkens towards the card
    // because the layers overlap. Layer k reaches k beyond the left and right edges and 2k below,
    // with the top edge unmoved: the widest adds 6 at each side and 12 at the bottom.
    for (int k = 6; k >= 1; --k)
    {
        g.setColour(juce::Colours::black.withAlpha(shadowAlpha[k - 1]));
        g.fillRoundedRectangle(bounds.withX(bounds.getX() - (float) k)
                                   .withWidth(bounds.getWidth() + 2.0f * (float) k)
                                   .withHeight(bounds.getHeight() + 2.0f * (float) k),
                               12.0f + (float) k);
    }
    g.setColour(juce::Colour(0xff1e2128));
    g.fillRoundedRectangle(bounds, 12.0f);
    g.setColour(juce::Colours::white.withAlpha(14.0f / 255.0f));
    g.drawRoundedRectangle(bounds.reduced(0.5f), 12.0f, 1.0f);
}

// Escape closes one layer at a time: an open help popover first, the panel at the next press.
bool ConfigPanel::keyPressed(const juce::KeyPress& key)
{
    if (!isPlainEscape(key))
        return false;
    if (helpPopover != nullptr && helpPopover->isVisible())
        hideHelpPopover();
    else
        setVisible(false);
    return true;
}

void ConfigPanel::mouseDown(const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        hideHelpPopover();
}

// Runs on showing and on hiding. The help closes either way, so it is never still pinned when the
// panel comes back. On showing, a capture left over from last time is dropped, and the layout
// comes last because it needs the refreshed list.
void ConfigPanel::visibilityChanged()
{
    hideHelpPopover();
    if (!isVisible())
        return;
    content->refreshCustomGears();
    content->endKeyCapture();
    resized();
}

// Creates the popover at first use and places it beside the "?". The size is set first, since the
// placement depends on it. The default spot is 10 to the right of the dot; if that would pass the
// right margin of 12, the popover is pushed back. On a panel 500 wide the dot ends at 228, 238 +
// 330 is more than 488, and x becomes 500 - 12 - 330 = 158. The bottom edge is handled the same
// way.
void ConfigPanel::showHelpPopover()
{
    if (helpPopover == nullptr)
    {
        helpPopover = std::make_unique<HelpPopover>();
        helpPopover->onClose = [this] { hideHelpPopover(); };
        addChildComponent(*helpPopover);
    }
    helpPopover->layoutFor(juce::jmin(getWidth(), 354) - 24);
    // Converts from the content's coordinates to the panel's, which takes the current scroll
    // position into account.
    const auto dot = getLocalArea(content.get(), content->helpDot->getBounds());
    const int w = helpPopover->getWidth(), h = helpPopover->getHeight();
    int x = dot.getRight() + 10;
    if (x + w > getWidth() - 12)
        x = juce::jmax(12, getWidth() - 12 - w);
    int y = dot.getY() - 6;
    if (y + h > getHeight() - 12)
        y = juce::jmax(12, getHeight() - 12 - h);
    helpPopover->setTopLeftPosition(x, y);
    helpPopover->setVisible(true);
    helpPopover->toFront(false);
}

void ConfigPanel::hideHelpPopover()
{
    // Every way of closing that comes through here also unpins, so the next hover starts afresh.
    helpPinned = false;
    if (helpPopover != nullptr)
        helpPopover->setVisible(false);
}

// Hovering shows the help for as long as the pointer stays on the dot, while a pinned popover
// survives the pointer leaving. One that is already visible is not laid out again.
void ConfigPanel::helpHover(bool over)
{
    if (over)
    {
        if (helpPopover == nullptr || !helpPopover->isVisible())
            showHelpPopover();
    }
    else if (!helpPinned && helpPopover != nullptr)
        helpPopover->setVisible(false);
}

// The first click pins the help that hovering has usually opened already, and the second unpins
// and hides it. Showing it here as well covers a click that comes while it is hidden.
void ConfigPanel::helpClicked()
{
    if (helpPinned)
    {
        hideHelpPopover();
        return;
    }
    helpPinned = true;
    showHelpPopover();
}
} // namespace halvek
