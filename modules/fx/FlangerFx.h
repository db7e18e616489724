#pragma once

#include "modules/FxModule.h"
#include "modules/fx/LinearDelayLine.h"
#include "modules/fx/RelaxedParam.h"

#include <juce_dsp/juce_dsp.h>

namespace halvek
{
// Two-line sine flanger around a 2 ms centre with feedback and a through-zero (subtracting) mode.
class FlangerFx : public FxBase
{
public:
    void prepare(int maxBlockSize, double sampleRate) override;
    void process(float* left, float* right, int numSamples) override;
    void reset() override;
    const char* getName() const override { return "Flanger"; }

    double lfoPhase = 0.0; // audio thread only
    RelaxedParam<float> rate { 0.3f };
    RelaxedParam<float> depth { 0.5f };
    RelaxedParam<float> baseDelayMs { 2.0f };
    RelaxedParam<float> feedback { 0.5f };
    RelaxedParam<float> mix { 0.5f };
    RelaxedParam<float> width { 1.0f };
    RelaxedParam<bool> throughZero { false };

private:
    double sampleRate = 96000.0;
    bool prepared = false;
    LinearDelayLine lineL, lineR;
    juce::SmoothedValue<float> mixSmoother, feedbackSmoother;
};
} // namespace halvek
