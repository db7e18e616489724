/*
 * Multiplies each channel by a gain that follows a low-frequency wave. Each block reads the
 * parameters once, while depth and mix glide per sample to avoid steps. The phase carries over
 * from block to block, so the wave runs on unbroken until reset.
 */
#include "modules/fx/TremoloFx.h"

namespace halvek
{
void TremoloFx::prepare(int, double newSampleRate)
{
    sampleRate = newSampleRate;
    depthSmoother.reset(sampleRate, 0.02);
    mixSmoother.reset(sampleRate, 0.02);
    reset();
}

void TremoloFx::reset()
{
    lfoPhase = 0.0;
    // Jumps straight to the current settings, so playback does not open with a 20 ms glide from
    // old values.
    depthSmoother.setCurrentAndTargetValue(juce::jlimit(0.0f, 1.0f, depth.get()));
    mixSmoother.setCurrentAndTargetValue(juce::jlimit(0.0f, 1.0f, mix.get()));
}

void TremoloFx::process(float* left, float* right, int numSamples)
{
    depthSmoother.setTargetValue(juce::jlimit(0.0f, 1.0f, depth.get()));
    mixSmoother.setTargetValue(juce::jlimit(0.0f, 1.0f, mix.get()));
    if (numSamples <= 0)
        return;
    const float s = juce::jlimit(0.0f, 1.0f, shape.get());
    // At least 1, so the division by norm below never meets zero.
    const float g = 12.0f * s + 1.0f;
    const float norm = std::tanh(g);
    // In cycles: full width puts the right channel half a cycle from the left, so one rises as the
    // other falls.
    const float offset = juce::jlimit(0.0f, 1.0f, width.get()) * 0.5f;
    const double increment = (double) juce::jlimit(0.1f, 12.0f, speed.get()) / sampleRate;
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    auto gainFor = [&](float e, float d)
    {
        // Blends the sine with its tanh-squashed form; dividing by norm keeps the peaks at ±1 for
        // any shape.
        const float w = e + s * (std::tanh(g * e) / norm - e);
        // Only ever cuts: w = 1 leaves the gain at 1, and w = -1 at depth 0.6 gives 1 - 1 × 0.6 =
        // 0.4.
        return 1.0f - (1.0f - (w + 1.0f) * 0.5f) * d;
    };

    for (int i = 0; i < numSamples; ++i)
    {
        const float d = depthSmoother.getNextValue();
        const float m = mixSmoother.getNextValue();
        const float phase = (float) lfoPhase;
        const float gL = gainFor(std::sin(twoPi * phase), d);
        const float gR = gainFor(std::sin(twoPi * (phase + offset)), d);
        const float inL = left[i];
        const float inR = right[i];
        left[i] = inL + m * (gL * inL - inL);
        right[i] = inR + m * (gR * inR - inR);
        lfoPhase += increment;
        if (lfoPhase >= 1.0)
            lfoPhase -= 1.0;
    }
}
} // namespace halvek
