#pragma once

#include <atomic>
#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>

namespace halvek
{
// What both chain views need to follow "activeSlotCount": the host may change it on its audio
// thread (automation), so the listener only records the change; a 20 Hz poll on the message thread
// calls the owner, which takes the record and rebuilds. With a null tree only the poll runs.
class SlotCountWatch : private juce::AudioProcessorValueTreeState::Listener, private juce::Timer
{
public:
    static constexpr const char* parameterId = "activeSlotCount";

    SlotCountWatch(juce::AudioProcessorValueTreeState* state, std::function<void()> poll);
    ~SlotCountWatch() override;

    // Whether the count was changed since the last call.
    bool takeChange() { return changed.exchange(false); }

private:
    void parameterChanged(const juce::String& parameterID, float newValue) override;
    void timerCallback() override;

    juce::AudioProcessorValueTreeState* const state;
    const std::function<void()> poll;
    std::atomic<bool> changed{false};

    JUCE_DECLARE_NON_COPYABLE(SlotCountWatch)
};
} // namespace halvek
