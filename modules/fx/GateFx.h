#pragma once

#include "modules/FxModule.h"
#include "modules/fx/RelaxedParam.h"
#include "modules/fx/TptOnePole.h"

#include <juce_dsp/juce_dsp.h>

namespace halvek
{
// Peak-following noise gate with hysteresis (closes 3 dB below the threshold), hold, separate
// opening and closing glides and an optional high-passed detector.
class GateFx : public FxBase
{
public:
    void prepare(int maxBlockSize, double sampleRate) override;
    void process(float* left, float* right, int numSamples) override;
    void reset() override;
    const char* getName() const override { return "Noise Gate"; }

    float getGain() const { return gain; }
    bool isOpen() const { return open; }

    RelaxedParam<float> thresholdDb { -55.0f };
    RelaxedParam<float> attackMs { 2.0f };
    RelaxedParam<float> releaseMs { 120.0f };
    RelaxedParam<float> holdMs { 30.0f };
    RelaxedParam<float> rangeDb { -80.0f };
    RelaxedParam<bool> hiFocus { false };

private:
    double sampleRate = 96000.0;
    bool prepared = false;
    // Audio thread state.
    float envelope = 0.0f;
    float gain = 1.0f;
    int holdCounter = 0;
    bool open = false;
    bool rightBehind = false; // mono calls ran only the left detector filter
    TptOnePole hiFocusFilterLeft, hiFocusFilterRight;
};
} // namespace halvek
