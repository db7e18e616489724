#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <vector>

namespace halvek
{
// The standalone program's audio device callback, in front of the processor player. It hands the
// player exactly the channels the device passes in each call, in blocks no longer than the buffer
// size the device announced when it started, and no input at all while the input is muted.
//
// The channel counts of each call are the only ones trusted: JUCE 7's ALSA device reports more
// active inputs than it passes when the PCM needs more channels than were asked for. JACK's ALSA
// plug-in PCM has exactly as many channels as it has ports, so asked for the guitar's one input it
// reports two and passes one; JUCE's own standalone holder sized its channel list by the report and
// read a channel pointer beyond the device's list.
class StandaloneAudioCallback : public juce::AudioIODeviceCallback
{
public:
    // Both must outlive this. muteInput is written on the message thread and read here.
    StandaloneAudioCallback(juce::AudioIODeviceCallback& player, const std::atomic<bool>& muteInput);

    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceIOCallbackWithContext(const float* const* inputChannelData, int numInputChannels,
                                          float* const* outputChannelData, int numOutputChannels, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceStopped() override;
    void audioDeviceError(const juce::String& errorMessage) override;

private:
    juce::AudioIODeviceCallback& inner;
    const std::atomic<bool>& muteInput;

    // Set before the device starts calling (audioDeviceAboutToStart), read on the audio thread only
    // while it runs; sized for every channel the device has, so the audio thread never allocates.
    int maximumBlock = 0;
    int reportedOutputs = 0;
    std::vector<const float*> inputs;
    std::vector<float*> outputs;
    std::vector<float> scratch;
};
} // namespace halvek
