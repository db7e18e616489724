#pragma once

#include "ui/chain/SyncButton.h"
#include "ui/shell/ParameterKnob.h"

#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

namespace halvek
{
// The simple delay's "Time" knob beside its "SYNC" toggle. Free, the knob reads in milliseconds or
// seconds; synced, it snaps to the 21 note values and reads as their names. The control writes the
// slot's time and sync host parameters and follows host changes of the sync parameter.
//
// Threads: everything runs on the message thread except parameterChanged, which the host's
// automation calls on the audio thread. It only stores the new state in an atomic; the control's
// own timer applies it (posting a message from there would allocate and lock on the audio thread).
class DelayTimeControl : public juce::Component, public juce::AudioProcessorValueTreeState::Listener, public juce::Timer
{
public:
    DelayTimeControl(juce::AudioProcessorValueTreeState& state, const juce::String& timeId, const juce::String& syncId);
    ~DelayTimeControl() override;

    // Installs the knob's text functions (after the attachment, whose own they replace).
    void installKnobText();

    // Synced while the state has the sync parameter and it is above 0.5.
    bool isSynced() const;

    ParameterKnob& getKnob() { return timeKnob; }
    SyncButton& getSyncButton() { return syncButton; }

    // The knob's text for a normalised value, and the value typed text stands for (`current` when a
    // synced text names no note value).
    static juce::String timeText(double value, bool synced);
    static double timeFromText(const juce::String& text, bool synced, double current);

    void parameterChanged(const juce::String& parameterId, float newValue) override;
    void timerCallback() override;
    void resized() override;

private:
    void applySyncState(bool synced);

    juce::AudioProcessorValueTreeState* state;
    const juce::String timeId, syncId;
    ParameterKnob timeKnob;
    SyncButton syncButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    std::atomic<float>* syncValue = nullptr;

    // Written by parameterChanged on any thread, taken by the timer: -1 nothing new, else 0 or 1.
    std::atomic<int> pendingSync{-1};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DelayTimeControl)
};
} // namespace halvek
