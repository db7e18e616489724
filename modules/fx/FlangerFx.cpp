/*
 * Mixes each side with a copy of itself read from a short delay line whose length follows a sine.
 * prepare sizes the lines and ends in reset, which snaps the smoothers to the current parameters;
 * process then retargets them once per block and steps them per sample. Both sides share one LFO
 * phase, which the right one reads ahead by up to a quarter cycle.
 */
#include "modules/fx/FlangerFx.h"

#include "modules/fx/StereoParts.h"

namespace halvek
{
void FlangerFx::prepare(int maxBlockSize, double newSampleRate)
{
    sampleRate = newSampleRate;
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) juce::jmax(1, maxBlockSize), 1 };
    // The longest swept delay is 10 ms plus 90 %, or 19 ms, which fits in this 25 ms line.
    prepareLinePair(spec, (int) std::ceil(0.025 * sampleRate), lineL, lineR);
    mixSmoother.reset(sampleRate, 0.02);
    feedbackSmoother.reset(sampleRate, 0.02);
    prepared = true;
    reset();
}

void FlangerFx::reset()
{
    lineL.reset();
    lineR.reset();
    lfoPhase = 0.0;
    mixSmoother.setCurrentAndTargetValue(juce::jlimit(0.0f, 1.0f, mix.get()));
    feedbackSmoother.setCurrentAndTargetValue(juce::jlimit(-0.95f, 0.95f, feedback.get()));
}

void FlangerFx::process(float* left, float* right, int numSamples)
{
    mixSmoother.setTargetValue(juce::jlimit(0.0f, 1.0f, mix.get()));
    feedbackSmoother.setTargetValue(juce::jlimit(-0.95f, 0.95f, feedback.get()));
    if (! prepared)
        return;
    const float centre = juce::jlimit(0.1f, 10.0f, baseDelayMs.get()) * 0.001f * (float) sampleRate;
    // A 2 ms centre at 48 kHz is 96 samples; depth 0.5 makes the sweep 43.2, so the delay runs
    // from 52.8 to 139.2.
    const float sweep = juce::jlimit(0.0f, 1.0f, depth.get()) * centre * 0.9f;
    const double increment = (double) juce::jlimit(0.01f, 10.0f, rate.get()) / sampleRate;
    const double offset = (double) (juce::jlimit(0.0f, 1.0f, width.get()) * 0.25f);
    const bool subtract = throughZero;
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    for (int i = 0; i < numSamples; ++i)
    {
        const float f = feedbackSmoother.getNextValue();
        const float m = mixSmoother.getNextValue();
        // The line is read before it is written, so a delay of 1 is the previous sample; a shorter
        // one would touch the slot still holding the oldest.
        lineL.setDelay(juce::jmax(std::sin(twoPi * (float) lfoPhase) * sweep + centre, 1.0f));
        lineR.setDelay(juce::jmax(std::sin(twoPi * (float) (lfoPhase + offset)) * sweep + centre, 1.0f));
        const float inL = left[i];
        const float inR = right[i];
        const float xL = lineL.popSample(0);
        const float xR = lineR.popSample(0);
        lineL.pushSample(0, inL + f * xL);
        lineR.pushSample(0, inR + f * xR);
        if (subtract)
        {
            left[i] = inL - m * xL;
            right[i] = inR - m * xR;
        }
        else
        {
            left[i] = (1.0f - m) * inL + m * xL;
            right[i] = (1.0f - m) * inR + m * xR;
        }
        lfoPhase += increment;
        if (lfoPhase >= 1.0)
            lfoPhase -= 1.0;
    }
}
} // namespace halvek
