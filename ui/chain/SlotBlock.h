#pragma once

#include "ui/chain/ParameterToggleBinding.h"
#include "ui/chain/ShadowLabel.h"
#include "ui/chain/SlotCornerButtons.h"
#include "ui/chain/SlotGear.h"

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

class Slot;

namespace halvek
{
// One block of the signal-flow view: a card showing the gear in one chain slot (its category icon
// or the skin's picture of it, its name or "Empty"), with a power and a close button while the
// pointer is over it, a selection outline in the category colour and a badge when the gear cannot
// run ("MISSING" for gear that is not installed, "SR N/A" at the current rate ...). The block is bound to a chain
// position, not to a gear: it polls its slot 20 times a second, so it follows gear changes from any source.
//
// The component is 14 px wider and taller than the card: the card (the body) fills the component
// less a strip along its left and top edges. Message thread only.
class SlotBlock : public juce::Component, public juce::Timer, public juce::ChangeListener, public juce::TooltipClient
{
public:
    std::function<void(SlotBlock*)> onClick;
    std::function<void(SlotBlock*)> onDoubleClick;
    std::function<void(int slot)> onRemove;

    SlotBlock(Slot* slot, int slotIndex, juce::AudioProcessorValueTreeState* state,
              const juce::String& enableParameterId);
    ~SlotBlock() override;

    void setSelected(bool shouldBeSelected);
    bool isSelected() const { return selected; }

    Slot* getSlot() const { return slot; }
    int getSlotIndex() const { return slotIndex; }
    // The Category of the gear in the slot now, -1 when it is empty.
    int getCategory() const;
    // The card, in the parent's coordinates.
    juce::Rectangle<int> getBodyBounds() const;
    juce::Colour getCategoryColour() const;

    // What the block shows, as of its last poll.
    const SlotGear& getShownGear() const { return gear; }
    bool isHovered() const { return hovered; }
    // Why the gear cannot run, as its badge says it ("SR N/A", "MISSING" ...); empty while it runs.
    const juce::String& getBadgeText() const { return trouble.badge; }
    const GearTrouble& getTrouble() const { return trouble; }
    bool isSwitchedOn() const { return buttons.power.getToggleState(); }
    ShadowLabel& getNameLabel() { return nameLabel; }
    CornerIconButton& getPowerButton() { return buttons.power; }
    CornerIconButton& getCloseButton() { return buttons.close; }

    // Over the badge: why the gear cannot run; elsewhere the gear's whole name when the card cuts it.
    juce::String getTooltip() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void timerCallback() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    static constexpr int strip = 14; // the margin left and above the card
    static constexpr const char* emptyName = "Empty";
    // The badge's place: on the card's top edge, clear of the icon, the name and the corner buttons.
    juce::Rectangle<float> getBadgeBounds() const;

private:
    void refreshGear(bool forceShadow);
    void refreshNameShadow();
    void applyEnabledLook();
    void closeClicked();
    bool bodyContains(juce::Point<int> local) const;

    Slot* const slot;
    const int slotIndex;
    juce::AudioProcessorValueTreeState* const state;

    bool selected = false, hovered = false, dragged = false;
    SlotGear gear;
    GearTrouble trouble;

    SlotCornerButtons buttons;
    std::unique_ptr<ParameterToggleBinding> enableBinding;
    ShadowLabel nameLabel;
    // The icon of the category shown, made again only when the category changes.
    std::unique_ptr<juce::Drawable> categoryIcon;
    int iconCategory = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SlotBlock)
};
} // namespace halvek
