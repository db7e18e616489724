/*
 * Shows one chain slot as a card drawn from copies, and passes clicks on to the owner. A 20 Hz
 * tick settles the hover state, then the power toggle, then the gear; refreshGear compares what it
 * reads with the stored copies and stops when nothing differs. Painting and the tooltip work from
 * those stored copies, not from the module, so a gear swap between ticks cannot pull data from
 * under them. Skin changes come by a separate callback, because they alter the picture without
 * altering the gear.
 */
#include "ui/chain/SlotBlock.h"

#include "core/ParameterIds.h"
#include "storage/SkinManager.h"
#include "ui/chain/CategoryStyle.h"
#include "ui/chain/ChainEditing.h"
#include "ui/chain/PopupClick.h"
#include "ui/chain/TroubleBadge.h"
#include "ui/shell/GlassHighlight.h"

namespace halvek
{
namespace
{
const juce::Colour cardColour{0xff242830};
const juce::Colour outlineColour{0xff3a3f48};
constexpr float cornerRadius = 8.0f;
constexpr float nameFontHeight = 13.0f;
constexpr float offAlpha = 0.4f;
constexpr float offNameAlpha = 0.5f;
constexpr int pollHz = 20;
constexpr int clickSlop = 5; // px of movement that turn a press into a drag
} // namespace

SlotBlock::SlotBlock(Slot* s, int index, juce::AudioProcessorValueTreeState* tree, const juce::String& enableId)
    : slot(s), slotIndex(index), state(tree)
{
    // Added without being made visible: the corner buttons stay hidden until a tick finds the
    // pointer over the block.
    addChildComponent(buttons.power);
    addChildComponent(buttons.close);
    // The toggle has already flipped when this runs, so applyEnabledLook reads the new state.
    buttons.power.onClick = [this]
    {
        applyEnabledLook();
        repaint();
    };
    buttons.close.onClick = [this] { closeClicked(); };
    if (state != nullptr && enableId.isNotEmpty())
        enableBinding = std::make_unique<ParameterToggleBinding>(buttons.power, state, enableId);
    // With no parameter behind it the toggle would keep its default, off, and the block would look
    // dimmed.
    if (enableBinding == nullptr || !enableBinding->isBound())
        buttons.power.setToggleState(true, juce::dontSendNotification);

    nameLabel.setJustificationType(juce::Justification::centred);
    nameLabel.setFont(juce::Font(nameFontHeight));
    nameLabel.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(nameLabel);

    // Forced, because an empty slot reads the same as the default-made copies and would otherwise
    // return before the label is set.
    refreshGear(true);
    applyEnabledLook();
    startTimerHz(pollHz);
    SkinManager::getInstance().addChangeListener(this);
}

SlotBlock::~SlotBlock()
{
    // The timer and the skin listener go first so that neither calls into a block being torn down;
    // the binding goes while the power button it was given still exists.
    stopTimer();
    SkinManager::getInstance().removeChangeListener(this);
    enableBinding.reset();
}

void SlotBlock::setSelected(bool shouldBeSelected)
{
    if (selected == shouldBeSelected)
        return;
    selected = shouldBeSelected;
    repaint();
}

int SlotBlock::getCategory() const
{
    // Reads the slot afresh, whereas getCategoryColour uses the last poll, so the two can differ
    // for up to one tick (50 ms).
    return readSlotGear(slot, state, slotIndex).type;
}

juce::Rectangle<int> SlotBlock::getBodyBounds() const
{
    // A component at (100, 50) sized 129 x 106 has its card at (114, 64) sized 115 x 92.
    const auto b = getBounds();
    return {b.getX() + strip, b.getY() + strip, juce::jmax(b.getWidth() - strip, 0),
            juce::jmax(b.getHeight() - strip, 0)};
}

juce::Colour SlotBlock::getCategoryColour() const
{
    return categoryColour(gear.shown() ? gear.type : -1);
}

void SlotBlock::timerCallback()
{
    // Passing true counts the child buttons as part of the block; otherwise moving onto the close
    // button would hide it.
    const bool over = isMouseOver(true);
    if (over != hovered)
    {
        hovered = over;
        buttons.power.setVisible(hovered);
        buttons.close.setVisible(hovered);
        repaint();
    }
    if (enableBinding != nullptr && enableBinding->refresh())
    {
        applyEnabledLook();
        repaint();
    }
    refreshGear(false);
}

void SlotBlock::refreshGear(bool forceShadow)
{
    auto now = readSlotGear(slot, state, slotIndex);
    // Trouble is compared as well as gear because it also depends on the quality: going from PRO
    // to LITE can turn "PRO N/A" into "LITE N/A" with the gear copies equal.
    auto nowTrouble = describeGearTrouble(now, qualityModeOf(state));
    if (now == gear && nowTrouble == trouble && !forceShadow)
        return;
    // Must be worked out before `gear` is overwritten below, since it compares the old copy with
    // the new one.
    const bool nameChanged = now.name != gear.name || now.shown() != gear.shown() || forceShadow;
    gear = std::move(now);
    trouble = std::move(nowTrouble);
    if (gear.type != iconCategory)
    {
        iconCategory = gear.type;
        categoryIcon = createCategoryIcon(iconCategory);
    }
    if (nameChanged)
    {
        nameLabel.setText(gear.shown() ? gear.name : juce::String(emptyName), juce::dontSendNotification);
        refreshNameShadow();
    }
    repaint();
}

void SlotBlock::refreshNameShadow()
{
    const bool shadow = gear.id.isNotEmpty() && SkinManager::getInstance().hasGearImage(gear.id);
    nameLabel.drawsShadow = shadow;
    nameLabel.repaint();
}

void SlotBlock::applyEnabledLook()
{
    // Sets only the name's colour. The icon's opacity is read from the toggle in paint, so the
    // callers that react to a toggle change also repaint.
    nameLabel.setColour(juce::Label::textColourId,
                        juce::Colours::white.withAlpha(buttons.power.getToggleState() ? 1.0f : offNameAlpha));
}

void SlotBlock::closeClicked()
{
    if (onRemove)
    {
        onRemove(slotIndex);
        return;
    }
    // Without an owner to remove the slot, the block empties it instead.
    if (state != nullptr)
        setParameterValue(state, slotModuleParamId(slotIndex), 0.0f);
}

void SlotBlock::changeListenerCallback(juce::ChangeBroadcaster*)
{
    refreshNameShadow();
    repaint();
}

void SlotBlock::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // Both buttons sit 2 px inside the card. At width 129 the close button starts at 129 - 14 - 6
    // = 109 and ends at 127; the power button starts at 16, the card at 14.
    buttons.power.setBounds(16, 16, 20, 20);
    buttons.close.setBounds(juce::jmax(w - strip, 0) - 6, 17, 18, 18);
    nameLabel.setText(gear.shown() ? gear.name : juce::String(emptyName), juce::dontSendNotification);
    applyEnabledLook();
    nameLabel.setBounds(strip, 62, juce::jmax(w - strip, 0), juce::jmax(h - 62, 0));
}

void SlotBlock::paint(juce::Graphics& g)
{
    // The card in local coordinates, unlike getBodyBounds, which gives it in the parent's.
    const auto body = juce::Rectangle<float>((float) strip, (float) strip, (float) juce::jmax(getWidth() - strip, 0),
                                             (float) juce::jmax(getHeight() - strip, 0));
    const float t = selected ? 2.0f : 1.0f;
    // A stroke is centred on its path, so the path moves in by half the thickness to keep the
    // whole outline on the card.
    auto card = body.reduced(t / 2.0f);
    card.setSize(juce::jmax(card.getWidth(), 0.0f), juce::jmax(card.getHeight(), 0.0f));
    const float glass = activeSkinGlassAmount();

    // The more glass, the more shows through: an amount of 0 gives an opaque card, 1 leaves an
    // alpha of 0.3.
    g.setColour((selected ? cardColour.brighter(0.08f) : cardColour).withAlpha(1.0f - 0.7f * glass));
    g.fillRoundedRectangle(card, cornerRadius);

    const float iconAlpha = buttons.power.getToggleState() ? 1.0f : offAlpha;
    auto& skins = SkinManager::getInstance();
    if (gear.id.isNotEmpty() && skins.hasGearImage(gear.id))
    {
        const auto image = skins.getGearImage(gear.id);
        if (image.isValid())
        {
            // Limits the rounded clip to the picture; the outline, highlight and badge below must
            // not be cut by it.
            juce::Graphics::ScopedSaveState saved(g);
            juce::Path clip;
            clip.addRoundedRectangle(card, cornerRadius);
            g.reduceClipRegion(clip);
            g.setOpacity(iconAlpha);
            g.drawImage(image, SkinManager::computeImageBounds(image, skins.getGearTransform(gear.id), card));
        }
    }
    else if (gear.shown() && categoryIcon != nullptr)
    {
        categoryIcon->drawWithin(g, {card.getCentreX() - 18.0f, card.getY() + 12.0f, 36.0f, 36.0f},
                                 juce::RectanglePlacement::centred, iconAlpha);
    }

    g.setColour(selected ? getCategoryColour() : outlineColour);
    g.drawRoundedRectangle(card, cornerRadius, t);
    drawGlassHighlight(g, card, cornerRadius, glass);

    if (!trouble.isEmpty())
        drawTroubleBadge(g, getBadgeBounds(), trouble.badge);
}

juce::Rectangle<float> SlotBlock::getBadgeBounds() const
{
    // Straddling the card's top edge, half in the strip above it: the icon starts 12 px below the
    // edge and the name further down, so neither is covered; the corner buttons sit to its sides.
    const float cardCentre = (float) strip + (float) juce::jmax(getWidth() - strip, 0) / 2.0f;
    const float width = troubleBadgeWidth(trouble.badge);
    return {cardCentre - width / 2.0f, (float) strip - troubleBadgeHeight / 2.0f, width, troubleBadgeHeight};
}

juce::String SlotBlock::getTooltip()
{
    if (!trouble.isEmpty() && getBadgeBounds().contains(getMouseXYRelative().toFloat()))
        return trouble.detail;
    return nameLabel.showsWholeText() ? juce::String() : nameLabel.getText();
}

bool SlotBlock::bodyContains(juce::Point<int> local) const
{
    // The body comes in the parent's coordinates, so it is moved back by the block's own position.
    // A point at x = 10 lies in the 14 px strip and does not count as a hit.
    return getBodyBounds().translated(-getX(), -getY()).contains(local);
}

void SlotBlock::mouseDown(const juce::MouseEvent&) {}

void SlotBlock::mouseDrag(const juce::MouseEvent& e)
{
    // Stays set once passed: a press that moves 6 px away and returns is still a drag, not a
    // click.
    if (e.getDistanceFromDragStart() > clickSlop)
        dragged = true;
}

void SlotBlock::mouseUp(const juce::MouseEvent& e)
{
    const bool wasDragged = dragged;
    // Cleared before the early return, so that a drag does not swallow the next click.
    dragged = false;
    if (wasDragged || isPopupMenuClick(e) || !bodyContains(e.getPosition()))
        return;
    if (onClick)
        onClick(this);
}

void SlotBlock::mouseDoubleClick(const juce::MouseEvent& e)
{
    // The ordinary mouse-up is delivered too, so a double-click on the card calls onClick as well
    // as onDoubleClick.
    if (bodyContains(e.getPosition()) && onDoubleClick)
        onDoubleClick(this);
}
} // namespace halvek
