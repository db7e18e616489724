/*
 * Sweeps four all-pass filters in series on each channel with a slow, skewed sine. Every sample
 * turns the wave into one frequency multiplier per side, runs both chains, and blends the result
 * with the input. Filter memory and phase persist between blocks and are cleared by reset.
 */
#include "modules/fx/VibeFx.h"

#include <juce_core/juce_core.h>

namespace halvek
{
void VibeFx::prepare(int, double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void VibeFx::reset()
{
    stagesL = {};
    stagesR = {};
    lfoPhase = 0.0;
}

void VibeFx::process(float* left, float* right, int numSamples)
{
    if (numSamples <= 0)
        return;
    // Base of the sweep, 1 to 3.2. At intensity 0 it is 1, and every power of 1 is 1, so the
    // corners stand still.
    const float b = 1.0f + 2.2f * juce::jlimit(0.0f, 1.0f, intensity.get());
    // Keeps corners below half the sample rate, where the tangent in runChain would blow up.
    const float ceiling = 0.45f * (float) sampleRate;
    const float m = juce::jlimit(0.0f, 1.0f, mix.get());
    const double increment = (double) juce::jlimit(0.1f, 10.0f, speed.get()) / sampleRate;
    const float wd = juce::jlimit(0.0f, 1.0f, width.get());
    const bool vibrato = vibratoMode;
    const float piOverRate = juce::MathConstants<float>::pi / (float) sampleRate;

    auto runChain = [&](std::array<Stage, 4>& chain, float input, float u)
    {
        float x = input;
        for (size_t s = 0; s < 4; ++s)
        {
            const float fc = juce::jmin(baseCorners[s] * u, ceiling);
            const float t = std::tan(fc * piOverRate);
            const float k = (t - 1.0f) / (t + 1.0f);
            auto& st = chain[s];
            // First-order all-pass: it shifts phase and leaves level alone. It needs the previous
            // input and output, so the state is overwritten only afterwards.
            const float y = k * x + st.x1 - k * st.y1;
            st.x1 = x;
            st.y1 = y;
            x = y;
        }
        return x;
    };

    for (int i = 0; i < numSamples; ++i)
    {
        const float s = (float) std::sin(juce::MathConstants<double>::twoPi * lfoPhase);
        // The s·|s| term sharpens both peaks, so p runs from -0.15 to 1.15 and passes 0.5 at s =
        // 0.
        const float p = (s + 0.3f * s * std::abs(s) + 1.0f) * 0.5f;
        const float uL = std::pow(b, p);
        // Width 0 gives the exponent p, the same as the left; width 1 gives 1 - p, the mirrored
        // sweep.
        const float uR = std::pow(b, (1.0f - 2.0f * p) * wd + p);
        const float inL = left[i];
        const float inR = right[i];
        const float apL = runChain(stagesL, inL, uL);
        const float apR = runChain(stagesR, inR, uR);
        // Averaging with the input cancels frequencies the chain has turned by half a cycle;
        // vibrato keeps the shifted signal alone.
        const float wetL = vibrato ? apL : (apL + inL) * 0.5f;
        const float wetR = vibrato ? apR : (apR + inR) * 0.5f;
        left[i] = inL + m * (wetL - inL);
        right[i] = inR + m * (wetR - inR);
        lfoPhase += increment;
        if (lfoPhase >= 1.0)
            lfoPhase -= 1.0;
    }
}
} // namespace halvek
