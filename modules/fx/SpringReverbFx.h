#pragma once

#include "modules/FxModule.h"
#include "modules/fx/RelaxedParam.h"
#include "modules/fx/ReverbParts.h"

#include <array>

namespace halvek
{
// Spring unit: two dispersive all-pass tanks with a damped feedback loop each; tank 0 makes the
// left output, tank 1 (slightly longer) the right.
class SpringReverbFx : public FxBase
{
public:
    struct Tank
    {
        void prepare(int variant, double sampleRate);
        void reset();
        float process(float input, float feedback, float toneCoefficient, float boing) noexcept;

        std::array<AllpassStage, 10> stages;
        DelayBuffer loop;
        float toneState = 0.0f;
        float lastOutput = 0.0f;
        float lfoPhase = 0.0f;
        float lfoIncrement = 0.0f;
    };

    void prepare(int maxBlockSize, double sampleRate) override;
    void process(float* left, float* right, int numSamples) override;
    void reset() override;
    const char* getName() const override { return "Spring Reverb"; }

    // Loop feedback for the current "dwell" (0.55 .. 0.9).
    float loopFeedback() const;
    const Tank& getTank(int index) const { return tanks[(size_t) index]; }

    RelaxedParam<float> dwell { 0.5f };
    RelaxedParam<float> tone { 0.5f };
    RelaxedParam<float> mix { 0.25f };
    RelaxedParam<float> boing { 0.4f };

private:
    double sampleRate = 96000.0;
    bool prepared = false;
    std::array<Tank, 2> tanks;
};
} // namespace halvek
