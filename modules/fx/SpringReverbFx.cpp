/*
 * Sums the input to mono and runs it through two tanks of slightly different length, whose outputs
 * become the left and right wet signals. Inside a tank the input joins the loop's fed-back sample,
 * passes ten all-pass stages and a one-pole low-pass, and goes back into the loop line. Preparing
 * sizes the buffers and so comes before processing; parameters are read once per block.
 */
#include "modules/fx/SpringReverbFx.h"

#include <juce_core/juce_core.h>

namespace halvek
{
void SpringReverbFx::Tank::prepare(int variant, double rate)
{
    static constexpr double stageMs[10] = { 4.7, 6.1, 7.3, 8.9, 10.7, 12.3, 14.1, 16.7, 19.3, 22.1 };
    // Stretches the stages by 1.3 % for variant 1, so left and right differ: at 48 kHz the first
    // stage takes 226 samples in tank 0 and 229 in tank 1.
    const double k = 1.0 + 0.013 * variant;
    for (size_t i = 0; i < 10; ++i)
        stages[i].resize(juce::jmax(1, (int) std::round(stageMs[i] * k * 0.001 * rate)),
                         (i % 2 == 0) ? -0.62f : 0.62f);
    int loopSize = (int) std::round((30.0 + 2.0 * variant) * 0.001 * rate);
    if (loopSize < 9)
        loopSize = 8;
    loop.resize(loopSize);
    lfoIncrement = (float) ((0.7 + 0.15 * variant) / rate);
    reset();
}

void SpringReverbFx::Tank::reset()
{
    for (auto& s : stages)
        s.clear();
    loop.clear();
    toneState = lastOutput = lfoPhase = 0.0f;
}

float SpringReverbFx::Tank::process(float input, float feedback, float toneCoefficient, float boingAmount) noexcept
{
    // The slot about to be overwritten holds the oldest sample, so this read lags by exactly the
    // loop size and must come before the write below.
    const float r = loop.buffer[(size_t) loop.writeIndex];
    const float s = std::sin(juce::MathConstants<float>::twoPi * lfoPhase);
    float x = input + feedback * r;
    for (size_t i = 0; i < 3; ++i)
        x = stages[i].process(x);
    x *= 1.0f + 0.25f * boingAmount * s;
    for (size_t i = 3; i < 10; ++i)
        x = stages[i].process(x);
    // The low-pass sits inside the loop, so each further pass loses more treble.
    toneState += (x - toneState) * toneCoefficient;
    loop.write(toneState);
    lfoPhase += lfoIncrement;
    if (lfoPhase >= 1.0f)
        lfoPhase -= 1.0f;
    lastOutput = toneState;
    return toneState;
}

void SpringReverbFx::prepare(int, double newSampleRate)
{
    sampleRate = newSampleRate;
    tanks[0].prepare(0, sampleRate);
    tanks[1].prepare(1, sampleRate);
    prepared = true;
    reset();
}

void SpringReverbFx::reset()
{
    for (auto& t : tanks)
        t.reset();
}

float SpringReverbFx::loopFeedback() const
{
    return 0.55f + 0.35f * juce::jlimit(0.0f, 1.0f, dwell.get());
}

void SpringReverbFx::process(float* left, float* right, int numSamples)
{
    // Unprepared, the tanks have no buffers: pass the audio through.
    if (! prepared || numSamples <= 0)
        return;
    const float rate = (float) sampleRate;
    const float feedback = loopFeedback();
    // Tone 0 gives 1200 Hz, 0.5 about 3084 Hz and 1 about 7900 Hz, capped below Nyquist.
    const float cutoff = juce::jmin(1200.0f * std::pow(10.0f, 0.82f * juce::jlimit(0.0f, 1.0f, tone.get())),
                                    0.45f * rate);
    const float toneCoefficient = 1.0f - std::exp(-juce::MathConstants<float>::twoPi * cutoff / rate);
    const float b = juce::jlimit(0.0f, 1.0f, boing.get());
    const float m = juce::jlimit(0.0f, 1.0f, mix.get());
    // Equal-power crossfade: the squares of the two gains sum to one.
    const float dry = std::cos(m * juce::MathConstants<float>::halfPi);
    const float wet = std::sin(m * juce::MathConstants<float>::halfPi);

    for (int i = 0; i < numSamples; ++i)
    {
        const float inL = left[i];
        const float inR = right[i];
        const float x = (inL + inR) * 0.5f;
        const float l = tanks[0].process(x, feedback, toneCoefficient, b);
        const float r = tanks[1].process(x, feedback, toneCoefficient, b);
        left[i] = inL * dry + 0.5f * l * wet;
        right[i] = inR * dry + 0.5f * r * wet;
    }
}
} // namespace halvek
