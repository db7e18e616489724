/*
 * Keeps the phaser's whole audio state in the LFO phase and two fixed-size channels, so it
 * allocates nothing and is cleared by plain assignment. The parameters sit apart in wrappers that
 * process reads per block.
 */
#pragma once

#include "modules/FxModule.h"
#include "modules/fx/RelaxedParam.h"

#include <array>

namespace halvek
{
// 2 to 8 first-order all-pass stages per side swept by a cosine, with resonance feedback.
class PhaserFx : public FxBase
{
public:
    void prepare(int maxBlockSize, double sampleRate) override;
    void process(float* left, float* right, int numSamples) override;
    void reset() override;
    const char* getName() const override { return "Phaser"; }

    double lfoPhase = 0.0; // audio thread only
    RelaxedParam<float> rate { 0.5f };
    RelaxedParam<float> depth { 0.6f };
    RelaxedParam<float> resonance { 0.4f };
    RelaxedParam<float> mix { 0.5f };
    RelaxedParam<float> width { 1.0f };
    RelaxedParam<int> stages { 6 };

private:
    // The previous input and output, all that a first-order section has to remember.
    struct Stage
    {
        float x1 = 0.0f, y1 = 0.0f;
    };
    struct Channel
    {
        std::array<Stage, 8> stages {};
        // Feeds the resonance path on the next sample.
        float lastOutput = 0.0f;
    };

    double sampleRate = 96000.0;
    Channel channelL, channelR;
};
} // namespace halvek
