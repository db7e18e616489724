/*
 * Holds a two-line delay with a time, a line and a damping filter per side, and one feedback and
 * one mix value shared by both. Parameters are stored in plain units; process converts and clamps
 * them on the way into the smoothers.
 */
#pragma once

#include "modules/FxModule.h"
#include "modules/fx/LinearDelayLine.h"
#include "modules/fx/RelaxedParam.h"
#include "modules/fx/TempoSync.h"

#include <juce_dsp/juce_dsp.h>

namespace halvek
{
// Stereo delay whose feedback crosses over, so echoes bounce between the sides.
class PingPongDelayFx : public FxBase
{
public:
    void prepare(int maxBlockSize, double sampleRate) override;
    void process(float* left, float* right, int numSamples) override;
    void reset() override;
    const char* getName() const override { return "Ping-Pong Delay"; }

    RelaxedParam<float> timeLMs { 250.0f };
    RelaxedParam<float> timeRMs { 500.0f };
    RelaxedParam<float> feedback { 0.4f };
    RelaxedParam<float> tone { 0.5f };
    RelaxedParam<float> mix { 0.3f };

private:
    // Uses the rate from the last prepare, so a time kept in milliseconds stays right when the
    // sample rate changes.
    float delaySamplesFor(float ms) const { return delaySamplesForMs(ms, sampleRate); }

    double sampleRate = 96000.0;
    bool prepared = false;
    LinearDelayLine lineL, lineR;
    juce::dsp::FirstOrderTPTFilter<float> lowPassL, lowPassR;
    juce::SmoothedValue<float> delayLSmoother, delayRSmoother, feedbackSmoother, mixSmoother;
};
} // namespace halvek
