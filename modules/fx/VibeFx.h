#pragma once

#include "modules/FxModule.h"
#include "modules/fx/RelaxedParam.h"

#include <array>

namespace halvek
{
// Four staggered all-pass stages per side swept by a skewed sine, in chorus or vibrato mode.
class VibeFx : public FxBase
{
public:
    void prepare(int maxBlockSize, double sampleRate) override;
    void process(float* left, float* right, int numSamples) override;
    void reset() override;
    const char* getName() const override { return "Vibe"; }

    double lfoPhase = 0.0; // audio thread only
    RelaxedParam<float> speed { 2.0f };
    RelaxedParam<float> intensity { 0.6f };
    RelaxedParam<float> mix { 0.5f };
    RelaxedParam<float> width { 1.0f };
    RelaxedParam<bool> vibratoMode { false };

    // The four corner frequencies at multiplier 1 (intensity 0).
    static constexpr std::array<float, 4> baseCorners { 220.0f, 500.0f, 1100.0f, 2600.0f };

private:
    struct Stage
    {
        float x1 = 0.0f, y1 = 0.0f;
    };

    double sampleRate = 96000.0;
    std::array<Stage, 4> stagesL {}, stagesR {};
};
} // namespace halvek
