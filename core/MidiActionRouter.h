#pragma once

#include <functional>
#include <juce_audio_basics/juce_audio_basics.h>

// Turns one MIDI message from the processor's queue into an editor action: a bound trigger runs
// its action, an unbound program change selects a preset when the user wants that, and every
// message leaves a line for the MIDI setup's monitor. The editor fills the callbacks once; an
// empty one is skipped. Message thread only.
class MidiActionRouter
{
public:
    std::function<void(int direction)> onPresetStep;
    std::function<void(int delta)> onSongStep;
    std::function<void(int delta)> onBankStep;
    std::function<void()> onToggleTuner;
    std::function<void(int slot)> onToggleSlot;
    std::function<void(int index)> onGoToPreset;
    std::function<void(int index)> onProgramChange;
    std::function<void(const juce::String&)> onMonitorText;

    void dispatchMidiAction(const juce::MidiMessage& message);
    // Runs the callback of a MidiBindings::Action id; None and unknown ids do nothing.
    void performAction(int action);
    static juce::String describeMessage(const juce::MidiMessage& message);
};
