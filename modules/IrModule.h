#pragma once

#include "modules/FxModule.h"
#include "modules/PartitionedConvolution.h"

#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

namespace halvek
{
// Plays one of the user's impulse responses (its first channel on both sides) blended with the dry
// signal. prepareFx() reads the file and readies the convolution on the background job thread;
// processFx() runs on the audio thread. A mono call (the same array as both sides) convolves once;
// the right side is brought level with the left before it is convolved on its own again.
class IrModule : public FxModule
{
public:
    IrModule(juce::String moduleId, juce::String displayName, juce::File responseFile);
    ~IrModule() override;

    void prepareFx(int maxBlockSize, double sampleRate) override;
    void processFx(float* left, float* right, int numSamples) override;
    void resetFx() override;
    void applyParam(const FxParamSpec& spec, float plainValue) override;
    bool isReady() const override;
    double getTailSeconds() const override;
    bool keepsMono() const override { return true; }

    // The response currently convolved, in samples (0 before the first prepare).
    int getCurrentIrSize() const;

    // The response as it is convolved at `sampleRate`: the file's first channel without what lies
    // below -80 dBFS at either end, resampled from the file's rate and scaled to an energy of
    // 1/64. An unreadable file gives a single 1 (the signal passes unchanged); a silent one a 0.
    static std::vector<float> readResponse(const juce::File& file, double sampleRate);

private:
    juce::File file;
    PartitionedConvolution convolution;
    juce::AudioBuffer<float> dryBuffer;
    bool rightBehind = false; // mono calls left the right side's history behind
    std::atomic<float> mix{1.0f}, level{1.0f};
    int blockSize = 256;
    bool prepared = false;
};
} // namespace halvek
