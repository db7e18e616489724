#include "modules/fx/ReverbFx.h"

#include <juce_core/juce_core.h>

namespace halvek
{
namespace
{
int roundHalfAway(double v) { return (int) std::round(v); }

constexpr float lineSeconds[8] = { 0.0202f, 0.0247f, 0.0289f, 0.0333f, 0.0381f, 0.0437f, 0.0493f, 0.0541f };
constexpr float lineLfoHz[8] = { 0.40f, 0.45f, 0.50f, 0.55f, 0.60f, 0.65f, 0.70f, 0.75f };

// Four lanes of float, for the eight lines in two halves. Plain vector arithmetic (no fused
// multiply-add), so each lane rounds as the scalar code would.
using Float4 = float __attribute__((vector_size(16)));

// sin(2 pi phase) for phases in [0, 1): folded into a quarter turn and taken from a Taylor series
// through x^11, whose error (below 6e-8) is under the rounding of the float angle 2 pi phase that
// std::sin would be handed.
Float4 lfoSine(Float4 phase) noexcept
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    // sin(2 pi p) = -sin(2 pi (p - 1/2)); then sin(pi - a) = sin(a) folds the rest.
    Float4 q = phase - 0.5f;
    q = q > 0.25f ? 0.5f - q : q;
    q = q < -0.25f ? -0.5f - q : q;
    const Float4 a = twoPi * q;
    const Float4 a2 = a * a;
    const Float4 s =
        a
        * (1.0f
           + a2 * (-1.0f / 6.0f
                   + a2 * (1.0f / 120.0f + a2 * (-1.0f / 5040.0f + a2 * (1.0f / 362880.0f + a2 * (-1.0f / 39916800.0f))))));
    return -s;
}

using Int4 = int __attribute__((vector_size(16)));

Float4 maxOf(Float4 a, float b) noexcept
{
    return a > b ? a : Float4 {} + b;
}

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
    // A chunk stays shorter than the shortest modulated line (less its interpolation sample), and
    // within the pre-delay's slack past its longest read.
    int limit = maxChunk;
    for (size_t j = 0; j < 8; ++j)
        limit = juce::jmin(limit, (int) std::floor((float) baseDelay[j] - modDepth) - 2);
    limit = juce::jmin(limit, predelayLine.size - (int) std::ceil(0.1 * rate) - 3);
    chunkLimit = juce::jmax(1, limit);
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
    // The line gains folded into the Hadamard signs: the same products the sum takes per sample.
    Float4 mixing[8][2];
    for (int j = 0; j < 8; ++j)
    {
        const float g = lineGain(j, p.rt60);
        for (int i = 0; i < 8; ++i)
            mixing[j][i / 4][i % 4] = hadamard(i, j) * g;
    }
    const float readDelay = juce::jmax(p.predelaySamples, 1.0f);
    constexpr float invSqrt8 = 0.3535534f;

    // The per-line state lives in locals for the block: the compiler cannot keep members in
    // registers across the stores into the delay buffers, which might alias them.
    Float4 damped[2], phase[2], increment[2], base[2];
    for (int j = 0; j < 8; ++j)
    {
        damped[j / 4][j % 4] = lineDamping[(size_t) j];
        phase[j / 4][j % 4] = lfoPhase[(size_t) j];
        increment[j / 4][j % 4] = lfoIncrement[(size_t) j];
        base[j / 4][j % 4] = (float) baseDelay[(size_t) j];
    }
    const Float4 sign = { 1.0f, -1.0f, 1.0f, -1.0f };
    const float depth = modDepth, dampingCoefficient = p.dampingCoefficient, dc = dcCoefficient;
    float dcIn0 = dcState[0], dcOut0 = dcState[1], dcIn1 = dcState[2], dcOut1 = dcState[3];

    // The block runs in chunks, each stage over the whole chunk before the next: every line is
    // longer than a chunk, so a chunk's reads only reach samples written before it, and the
    // pre-delay's slack covers a chunk written ahead of its reads. Each stage's loop then has
    // independent iterations, where the one loop over everything waited on its own chain of
    // dependent steps each sample. The arithmetic per sample is unchanged.
    alignas(16) float diffused[maxChunk];
    alignas(16) Float4 delays[maxChunk][2];
    alignas(16) Float4 reads[maxChunk][2];
    alignas(16) Float4 written[maxChunk][2];
    for (int start = 0; start < numSamples; start += chunkLimit)
    {
        const int m = juce::jmin(chunkLimit, numSamples - start);
        float* const l = left + start;
        float* const r = right + start;

        int from = predelayLine.writeIndex;
        for (int n = 0; n < m; ++n)
            predelayLine.write((l[n] + r[n]) * 0.5f);
        for (int n = 0; n < m; ++n)
        {
            if (++from >= predelayLine.size)
                from = 0;
            diffused[n] = predelayLine.readFractionalFrom(from, readDelay);
        }
        for (auto& d : diffusers)
            for (int n = 0; n < m; ++n)
                diffused[n] = d.process(diffused[n]);

        for (int n = 0; n < m; ++n)
            for (int k = 0; k < 2; ++k)
            {
                delays[n][k] = maxOf(base[k] + lfoSine(phase[k]) * depth, 1.0f);
                phase[k] += increment[k];
                phase[k] = phase[k] >= 1.0f ? phase[k] - 1.0f : phase[k];
            }
        // The reads of four lines at a time, each lane as DelayBuffer::readFractionalFrom() reads.
        for (int k = 0; k < 2; ++k)
        {
            const DelayBuffer* four = &lines[(size_t) (4 * k)];
            const Int4 size = { four[0].size, four[1].size, four[2].size, four[3].size };
            const Float4 fsize = __builtin_convertvector(size, Float4);
            Int4 at = { four[0].writeIndex, four[1].writeIndex, four[2].writeIndex, four[3].writeIndex };
            for (int n = 0; n < m; ++n)
            {
                const Float4 d = delays[n][k];
                Float4 p = __builtin_convertvector(at, Float4) - d;
                const Int4 inside = (p > -fsize) & (p < fsize);
                if ((inside[0] & inside[1] & inside[2] & inside[3]) == 0)
                {
                    for (int q = 0; q < 4; ++q)
                        reads[n][k][q] = four[q].readFractionalFrom(at[q], d[q]);
                }
                else
                {
                    p = p < 0.0f ? p + fsize : p;
                    p = p >= fsize ? p - fsize : p;
                    Int4 i = __builtin_convertvector(p, Int4);
                    const Float4 f = p - __builtin_convertvector(i, Float4);
                    i = i >= size ? size - 1 : i;
                    Int4 next = i + 1;
                    next = next >= size ? Int4 {} : next;
                    const Float4 here = { four[0].buffer[(size_t) i[0]], four[1].buffer[(size_t) i[1]],
                                          four[2].buffer[(size_t) i[2]], four[3].buffer[(size_t) i[3]] };
                    const Float4 after = { four[0].buffer[(size_t) next[0]], four[1].buffer[(size_t) next[1]],
                                           four[2].buffer[(size_t) next[2]], four[3].buffer[(size_t) next[3]] };
                    reads[n][k] = here * (1.0f - f) + after * f;
                }
                at += 1;
                at = at >= size ? Int4 {} : at;
            }
        }

        for (int n = 0; n < m; ++n)
        {
            for (int k = 0; k < 2; ++k)
                damped[k] += (reads[n][k] - damped[k]) * dampingCoefficient;
            // Each line's sum runs over j in order, as the plain double loop does.
            Float4 sum[2] = {};
            for (int j = 0; j < 8; ++j)
            {
                const float o = damped[j / 4][j % 4];
                sum[0] += mixing[j][0] * o;
                sum[1] += mixing[j][1] * o;
            }
            const float u = diffused[n] * 0.5f;
            for (int k = 0; k < 2; ++k)
                written[n][k] = invSqrt8 * sum[k] + sign * u;

            const float a = 0.6f * (damped[0][0] - damped[0][2] + damped[1][0] - damped[1][2]);
            const float b = 0.6f * (damped[0][1] - damped[0][3] + damped[1][1] - damped[1][3]);
            const float yL = a - dcIn0 + dc * dcOut0;
            const float yR = b - dcIn1 + dc * dcOut1;
            dcIn0 = a;
            dcOut0 = yL;
            dcIn1 = b;
            dcOut1 = yR;

            const float mid = (yL + yR) * 0.5f;
            const float side = (yL - yR) * 0.5f * p.width;
            const float inL = l[n];
            const float inR = r[n];
            l[n] = inL * p.dryGain + (mid + side) * p.wetGain;
            r[n] = inR * p.dryGain + (mid - side) * p.wetGain;
        }
        for (int j = 0; j < 8; ++j)
        {
            auto& line = lines[(size_t) j];
            for (int n = 0; n < m; ++n)
                line.write(written[n][j / 4][j % 4]);
        }
    }

    for (int j = 0; j < 8; ++j)
    {
        lineDamping[(size_t) j] = damped[j / 4][j % 4];
        lfoPhase[(size_t) j] = phase[j / 4][j % 4];
    }
    dcState = { dcIn0, dcOut0, dcIn1, dcOut1 };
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
    const float cutoff =
        juce::jmin(1500.0f * std::pow(10.0f, 1.0f - juce::jlimit(0.0f, 1.0f, damping.get())), 0.45f * rate);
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
    if (!prepared || numSamples <= 0)
        return;
    engine->process(left, right, numSamples, blockParams());
}
} // namespace halvek
