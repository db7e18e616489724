#pragma once

#include "ui/chain/ParameterToggleBinding.h"
#include "ui/chain/ShadowLabel.h"
#include "ui/chain/SlotCornerButtons.h"
#include "ui/chain/SlotGear.h"
#include "ui/shell/PolledSliderAttachment.h"

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <vector>

class EffectModule;
class Slot;
struct EqBankStore;

namespace halvek
{
// One column of the rack view: a full-height card for one chain slot with the gear's name, its
// picture or category icon, its category in capitals, a power and a close button, and below them
// the slot's controls built from the gear's parameter declarations (knobs, choice buttons,
// switches, the delay's tempo-synced time control, the EQ's band rack, a compressor's gain
// reduction meter). Every control is bound to the slot's generic host parameter, so turning a knob
// here is turning it in the detail panel.
//
// The column is bound to a chain position, not to a gear: it reads its slot 20 times a second and
// rebuilds its controls when the gear changes. It keeps copies of what it shows (id, name, type),
// never the module, which a gear swap retires. Gear the slot names but that is not installed shows
// under its stored name with a "MISSING" badge, as the flow block shows it. Message thread only.
class SlotParamColumn : public juce::Component,
                        public juce::Timer,
                        public juce::ChangeListener,
                        public juce::TooltipClient
{
public:
    enum class ControlKind
    {
        Knob = 0,
        Button = 1,
        Switch = 2,
        Meter = 3,
        DelayTime = 4
    };

    std::function<void(int slot)> onClick;
    std::function<void(int slot)> onDoubleClick;
    std::function<void(int slot)> onRemove;

    // `eqStore` is the slot's EQ record, which the built-in EQ's band rack reads; without it an EQ
    // column shows its header only.
    SlotParamColumn(Slot* slot, int slotIndex, juce::AudioProcessorValueTreeState* state,
                    EqBankStore* eqStore = nullptr);
    ~SlotParamColumn() override;

    // Set by the rack view before it lays the column out.
    int knobSize = 46;
    int cellsPerRow = 2;

    // Rebuilds the controls for the gear in the slot now.
    void rebuild();
    void refreshIfModuleChanged();
    void setSelected(bool shouldBeSelected);
    bool isSelected() const { return selected; }
    // The height of the control grid for a knob size and cell width (rack view: column width - 12).
    int requiredHeight(int knobSizeToTry, int cellWidth) const;
    juce::Colour getCategoryColour() const;

    int getSlotIndex() const { return slotIndex; }
    // The id of the running gear the controls were built for; empty for none (missing gear too).
    const juce::String& getModuleId() const { return moduleId; }
    // What the column shows, as of its last poll.
    const SlotGear& getShownGear() const { return shownGear; }
    // Why the gear cannot run, as its badge and the badge's tooltip say it; empty while it runs.
    const GearTrouble& getTrouble() const { return trouble; }
    juce::Rectangle<float> getBadgeBounds() const;
    int getNumControls() const { return (int) controls.size(); }
    juce::Component* getControl(int index) const;
    ControlKind getControlKind(int index) const;
    juce::Component* getEqPanel() const { return eqPanel.get(); }
    ShadowLabel& getNameLabel() { return nameLabel; }
    juce::Label& getCategoryLabel() { return categoryLabel; }
    CornerIconButton& getPowerButton() { return buttons.power; }
    CornerIconButton& getCloseButton() { return buttons.close; }
    bool isSwitchedOn() const { return buttons.power.getToggleState(); }

    // "BOOSTER" ... "IR" for a Category value; empty for none.
    static juce::String categoryText(int category);

    // Over the badge: why the gear cannot run; over the header the gear's whole name when the
    // column cuts it.
    juce::String getTooltip() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void timerCallback() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    static constexpr const char* emptyName = "Empty";

private:
    struct Control
    {
        std::unique_ptr<juce::Component> component;
        ControlKind kind = ControlKind::Knob;
        int optionCount = 0; // a button's choices
        // Declared last, so it is released before its control.
        std::unique_ptr<PolledSliderAttachment> attachment;
    };

    void clearControls();
    void buildControls(const EffectModule& module);
    void applyEnabledLook();
    float iconAlpha() const;

    Slot* const slot;
    const int slotIndex;
    juce::AudioProcessorValueTreeState* const state;
    EqBankStore* const eqStore;

    bool selected = false, dragged = false;
    juce::String moduleId;
    int moduleType = -1;
    SlotGear shownGear;
    GearTrouble trouble;

    SlotCornerButtons buttons;
    std::unique_ptr<ParameterToggleBinding> enableBinding;
    ShadowLabel nameLabel;
    juce::Label categoryLabel;
    // The icon of the category shown, made again only when the category changes.
    std::unique_ptr<juce::Drawable> categoryIcon;
    int iconCategory = -1;
    std::vector<Control> controls;
    std::unique_ptr<juce::Component> eqPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SlotParamColumn)
};
} // namespace halvek
