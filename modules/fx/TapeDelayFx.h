#pragma once

#include "modules/FxModule.h"
#include "modules/fx/RelaxedParam.h"
#include "modules/fx/TptOnePole.h"
#include "modules/fx/TempoSync.h"

#include <juce_dsp/juce_dsp.h>

namespace halvek
{
// Tape echo: ageing filters and saturation in the feedback path, wow and flutter that grow with
// the delay time and pull the two channels in opposite directions.
class TapeDelayFx : public FxBase
{
public:
    void prepare(int maxBlockSize, double sampleRate) override;
    void process(float* left, float* right, int numSamples) override;
    void reset() override;
    const char* getName() const override { return "Tape Delay"; }

    // The deepest wow plus flutter, in samples, for a delay of `delaySamples`.
    static float maxModulationSamples(float delaySamples) { return 2.6f + 0.0052f * delaySamples; }
    int getLineCapacitySamples() const { return lineCapacity; }

    double wowPhase = 0.0, flutterPhase = 0.0; // audio thread only
    RelaxedParam<float> timeMs { 350.0f };
    RelaxedParam<float> feedback { 0.35f };
    RelaxedParam<float> age { 0.4f };
    RelaxedParam<float> wow { 0.3f };
    RelaxedParam<float> mix { 0.25f };

private:
    float delaySamplesFor(float ms) const { return delaySamplesForMs(ms, sampleRate); }

    double sampleRate = 96000.0;
    bool prepared = false;
    int lineCapacity = 0;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> lineL, lineR;
    TptOnePole lowPassL, lowPassR, highPassL, highPassR;
    juce::SmoothedValue<float> delaySmoother, feedbackSmoother, mixSmoother;
};
} // namespace halvek
