#pragma once

#include "ui/chain/SyncButton.h"
#include "ui/shell/ParameterKnob.h"
#include "ui/shell/PolledSliderAttachment.h"

#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <vector>

namespace halvek
{
// The time knobs of a built-in delay beside its "SYNC" toggle: one "Time" knob for the simple and
// the tape delay, "Time L" and "Time R" for the ping-pong delay. Free, a knob reads in
// milliseconds or seconds; synced, it snaps to the 21 note values and reads as their names. The
// control writes the slot's time and sync host parameters and follows host changes of the sync
// parameter.
//
// Threads: everything runs on the message thread except parameterChanged, which the host's
// automation calls on the audio thread. It only stores the new state in an atomic; the control's
// own timer applies it (posting a message from there would allocate and lock on the audio thread).
class DelayTimeControl : public juce::Component, public juce::AudioProcessorValueTreeState::Listener, public juce::Timer
{
public:
    // One time knob: its name, its host parameter and the delay's default position.
    struct TimeKnob
    {
        juce::String name, parameterId;
        float defaultValue = 0.4178f;
    };

    DelayTimeControl(juce::AudioProcessorValueTreeState& state, const juce::String& timeId, const juce::String& syncId);
    DelayTimeControl(juce::AudioProcessorValueTreeState& state, const std::vector<TimeKnob>& knobs,
                     const juce::String& syncId);
    ~DelayTimeControl() override;

    // The gear parameters this control shows for a module id, in knob order: "time" for the simple
    // and the tape delay, "timeL" and "timeR" for the ping-pong delay; empty for any other gear.
    // Such gear's "sync" switch belongs to the control as well.
    static juce::StringArray timeParameterIds(const juce::String& moduleId);

    // Installs the knobs' text functions (after the attachments, whose own they replace).
    void installKnobText();

    // Synced while the state has the sync parameter and it is above 0.5.
    bool isSynced() const;

    int getNumKnobs() const { return (int) knobs.size(); }
    ParameterKnob& getKnob(int index = 0) { return *knobs[(size_t) index].knob; }
    SyncButton& getSyncButton() { return syncButton; }

    // The height the control needs below its knob cells at a width: narrow, the toggle sits above
    // the knobs instead of beside them.
    int extraHeightFor(int width) const;

    // The knob's text for a normalised value, and the value typed text stands for (`current` when a
    // synced text names no note value).
    static juce::String timeText(double value, bool synced);
    static double timeFromText(const juce::String& text, bool synced, double current);

    void parameterChanged(const juce::String& parameterId, float newValue) override;
    void timerCallback() override;
    void resized() override;

private:
    struct Knob
    {
        juce::String parameterId;
        std::unique_ptr<ParameterKnob> knob;
        // Declared last, so it is released before its knob.
        std::unique_ptr<PolledSliderAttachment> attachment;
    };

    void applySyncState(bool synced);
    bool stacks(int width) const;

    juce::AudioProcessorValueTreeState* state;
    const juce::String syncId;
    SyncButton syncButton;
    std::vector<Knob> knobs;
    std::atomic<float>* syncValue = nullptr;

    // Written by parameterChanged on any thread, taken by the timer: -1 nothing new, else 0 or 1.
    std::atomic<int> pendingSync{-1};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DelayTimeControl)
};
} // namespace halvek
