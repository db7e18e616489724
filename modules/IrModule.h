#pragma once

#include "modules/FxModule.h"

#include <atomic>
#include <juce_dsp/juce_dsp.h>

namespace halvek
{
// Plays one of the user's impulse responses (its first channel on both sides) blended with the dry
// signal. prepareFx() runs on the background job thread and reads the response there; processFx()
// on the audio thread. JUCE's convolution builds its engine for the response on its own thread and
// hands it to the processing itself.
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

    // The response currently convolved, in samples (0 until JUCE's loader has installed one).
    int getCurrentIrSize() const;

private:
    juce::File file;
    juce::dsp::Convolution convolution;
    juce::AudioBuffer<float> dryBuffer;
    std::atomic<float> mix{1.0f}, level{1.0f};
    int blockSize = 256;
    bool prepared = false;
    std::atomic<bool> loaded{false};
};
} // namespace halvek
