#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace halvek
{
// Keeps a toggle button and a boolean host parameter in step, as a button attachment would, but
// without listening to the parameter: a host's automation reaches parameter listeners on the audio
// thread, where an attachment would post a message (a lock, and at times an allocation). The owner
// calls refresh() from its own message-thread timer instead; a click writes the parameter as one
// gesture. The parameter is on while its value is above 0.5.
class ParameterToggleBinding : private juce::Button::Listener
{
public:
    // Binds nothing when the tree is null or lacks the id.
    ParameterToggleBinding(juce::Button& button, juce::AudioProcessorValueTreeState* state, const juce::String& id);
    ~ParameterToggleBinding() override;

    bool isBound() const { return parameter != nullptr; }
    // The parameter's state (true when unbound).
    bool parameterIsOn() const;
    // Sets the button from the parameter without a notification; true when the button changed.
    bool refresh();

private:
    void buttonClicked(juce::Button*) override;

    juce::Button& button;
    juce::RangedAudioParameter* parameter = nullptr;
    std::atomic<float>* value = nullptr;

    JUCE_DECLARE_NON_COPYABLE(ParameterToggleBinding)
};
} // namespace halvek
