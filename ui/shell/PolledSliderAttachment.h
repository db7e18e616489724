#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace halvek
{
// Keeps a slider and a host parameter in step as JUCE's slider attachment does (range, text, double
// click, gestures and undo transactions), except in how the slider learns of the parameter's
// changes. A host's automation reaches parameter listeners on its audio thread, where JUCE's
// attachment posts a message for every change (a lock, an allocation at times and a write to the
// message queue's pipe). Here the listener only sets a flag, and the slider reads the value at the
// next tick of one timer that all attachments share (a window holds hundreds of them); a change made
// on the message thread shows at once, as before.
class PolledSliderAttachment : private juce::Slider::Listener,
                               private juce::AudioProcessorParameter::Listener
{
public:
    // Binds nothing when the tree lacks the id. Message thread.
    PolledSliderAttachment(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                           juce::Slider& slider);
    ~PolledSliderAttachment() override;

    // Shows a value the parameter took off the message thread (the shared timer calls it; tests may).
    void refresh();

    static constexpr int refreshHz = 30;

private:
    void parameterValueChanged(int, float) override;
    void parameterGestureChanged(int, bool) override {}
    void sliderValueChanged(juce::Slider*) override;
    void sliderDragStarted(juce::Slider*) override;
    void sliderDragEnded(juce::Slider*) override;
    void showParameterValue();

    juce::Slider& slider;
    juce::RangedAudioParameter* parameter = nullptr;
    juce::UndoManager* undoManager = nullptr;
    // Compared without a lock: JUCE's own check takes the message manager's mutex.
    const juce::Thread::ThreadID messageThread = juce::Thread::getCurrentThreadId();
    std::atomic<bool> changed { false };
    bool ignoreCallbacks = false;

    // The one timer of the attachments that exist, created with the first and gone with the last.
    class Poller;
    juce::SharedResourcePointer<Poller> poller;

    JUCE_DECLARE_NON_COPYABLE(PolledSliderAttachment)
};
} // namespace halvek
