#pragma once

#include "modules/FxModule.h"
#include "modules/fx/RelaxedParam.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace halvek
{
// Gain modulator whose wave morphs from a sine to a near-square.
class TremoloFx : public FxBase
{
public:
    void prepare(int maxBlockSize, double sampleRate) override;
    void process(float* left, float* right, int numSamples) override;
    void reset() override;
    const char* getName() const override { return "Tremolo"; }

    double lfoPhase = 0.0; // audio thread only
    RelaxedParam<float> speed { 4.0f };
    RelaxedParam<float> depth { 0.6f };
    RelaxedParam<float> shape { 0.0f };
    RelaxedParam<float> width { 0.0f };
    RelaxedParam<float> mix { 1.0f };

private:
    double sampleRate = 96000.0;
    juce::SmoothedValue<float> depthSmoother, mixSmoother;
};
} // namespace halvek
