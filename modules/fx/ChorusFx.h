#pragma once

#include "modules/FxModule.h"
#include "modules/fx/RelaxedParam.h"
#include "modules/fx/TptOnePole.h"

#include <juce_dsp/juce_dsp.h>

namespace halvek
{
// Four-voice stereo chorus: two triangle-swept voices per side around 7 ms and 14 ms, band-limited
// wet path, no feedback.
class ChorusFx : public FxBase
{
public:
    void prepare(int maxBlockSize, double sampleRate) override;
    void process(float* left, float* right, int numSamples) override;
    void reset() override;
    const char* getName() const override { return "Chorus"; }

    // Triangle of period 1: +1 at whole numbers, -1 halfway between.
    static float tri(float x) { return std::abs(x - std::floor(x) - 0.5f) * 4.0f - 1.0f; }

    float lfoPhase = 0.0f; // audio thread only
    RelaxedParam<float> rate { 0.6f };
    RelaxedParam<float> depth { 0.5f };
    RelaxedParam<float> width { 0.7f };
    RelaxedParam<float> mix { 0.4f };

private:
    using Line = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;

    double sampleRate = 96000.0;
    bool prepared = false;
    Line voiceA, voiceB, voiceC, voiceD;
    TptOnePole lowPassL, lowPassR, highPassL, highPassR;
    float shortDelay = 0.0f, longDelay = 0.0f, depthScale = 0.0f;
    juce::SmoothedValue<float> depthSmoother, widthSmoother, mixSmoother;
};
} // namespace halvek
