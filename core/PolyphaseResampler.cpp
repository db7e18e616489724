#include "core/PolyphaseResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SORVANE_X86 1
#else
#define SORVANE_X86 0
#endif

namespace
{
// The prototype's half length in grid steps: 72 samples at 44.1 kHz (about 78 at 48 kHz) each side.
constexpr int halfWidth = 72 * PolyphaseResampler::lowRateSteps;

// Taps per output: the window spans 144 samples at 44.1 kHz, 157 at 48 kHz; both counts are rounded
// up to a multiple of 16 so the dot products need no remainder loop.
constexpr int upTaps = 144;
constexpr int downTaps = 160;

// Flat to 20 kHz, and from 22.05 kHz on (the 44.1 kHz Nyquist frequency, where both the images of
// upsampling and the aliases of downsampling begin) more than 100 dB down. At 88.2 / 96 kHz the
// same filter scales to twice the frequencies.
constexpr double cutoffHz = 21025.0;
constexpr double gridRate = 44100.0 * PolyphaseResampler::lowRateSteps;
constexpr double kaiserBeta = 10.5;

double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 64; ++k)
    {
        const double f = x / (2.0 * k);
        term *= f * f;
        sum += term;
        if (term < 1.0e-17 * sum)
            break;
    }
    return sum;
}

double prototype(double t)
{
    if (std::abs(t) >= halfWidth)
        return 0.0;
    const double x = 2.0 * cutoffHz / gridRate * t;
    const double sinc = x == 0.0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
    const double r = t / halfWidth;
    return sinc * besselI0(kaiserBeta * std::sqrt(1.0 - r * r));
}

#if !SORVANE_X86
float dotPlain(const float* a, const float* b, int n) noexcept
{
    float acc[8] = {};
    for (int i = 0; i < n; i += 8)
        for (int j = 0; j < 8; ++j)
            acc[j] += a[i + j] * b[i + j];
    return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
}
#endif

#if SORVANE_X86
float dotSse(const float* a, const float* b, int n) noexcept
{
    __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps();
    for (int i = 0; i < n; i += 8)
    {
        s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
        s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_loadu_ps(a + i + 4), _mm_loadu_ps(b + i + 4)));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, _mm_add_ps(s0, s1));
    return (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
}

__attribute__((target("avx2,fma"))) float dotAvx(const float* a, const float* b, int n) noexcept
{
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
    for (int i = 0; i < n; i += 16)
    {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
    }
    const __m256 s = _mm256_add_ps(s0, s1);
    const __m128 q = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
    float lanes[4];
    _mm_storeu_ps(lanes, q);
    return (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
}
#endif

// Phase p's tap k weighs the input sample p + stepIn x (taps/2 - 1 - k) grid steps before the
// output's position. Every phase sums to one.
std::vector<float> designBank(int stepIn, int taps)
{
    std::vector<float> bank((size_t) (stepIn * taps), 0.0f);
    std::vector<double> phaseTaps((size_t) taps);
    for (int p = 0; p < stepIn; ++p)
    {
        double sum = 0.0;
        for (int k = 0; k < taps; ++k)
        {
            phaseTaps[(size_t) k] = prototype(p + (double) stepIn * (taps / 2 - 1 - k));
            sum += phaseTaps[(size_t) k];
        }
        for (int k = 0; k < taps; ++k)
            bank[(size_t) (p * taps + k)] = (float) (phaseTaps[(size_t) k] / sum);
    }
    return bank;
}

const std::vector<float>& upBank()
{
    static const std::vector<float> bank = designBank(PolyphaseResampler::lowRateSteps, upTaps);
    return bank;
}

const std::vector<float>& downBank()
{
    static const std::vector<float> bank = designBank(PolyphaseResampler::highRateSteps, downTaps);
    return bank;
}

using DotFunction = float (*)(const float*, const float*, int) noexcept;

DotFunction bestDot()
{
#if SORVANE_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return dotAvx;
    return dotSse;
#else
    return dotPlain;
#endif
}
} // namespace

void PolyphaseResampler::configure(Direction direction, int channels, int maxInputPerCall, int extraDelaySteps)
{
    const bool up = direction == Direction::up;
    stepIn = up ? lowRateSteps : highRateSteps;
    stepOut = up ? highRateSteps : lowRateSteps;
    taps = up ? upTaps : downTaps;
    delay = stepIn * (taps / 2) + std::clamp(extraDelaySteps, 0, 2 * stepIn - 1);
    numChannels = std::max(1, channels);
    capacity = taps + std::max(1, maxInputPerCall) + 2;

    coefficients = (up ? upBank() : downBank()).data();

    buffers.assign((size_t) numChannels, std::vector<float>((size_t) capacity, 0.0f));
    dot = bestDot();
    reset();
}

void PolyphaseResampler::reset() noexcept
{
    // The stream starts after taps + 1 silent samples. The first output sits `delay` grid steps
    // before input sample 0, between input samples b and b + 1; its first tap is taps / 2 - 1 samples
    // before b.
    for (auto& b : buffers)
        std::fill(b.begin(), b.end(), 0.0f);
    const int silence = taps + 1;
    const int b = -((delay + stepIn - 1) / stepIn); // floor(-delay / stepIn)
    filled = silence;
    phase = -delay - stepIn * b;
    readPos = b - (taps / 2 - 1) + silence;
}

int PolyphaseResampler::process(const float* const* in, float* const* out, int channels, int numInput,
                                int maxOutput) noexcept
{
    const int n = std::min(channels, numChannels);
    if (n <= 0 || buffers.empty())
        return 0;
    numInput = std::clamp(numInput, 0, capacity - filled);
    // Channels the caller does not pass hear silence, so that every channel stays in step.
    for (int c = 0; c < numChannels; ++c)
        if (c < n)
            std::memcpy(buffers[(size_t) c].data() + filled, in[c], sizeof(float) * (size_t) numInput);
        else
            std::memset(buffers[(size_t) c].data() + filled, 0, sizeof(float) * (size_t) numInput);
    filled += numInput;

    // Which channels hold exactly what channel 0 holds over every sample an output still reads: a
    // mono signal spread over both channels is converted once.
    bool sameAsFirst[64] = {};
    const size_t pending = sizeof(float) * (size_t) (filled - readPos);
    for (int c = 1; c < n && c < 64; ++c)
        sameAsFirst[c] = std::memcmp(buffers[(size_t) c].data() + readPos, buffers[0].data() + readPos, pending) == 0;

    int p = phase, r = readPos, count = 0;
    for (int c = 0; c < n; ++c)
    {
        if (c > 0 && c < 64 && sameAsFirst[c])
        {
            std::memcpy(out[c], out[0], sizeof(float) * (size_t) count);
            continue;
        }
        const float* buffer = buffers[(size_t) c].data();
        p = phase;
        r = readPos;
        count = 0;
        while (r + taps <= filled && count < maxOutput)
        {
            out[c][count++] = dot(coefficients + p * taps, buffer + r, taps);
            p += stepOut;
            while (p >= stepIn)
            {
                p -= stepIn;
                ++r;
            }
        }
    }
    phase = p;
    readPos = r;

    // Keep only what later outputs read.
    const int keep = filled - readPos;
    for (int c = 0; c < numChannels; ++c)
        std::memmove(buffers[(size_t) c].data(), buffers[(size_t) c].data() + readPos, sizeof(float) * (size_t) keep);
    filled = keep;
    readPos = 0;
    return count;
}
