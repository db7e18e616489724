#include "modules/fx/ReverbFx.h"

#include <juce_core/juce_core.h>

namespace halvek
{
namespace
{
int roundHalfAway(double v) { return (int) std::round(v); }

constexpr float lineSeconds[8] = { 0.0202f, 0.0247f, 0.0289f, 0.0333f, 0.0381f, 0.0437f, 0.0493f, 0.0541f };
constexpr float lineLfoHz[8] = { 0.40f, 0.45f, 0.50f, 0.55f, 0.60f, 0.65f, 0.70f, 0.75f };

// Natural-order Hadamard sign: -1 when i AND j has an odd number of set bits.
constexpr float hadamard(int i, int j)
{
    int bits = i & j, parity = 0;
    while (bits != 0)
    {
        parity ^= bits & 1;
        bits >>= 1;
    }
    return parity != 0 ? -1.0f : 1.0f;
}
} // namespace

void ReverbFx::Engine::prepare(double rate)
{
    sampleRate = rate;
    const double s = rate / 29761.0;
    const int diffuserSizes[4] = { 142, 107, 379, 277 };
    const float diffuserGains[4] = { 0.75f, 0.75f, 0.625f, 0.625f };
    for (size_t i = 0; i < 4; ++i)
        diffusers[i].resize(juce::jmax(1, roundHalfAway(diffuserSizes[i] * s)), diffuserGains[i]);
    for (size_t j = 0; j < 8; ++j)
    {
        baseDelay[j] = roundHalfAway(rate * (double) lineSeconds[j]);
        lines[j].resize(baseDelay[j] + 72);
        lfoIncrement[j] = (float) (lineLfoHz[j] / rate);
    }
    modDepth = (float) (0.00015 * rate);
    predelayLine.resize(juce::jmax(4, (int) std::ceil(0.105 * rate) + 8));
    dcCoefficient = (float) (1.0 - 753.98224 / rate);
    reset();
}

void ReverbFx::Engine::reset()
{
    predelayLine.clear();
    for (auto& d : diffusers)
        d.clear();
    for (auto& l : lines)
        l.clear();
    lineDamping.fill(0.0f);
    for (size_t j = 0; j < 8; ++j)
        lfoPhase[j] = 0.13f * (float) j;
    dcState.fill(0.0f);
}

float ReverbFx::Engine::lineGain(int line, float rt60) const
{
    return std::pow(10.0f, -3.0f * (float) baseDelay[(size_t) line] / ((float) sampleRate * rt60));
}

void ReverbFx::Engine::process(float* left, float* right, int numSamples, const BlockParams& p)
{
    std::array<float, 8> g {};
    for (int j = 0; j < 8; ++j)
        g[(size_t) j] = lineGain(j, p.rt60);
    const float readDelay = juce::jmax(p.predelaySamples, 1.0f);
    constexpr float invSqrt8 = 0.3535534f;
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    for (int n = 0; n < numSamples; ++n)
    {
        const float inL = left[n];
        const float inR = right[n];
        predelayLine.write((inL + inR) * 0.5f);
        float x = predelayLine.readFractional(readDelay);
        for (auto& d : diffusers)
            x = d.process(x);
        const float u = x * 0.5f;

        std::array<float, 8> o {};
        for (size_t j = 0; j < 8; ++j)
        {
            const float delay = juce::jmax((float) baseDelay[j] + std::sin(twoPi * lfoPhase[j]) * modDepth, 1.0f);
            const float read = lines[j].readFractional(delay);
            lineDamping[j] += (read - lineDamping[j]) * p.dampingCoefficient;
            o[j] = lineDamping[j];
            lfoPhase[j] += lfoIncrement[j];
            if (lfoPhase[j] >= 1.0f)
                lfoPhase[j] -= 1.0f;
        }
        for (int i = 0; i < 8; ++i)
        {
            float sum = 0.0f;
            for (int j = 0; j < 8; ++j)
                sum += hadamard(i, j) * g[(size_t) j] * o[(size_t) j];
            lines[(size_t) i].write(invSqrt8 * sum + ((i & 1) == 0 ? u : -u));
        }

        const float a = 0.6f * (o[0] - o[2] + o[4] - o[6]);
        const float b = 0.6f * (o[1] - o[3] + o[5] - o[7]);
        const float yL = a - dcState[0] + dcCoefficient * dcState[1];
        const float yR = b - dcState[2] + dcCoefficient * dcState[3];
        dcState = { a, yL, b, yR };

        const float mid = (yL + yR) * 0.5f;
        const float side = (yL - yR) * 0.5f * p.width;
        left[n] = inL * p.dryGain + (mid + side) * p.wetGain;
        right[n] = inR * p.dryGain + (mid - side) * p.wetGain;
    }
}

ReverbFx::ReverbFx() : engine(std::make_unique<Engine>()) {}

void ReverbFx::prepare(int, double newSampleRate)
{
    sampleRate = newSampleRate;
    engine->prepare(sampleRate);
    prepared = true;
}

void ReverbFx::reset()
{
    engine->reset();
}

ReverbFx::Engine::BlockParams ReverbFx::blockParams() const
{
    Engine::BlockParams p;
    const float rate = (float) sampleRate;
    p.rt60 = 0.25f * std::pow(40.0f, juce::jlimit(0.0f, 1.0f, size.get()));
    const float cutoff = juce::jmin(1500.0f * std::pow(10.0f, 1.0f - juce::jlimit(0.0f, 1.0f, damping.get())),
                                    0.45f * rate);
    p.dampingCoefficient = 1.0f - std::exp(-juce::MathConstants<float>::twoPi * cutoff / rate);
    p.predelaySamples = juce::jlimit(0.0f, 100.0f, predelayMs.get()) * 0.001f * rate;
    p.width = juce::jlimit(0.0f, 1.0f, width.get());
    const float m = juce::jlimit(0.0f, 1.0f, mix.get());
    p.dryGain = std::cos(m * juce::MathConstants<float>::halfPi);
    p.wetGain = std::sin(m * juce::MathConstants<float>::halfPi); // the 0.6 output gain sits in the taps
    return p;
}

void ReverbFx::process(float* left, float* right, int numSamples)
{
    // Unprepared, the buffers are empty: pass the audio through rather than read nothing.
    if (! prepared || numSamples <= 0)
        return;
    engine->process(left, right, numSamples, blockParams());
}
} // namespace halvek
