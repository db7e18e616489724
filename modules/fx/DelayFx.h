#pragma once

#include "modules/FxModule.h"
#include "modules/fx/LinearDelayLine.h"
#include "modules/fx/RelaxedParam.h"
#include "modules/fx/TempoSync.h"

#include <juce_dsp/juce_dsp.h>

namespace halvek
{
// Simple stereo delay with an "analog" control that darkens, thins and saturates the repeats.
class DelayFx : public FxBase
{
public:
    void prepare(int maxBlockSize, double sampleRate) override;
    void process(float* left, float* right, int numSamples) override;
    void reset() override;
    const char* getName() const override { return "Delay"; }

    // Written by DelayModule on any thread; read once per block.
    RelaxedParam<float> timeMs { 350.0f };
    RelaxedParam<float> feedback { 0.35f };
    RelaxedParam<float> mix { 0.25f };
    RelaxedParam<float> analog { 0.4f };

private:
    float delaySamplesFor(float ms) const { return delaySamplesForMs(ms, sampleRate); }

    double sampleRate = 96000.0;
    bool prepared = false;
    LinearDelayLine lineL, lineR;
    juce::dsp::FirstOrderTPTFilter<float> lowPassL, lowPassR, highPassL, highPassR;
    juce::SmoothedValue<float> delaySmoother, feedbackSmoother, mixSmoother, analogSmoother;
};
} // namespace halvek
