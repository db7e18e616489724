#pragma once

// What several benchmark programs share: a private data root, and generated NAM captures of the
// common shapes (seeded random weights, so every run measures the same model).
#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

namespace sorvane::bench
{
// CPU seconds this thread has used: a benchmark's share of one core, whatever else the machine runs.
inline double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

// Never touch the user's real folders from a benchmark run.
inline void usePrivateDataRoot()
{
    if (std::getenv("SORVANE_DATA_ROOT") != nullptr)
        return;
    const auto root = juce::File::createTempFile("sorvane-bench");
    root.createDirectory();
    setenv("SORVANE_DATA_ROOT", root.getFullPathName().toRawUTF8(), 1);
    setenv("HOME", root.getFullPathName().toRawUTF8(), 1);
}

// The main of a benchmark program that builds a processor or reads the data folders.
inline int runWithPrivateDataRoot(int argc, char** argv)
{
    usePrivateDataRoot();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

inline std::vector<int> concat(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Seeded random weights, small enough that the activations stay in their working range.
inline nlohmann::json withWeights(nlohmann::json capture, size_t count)
{
    std::mt19937 rng(1234);
    std::normal_distribution<float> dist(0.0f, 0.15f);
    std::vector<float> weights(count);
    for (auto& w : weights)
        w = dist(rng);
    capture["weights"] = weights;
    return capture;
}

inline nlohmann::json legacyArray(int in, int channels, int head, bool headBias, const std::vector<int>& dilations)
{
    return {{"input_size", in},     {"condition_size", 1}, {"head_size", head},
            {"channels", channels}, {"kernel_size", 3},    {"dilations", dilations},
            {"activation", "Tanh"}, {"gated", false},      {"head_bias", headBias}};
}

inline size_t legacyCount(int in, int channels, int head, bool headBias, size_t layers)
{
    const auto c = static_cast<size_t>(channels);
    return static_cast<size_t>(in) * c + layers * (c * c * 3 + c + c + c * c + c) + c * static_cast<size_t>(head) +
           (headBias ? static_cast<size_t>(head) : 0);
}

// An A1 WaveNet capture at 48 kHz: `a1(16, 8, 8, true)` is the standard shape.
inline nlohmann::json a1(int c1, int h1, int c2, bool standard)
{
    const std::vector<int> full = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
    const auto d1 = standard ? full : std::vector<int>{1, 2, 4, 8, 16, 32, 64};
    const auto d2 = standard ? full : concat({{128, 256, 512}, full});
    nlohmann::json capture = {{"version", "0.5.4"}, {"architecture", "WaveNet"}, {"sample_rate", 48000.0}};
    capture["config"] = {{"layers", {legacyArray(1, c1, h1, false, d1), legacyArray(c1, c2, 1, true, d2)}},
                         {"head", nullptr},
                         {"head_scale", 0.02}};
    return withWeights(capture, legacyCount(1, c1, h1, false, d1.size()) + legacyCount(c1, c2, 1, true, d2.size()) + 1);
}
} // namespace sorvane::bench
