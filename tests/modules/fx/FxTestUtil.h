/*
 * Runs effect modules over whole signals in place and measures the result. A test builds its input
 * with noise or Stereo, sets knobs through setPlain, hands the buffers over in blocks, then checks
 * them with argMaxAbs, rms or its own reference.
 */
#pragma once

#include "gearpack/ZolxFile.h"
#include "modules/FxModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace sorvane::test
{
// A stereo signal run through a module in blocks.
struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo(size_t n = 0) : left(n, 0.0f), right(n, 0.0f) {}
    size_t size() const { return left.size(); }
};

inline void runBlocks(EffectModule& m, Stereo& s, int block = 128)
{
    for (size_t start = 0; start < s.size(); start += (size_t) block)
    {
        // The last block is shorter when the size is no multiple of block: 1000 samples in blocks
        // of 128 end with one of 104.
        const int n = (int) std::min((size_t) block, s.size() - start);
        float* chans[] = { s.left.data() + start, s.right.data() + start };
        m.process(chans, 2, n);
    }
}

inline void runMono(EffectModule& m, std::vector<float>& x, int block = 128)
{
    for (size_t start = 0; start < x.size(); start += (size_t) block)
    {
        const int n = (int) std::min((size_t) block, x.size() - start);
        float* chans[] = { x.data() + start };
        m.process(chans, 1, n);
    }
}

// Sets a parameter by its plain value through the module's full id (buttons take choice indices).
inline void setPlain(halvek::FxModule& m, const juce::String& id, float plain)
{
    const auto* manifest = m.getManifest();
    for (const auto& p : manifest->model_parameters)
    {
        if (p.id != id)
            continue;
        float v = plain;
        if (p.type == "knob")
        {
            // Knobs take a normalised position: with min 0, max 100 and skew 0.5, a plain 25
            // becomes 0.25, then 0.25 squared, 0.0625.
            v = p.max == p.min ? 0.0f : (plain - p.min) / (p.max - p.min);
            if (p.skew_factor != 1.0f && v > 0.0f)
                v = std::pow(v, 1.0f / p.skew_factor);
        }
        m.setParameterById(halvek::fullParameterId(*manifest, id), v);
        return;
    }
    ADD_FAILURE() << "no parameter " << id;
}

inline size_t argMaxAbs(const std::vector<float>& x, size_t from, size_t to)
{
    // Ties keep the earliest index, because only a strictly larger magnitude replaces best.
    size_t best = from;
    for (size_t i = from; i < to && i < x.size(); ++i)
        if (std::abs(x[i]) > std::abs(x[best]))
            best = i;
    return best;
}

inline std::vector<float> noise(size_t n, int seed = 1)
{
    juce::Random r(seed);
    std::vector<float> x(n);
    for (auto& v : x)
        v = r.nextFloat() * 2.0f - 1.0f;
    return x;
}

inline double rms(const std::vector<float>& x, size_t from, size_t to)
{
    // The caller keeps from below to, and to within x: an empty range divides 0 by 0.
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt(sum / (double) (to - from));
}
} // namespace sorvane::test
