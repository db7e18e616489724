// Cost of the NAM engine on the common capture shapes, as a fraction of real time at 48 kHz, and
// (when the A1 standard capture ran first in the same run, as it does unfiltered) as a multiple of
// the A1 standard's cost at the same block size and math.
// Targets: an A1 standard WaveNet with fast math at most 0.02 (2 % of one core); with fast math,
// LSTM 1×16 at most 0.13×, LSTM 2×8 at most 0.17× and the three-channel A2 at most 0.45× the A1
// standard's cost.
// Every case runs in each kernel flavour the CPU has; the AVX-512 flavour's rows also give
// `vs_avx2`, their cost as a multiple of the same capture's AVX2 flavour just before in the same run
// (it runs first for each block and math, so a filter to one capture keeps the pair).
#include "BenchSupport.h"
#include "modules/nam/NamConvKernel.h"
#include "modules/nam/NamModelLoader.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

using sorvane::bench::a1;
using sorvane::bench::concat;
using sorvane::bench::withWeights;

nlohmann::json a2(int channels)
{
    const std::vector<int> seven = {1, 3, 7, 17, 41, 101, 239};
    const auto dilations = concat({seven, seven, {1, 13}, seven});
    const auto kernels = concat({std::vector<int>(14, 6), {15, 15}, std::vector<int>(7, 6)});
    nlohmann::json layerArray = {{"input_size", 1},
                                 {"condition_size", 1},
                                 {"channels", channels},
                                 {"bottleneck", channels},
                                 {"kernel_sizes", kernels},
                                 {"dilations", dilations},
                                 {"activation", {{"type", "LeakyReLU"}, {"negative_slope", 0.01}}},
                                 {"gating_mode", "none"},
                                 {"layer1x1", {{"active", true}, {"groups", 1}}},
                                 {"head1x1", {{"active", false}}},
                                 {"head", {{"out_channels", 1}, {"kernel_size", 16}, {"bias", true}}}};
    nlohmann::json capture = {{"version", "0.6.0"}, {"architecture", "WaveNet"}, {"sample_rate", rate}};
    capture["config"] = {{"layers", {layerArray}}, {"head", nullptr}, {"head_scale", 0.01}};
    const auto c = static_cast<size_t>(channels);
    size_t count = c; // rechannel
    for (const int k : kernels)
        count += c * c * static_cast<size_t>(k) + c + c + c * c + c;
    count += c * 16 + 1 + 1;
    return withWeights(capture, count);
}

nlohmann::json lstm(int layers, int hidden)
{
    nlohmann::json capture = {{"version", "0.5.4"}, {"architecture", "LSTM"}, {"sample_rate", rate}};
    capture["config"] = {{"num_layers", layers}, {"input_size", 1}, {"hidden_size", hidden}};
    const auto h = static_cast<size_t>(hidden);
    size_t count = 0;
    for (int n = 0; n < layers; ++n)
        count += 4 * h * ((n == 0 ? 1 : h) + h) + 4 * h + 2 * h;
    return withWeights(capture, count + h + 1);
}

// Each capture's CPU seconds per block and the iterations they were measured over, one entry a run
// of the benchmark function, by (capture, block, fast, kernel flavour).
struct Cost
{
    benchmark::IterationCount iterations;
    double perBlock;
};

using CostKey = std::tuple<std::string, int, int, int>;

std::map<CostKey, std::vector<Cost>>& costs()
{
    static std::map<CostKey, std::vector<Cost>> all;
    return all;
}

// The reference cost is the median over the A1 standard's repetitions: the last one alone would carry
// its own noise from a shared machine into every later capture's ratio. Only the runs of the final
// iteration count are repetitions; the shorter runs before them only find that count, and include
// the warm-up.
double referenceCost(const std::vector<Cost>& costs)
{
    benchmark::IterationCount most = 0;
    for (const auto& c : costs)
        most = std::max(most, c.iterations);
    std::vector<double> values;
    for (const auto& c : costs)
        if (c.iterations == most)
            values.push_back(c.perBlock);
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

void run(benchmark::State& state, const char* shape, const nlohmann::json& capture)
{
    const int block = static_cast<int>(state.range(0));
    // The kernels are picked when the capture loads: the flavour asked for, if the CPU has it.
    const auto flavour = static_cast<halvek::nam::ConvKernelFlavour>(state.range(2));
    if (static_cast<int>(flavour) > static_cast<int>(halvek::nam::bestConvKernelFlavour()))
    {
        state.SkipWithError("this CPU lacks the kernel flavour");
        return;
    }
    halvek::nam::limitConvKernels(flavour);
    halvek::nam::LoadOptions options;
    options.fastMath = state.range(1) != 0;
    options.maxBlockSize = block;
    auto model = halvek::nam::ModelLoader::loadJson(capture, options);
    std::vector<float> in(static_cast<size_t>(block)), out(static_cast<size_t>(block));
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (auto& x : in)
        x = dist(rng);
    const double start = sorvane::bench::threadSeconds();
    for (auto _ : state)
    {
        model->process(in.data(), out.data(), block);
        benchmark::DoNotOptimize(out.data());
    }
    const double perBlock = (sorvane::bench::threadSeconds() - start) / static_cast<double>(state.iterations());
    // Seconds of CPU per second of audio: the share of one core the capture takes.
    state.counters["rt_fraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / rate,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    halvek::nam::limitConvKernels(halvek::nam::bestConvKernelFlavour());
    const int fast = static_cast<int>(state.range(1)), kernel = static_cast<int>(state.range(2));
    costs()[{shape, block, fast, kernel}].push_back({state.iterations(), perBlock});
    const auto ratio = [&](const char* counter, const CostKey& against)
    {
        if (const auto it = costs().find(against); it != costs().end())
            if (const double reference = referenceCost(it->second); reference > 0.0)
                state.counters[counter] = perBlock / reference;
    };
    if (std::string(shape) != "A1_standard")
        ratio("vs_A1_standard", {"A1_standard", block, fast, kernel});
    // What the widest flavour gains on this CPU: the AVX2 flavour of the same capture ran just before.
    if (kernel == 2)
        ratio("vs_avx2", {shape, block, fast, 1});
}

void shapes(benchmark::internal::Benchmark* b)
{
    // Kernel flavours 1, 2, 0: AVX2/FMA, AVX-512, baseline (the widest the CPU has is what runs).
    b->ArgNames({"block", "fast", "kernel"});
    for (const int block : {64, 128})
        for (const int fast : {1, 0})
            for (const int kernel : {1, 2, 0})
                b->Args({block, fast, kernel});
}
} // namespace

#define NAM_SHAPE(name, capture) BENCHMARK_CAPTURE(run, name, #name, capture)->Apply(shapes)

NAM_SHAPE(A1_standard, a1(16, 8, 8, true));
NAM_SHAPE(A1_lite, a1(12, 6, 6, false));
NAM_SHAPE(A1_feather, a1(8, 4, 4, false));
NAM_SHAPE(A1_nano, a1(4, 2, 2, false));
NAM_SHAPE(A2_full, a2(8));
NAM_SHAPE(A2_lite, a2(3));
NAM_SHAPE(LSTM_1x16, lstm(1, 16));
NAM_SHAPE(LSTM_2x8, lstm(2, 8));

BENCHMARK_MAIN();
