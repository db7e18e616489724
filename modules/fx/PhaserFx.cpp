/*
 * Sends each side through a chain of all-pass stages with a sweeping corner, then blends the
 * result with the input so that their phase difference makes moving notches. Parameters are read
 * once per block, while the LFO phase and filter states run on across blocks until reset. There
 * are no buffers to size, so prepare only stores the rate and resets.
 */
#include "modules/fx/PhaserFx.h"

#include <juce_core/juce_core.h>

namespace halvek
{
void PhaserFx::prepare(int, double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void PhaserFx::reset()
{
    channelL = {};
    channelR = {};
    lfoPhase = 0.0;
}

void PhaserFx::process(float* left, float* right, int numSamples)
{
    if (numSamples <= 0)
        return;
    const float r = juce::jlimit(0.0f, 0.95f, resonance.get());
    const float ratio = std::pow(2.0f, 4.0f * juce::jlimit(0.0f, 1.0f, depth.get()));
    const double offset = (double) (juce::jlimit(0.0f, 1.0f, width.get()) * 0.25f);
    const float m = juce::jlimit(0.0f, 1.0f, mix.get());
    const double increment = (double) juce::jlimit(0.02f, 8.0f, rate.get()) / sampleRate;
    const int n = juce::jlimit(2, 8, stages.get());
    const float piOverRate = juce::MathConstants<float>::pi / (float) sampleRate;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    auto coefficientFor = [&](float c)
    {
        // c runs from 1 to -1 and moves the corner from 250 Hz up to 250 * ratio: at full depth
        // the ratio is 16, giving 4000 Hz, with 1000 Hz at c = 0.
        const float fc = 250.0f * std::pow(ratio, (1.0f - c) * 0.5f);
        const float t = std::tan(fc * piOverRate);
        return (t - 1.0f) / (t + 1.0f);
    };
    auto runChain = [n](Channel& ch, float input, float k)
    {
        float x = input;
        for (int s = 0; s < n; ++s)
        {
            auto& st = ch.stages[(size_t) s];
            const float y = k * x + st.x1 - k * st.y1;
            st.x1 = x;
            st.y1 = y;
            x = y;
        }
        ch.lastOutput = x;
        return x;
    };

    for (int i = 0; i < numSamples; ++i)
    {
        const float inL = left[i];
        const float inR = right[i];
        const float kL = coefficientFor((float) std::cos(twoPi * lfoPhase));
        const float kR = coefficientFor((float) std::cos(twoPi * (lfoPhase + offset)));
        // lastOutput still holds the previous sample's result here, and the 0.95 limit on r keeps
        // the loop gain below 1.
        const float apL = runChain(channelL, inL + r * channelL.lastOutput, kL);
        const float apR = runChain(channelR, inR + r * channelR.lastOutput, kR);
        // At m = 1 input and chain count half each; m = 0.5 gives 0.75 * inL + 0.25 * apL.
        left[i] = inL + m * ((apL + inL) * 0.5f - inL);
        right[i] = inR + m * ((apR + inR) * 0.5f - inR);
        lfoPhase += increment;
        if (lfoPhase >= 1.0)
            lfoPhase -= 1.0;
    }
}
} // namespace halvek
