#include "standalone/StandaloneAudioCallback.h"

#include <algorithm>

namespace halvek
{
StandaloneAudioCallback::StandaloneAudioCallback(juce::AudioIODeviceCallback& player,
                                                 const std::atomic<bool>& muteInputFlag)
    : inner(player), muteInput(muteInputFlag)
{
}

void StandaloneAudioCallback::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    maximumBlock = std::max(1, device->getCurrentBufferSizeSamples());
    // A device may pass any of its channels, whatever it reports active.
    const auto capacity = [](const juce::BigInteger& active, const juce::StringArray& names) {
        return (size_t) std::max({active.getHighestBit() + 1, active.countNumberOfSetBits(), names.size()});
    };
    inputs.assign(capacity(device->getActiveInputChannels(), device->getInputChannelNames()), nullptr);
    outputs.assign(capacity(device->getActiveOutputChannels(), device->getOutputChannelNames()), nullptr);
    // The player writes as many outputs as the device reports active; those the device does not pass
    // go to a scratch buffer.
    reportedOutputs = device->getActiveOutputChannels().countNumberOfSetBits();
    scratch.assign((size_t) reportedOutputs * (size_t) maximumBlock, 0.0f);

    inner.audioDeviceAboutToStart(device);
}

void StandaloneAudioCallback::audioDeviceIOCallbackWithContext(const float* const* inputChannelData,
                                                               int numInputChannels, float* const* outputChannelData,
                                                               int numOutputChannels, int numSamples,
                                                               const juce::AudioIODeviceCallbackContext& context)
{
    // The player zeroes the processor's inputs when it is given none.
    const int numIns =
        muteInput.load() || inputChannelData == nullptr ? 0 : std::clamp(numInputChannels, 0, (int) inputs.size());
    const int numOuts = outputChannelData == nullptr ? 0 : std::clamp(numOutputChannels, 0, (int) outputs.size());

    const int numOutsPassed = std::max(numOuts, reportedOutputs);

    // Outputs the player leaves alone stay silent.
    for (int ch = 0; ch < numOutputChannels && outputChannelData != nullptr; ++ch)
        if (outputChannelData[ch] != nullptr)
            juce::FloatVectorOperations::clear(outputChannelData[ch], numSamples);

    for (int position = 0; position < numSamples;)
    {
        // Before the device announced its buffer size nothing is split.
        const int length = maximumBlock > 0 ? std::min(maximumBlock, numSamples - position) : numSamples - position;
        for (int ch = 0; ch < numIns; ++ch)
            inputs[(size_t) ch] = inputChannelData[ch] + position;
        for (int ch = 0; ch < numOuts; ++ch)
            outputs[(size_t) ch] = outputChannelData[ch] + position;
        for (int ch = numOuts; ch < numOutsPassed; ++ch)
            outputs[(size_t) ch] = scratch.data() + (size_t) ch * (size_t) maximumBlock;

        inner.audioDeviceIOCallbackWithContext(inputs.data(), numIns, outputs.data(), numOutsPassed, length, context);
        position += length;
    }
}

void StandaloneAudioCallback::audioDeviceStopped()
{
    inner.audioDeviceStopped();
}

void StandaloneAudioCallback::audioDeviceError(const juce::String& errorMessage)
{
    inner.audioDeviceError(errorMessage);
}
} // namespace halvek
