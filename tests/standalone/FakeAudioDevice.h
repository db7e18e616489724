#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace sorvane::test
{
// An audio device that behaves as JUCE 7's ALSA device on a PCM with a fixed channel count, such as
// JACK's ALSA plug-in PCM with its two capture and two playback ports: asked for fewer inputs than
// the PCM has, it reports the PCM's minimum as active but passes only the inputs asked for. The test
// makes its calls with deliver(), from its own thread, as the device's thread would.
class FakeAudioDevice : public juce::AudioIODevice
{
public:
    static constexpr int pcmChannels = 2;

    FakeAudioDevice(const juce::String& name, int bufferSizeToAnnounce)
        : AudioIODevice(name, "Fake ALSA"), announcedBufferSize(bufferSizeToAnnounce)
    {
    }

    juce::StringArray getOutputChannelNames() override { return {"playback_1", "playback_2"}; }
    juce::StringArray getInputChannelNames() override { return {"capture_1", "capture_2"}; }
    juce::Array<double> getAvailableSampleRates() override { return {48000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {announcedBufferSize}; }
    int getDefaultBufferSize() override { return announcedBufferSize; }

    juce::String open(const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double,
                      int) override
    {
        passedInputs.clear();
        activeInputs.clear();
        for (int ch = 0; ch < pcmChannels; ++ch)
            if (inputChannels[ch])
            {
                passedInputs.push_back(ch);
                activeInputs.setBit(ch);
            }
        // What JUCE's ALSA device does to the channels it reports (ensureMinimumNumBitsSet).
        if (!passedInputs.empty())
            for (int ch = 0; activeInputs.countNumberOfSetBits() < pcmChannels; ++ch)
                activeInputs.setBit(ch);

        activeOutputs = outputChannels;
        activeOutputs.setRange(pcmChannels, std::max(0, activeOutputs.getHighestBit() + 1 - pcmChannels), false);
        isOpenNow = true;
        return {};
    }

    void close() override { isOpenNow = false; }
    bool isOpen() override { return isOpenNow; }

    void start(juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart(this);
        callback = newCallback;
    }

    void stop() override
    {
        if (auto* old = std::exchange(callback, nullptr))
            old->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return announcedBufferSize; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // One device call of numSamples: every passed input carries `level`. The channel list the device
    // hands over holds the passed inputs and, past them, `beyond` (what the ALSA device's list holds
    // there is whatever its memory held: a null pointer on the JACK route), so whoever reads more
    // inputs than were passed reads that.
    void deliver(juce::AudioIODeviceCallback& target, int numSamples, float level, const float* beyond,
                 juce::AudioBuffer<float>& output)
    {
        juce::AudioBuffer<float> input(pcmChannels, numSamples);
        std::vector<const float*> inputList(pcmChannels + 1, beyond);
        for (size_t i = 0; i < passedInputs.size(); ++i)
        {
            juce::FloatVectorOperations::fill(input.getWritePointer(passedInputs[i]), level, numSamples);
            inputList[i] = input.getReadPointer(passedInputs[i]);
        }

        const int numOutputs = activeOutputs.countNumberOfSetBits();
        output.setSize(std::max(1, numOutputs), numSamples);
        output.clear();
        target.audioDeviceIOCallbackWithContext(inputList.data(), (int) passedInputs.size(),
                                                output.getArrayOfWritePointers(), numOutputs, numSamples, {});
    }

    juce::AudioIODeviceCallback* currentCallback() const { return callback; }

private:
    int announcedBufferSize;
    std::vector<int> passedInputs;
    juce::BigInteger activeInputs, activeOutputs;
    juce::AudioIODeviceCallback* callback = nullptr;
    bool isOpenNow = false;
};

// Offers one FakeAudioDevice, "default", to an AudioDeviceManager.
class FakeAudioDeviceType : public juce::AudioIODeviceType
{
public:
    explicit FakeAudioDeviceType(int bufferSizeToAnnounce)
        : AudioIODeviceType("Fake ALSA"), announcedBufferSize(bufferSizeToAnnounce)
    {
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool) const override { return {"default"}; }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }

    juce::AudioIODevice* createDevice(const juce::String&, const juce::String&) override
    {
        lastDevice = new FakeAudioDevice("default", announcedBufferSize);
        return lastDevice;
    }

    // The device the manager opened last (owned by the manager).
    FakeAudioDevice* lastDevice = nullptr;

private:
    int announcedBufferSize;
};
} // namespace sorvane::test
