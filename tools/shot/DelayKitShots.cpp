// Kit sheet: the delay-time control, free and synced, and its SYNC button's states.

#include "KitSheet.h"
#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"
#include "ui/chain/DelayTimeControl.h"

namespace
{
using sorvane::shot::KitCells;

// The button at its size in the control, in a cell wide enough for its caption.
struct SyncButtonCell : juce::Component
{
    SyncButtonCell(bool on, juce::Button::ButtonState state)
    {
        button.setToggleState(on, juce::dontSendNotification);
        button.setState(state);
        addAndMakeVisible(button);
    }
    // Runs when KitCells gives the cell its bounds: in an 84 px cell the 40 px button starts at x
    // = 22.
    void resized() override { button.setBounds(getLocalBounds().withSizeKeepingCentre(40, 24)); }

    halvek::SyncButton button;
};

// Writes to the processor's real parameters. Each control gets a slot of its own, 0 to 3, because
// two controls on one slot would show the same values. The values stay set for sections built
// later from the same context.
std::unique_ptr<juce::Component> delayControls(sorvane::shot::ShotContext& context)
{
    auto& apvts = context.processor().apvts;
    auto cells = std::make_unique<KitCells>();
    const struct
    {
        int slot;
        // Normalised 0 to 1, as setValueNotifyingHost expects, not seconds.
        float time;
        bool synced;
        const char* caption;
    } shown[] = {{0, 0.4178f, false, "free"},
                 {1, 0.75f, false, "free, past 1 s"},
                 {2, 0.65f, true, "synced"},
                 {3, 0.75f, true, "synced, dotted"}};
    for (const auto& s : shown)
    {
        // getParameter returns null for an unknown id, and the value is then skipped. Time is knob
        // 0 of the slot and sync is switch 0; the control below is bound to the same two ids.
        if (auto* time = apvts.getParameter(slotKnobParamId(s.slot, 0)))
            time->setValueNotifyingHost(s.time);
        if (auto* sync = apvts.getParameter(slotSwitchParamId(s.slot, 0)))
            sync->setValueNotifyingHost(s.synced ? 1.0f : 0.0f);
        cells->add(
            std::make_unique<halvek::DelayTimeControl>(apvts, slotKnobParamId(s.slot, 0), slotSwitchParamId(s.slot, 0)),
            s.caption, 150, 100);
    }

    // The four controls end at x = 664 with the gap, so the 84 px button cells would otherwise
    // continue beside them.
    cells->newRow();
    const std::pair<juce::Button::ButtonState, const char*> states[] = {{juce::Button::buttonNormal, "normal"},
                                                                        {juce::Button::buttonOver, "hovered"},
                                                                        {juce::Button::buttonDown, "pressed"}};
    for (bool on : {false, true})
        for (const auto& [state, name] : states)
            cells->add(std::make_unique<SyncButtonCell>(on, state), juce::String(on ? "on, " : "off, ") + name, 84, 24);
    return cells;
}

const sorvane::shot::RegisterKitSection delaySection{450, "Delay-time control", delayControls};
} // namespace
