// Cost of the impulse-response convolution beside JUCE's non-uniformly partitioned one (zero
// latency, FFTW, at the head size that is cheapest for the case), on one channel at 48 kHz, for
// responses of 50 ms, 200 ms, 1 s and 3 s and engine blocks of 32, 128 and 512 samples.
//
// The engines run interleaved, block by block and in turns, in one loop, so that they see the same
// machine:
//   - sorvane: the cut the plug-in chooses for the response and block;
//   - uniform: every partition as long as the block (the plain cut, kept as the yardstick for the
//     busiest block);
//   - juce: juce::dsp::Convolution with NonUniform{head}.
// Counters, in microseconds per call: X_avg (the least, over the rounds of 32768 samples, of a
// round's average) and X_worst (the costliest position in the round, each position at the least it
// took in any round, so that a call that the scheduler interrupted does not count), and the ratios
// sorvane ÷ juce (average) and sorvane ÷ uniform (worst).
// Targets: sorvane_vs_juce ≤ 1 and worst_vs_uniform ≤ 1 in every case.
#include "modules/PartitionedConvolution.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <juce_dsp/juce_dsp.h>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int roundSamples = 32768; // a common multiple of every engine's longest cycle

// A room-like response: noise under an exponential decay, at the energy the plug-in gives it.
std::vector<float> response(int length)
{
    std::mt19937 rng(7);
    std::normal_distribution<float> d(0.0f, 1.0f);
    std::vector<float> h((size_t) length);
    double energy = 0.0;
    for (int i = 0; i < length; ++i)
    {
        h[(size_t) i] = d(rng) * std::exp(-4.0f * (float) i / (float) length);
        energy += (double) h[(size_t) i] * h[(size_t) i];
    }
    for (auto& x : h)
        x *= (float) (0.125 / std::sqrt(energy));
    return h;
}

struct Timing
{
    explicit Timing(int calls) : least((size_t) calls, std::numeric_limits<double>::max()) {}
    std::vector<double> least; // per position in the round, seconds
    double bestRound = std::numeric_limits<double>::max();
    double roundTotal = 0.0;

    template <typename Fn> void time(int position, Fn&& fn)
    {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        least[(size_t) position] = std::min(least[(size_t) position], s);
        roundTotal += s;
    }
    void endRound()
    {
        bestRound = std::min(bestRound, roundTotal / (double) least.size());
        roundTotal = 0.0;
    }
    double averageMicros() const { return bestRound * 1e6; }
    double worstMicros() const { return *std::max_element(least.begin(), least.end()) * 1e6; }
};

class JuceEngine
{
public:
    JuceEngine(const std::vector<float>& h, int block, int headSize)
        : convolution(juce::dsp::Convolution::NonUniform{headSize}), buffer(1, block)
    {
        convolution.prepare({rate, (juce::uint32) block, 1});
        juce::AudioBuffer<float> ir(1, (int) h.size());
        ir.copyFrom(0, 0, h.data(), (int) h.size());
        convolution.loadImpulseResponse(std::move(ir), rate, juce::dsp::Convolution::Stereo::no,
                                        juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
        // The response is installed from a background thread and faded in over some blocks.
        while (convolution.getCurrentIRSize() != (int) h.size())
        {
            process(buffer.getWritePointer(0));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int i = 0; i < (int) rate / block; ++i)
            process(buffer.getWritePointer(0));
    }

    void process(float* samples)
    {
        float* channels[1] = {samples};
        juce::dsp::AudioBlock<float> block(channels, 1, (size_t) buffer.getNumSamples());
        convolution.process(juce::dsp::ProcessContextReplacing<float>(block));
    }

private:
    juce::dsp::Convolution convolution;
    juce::AudioBuffer<float> buffer;
};

std::vector<float> input(int n)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> x((size_t) n);
    for (auto& v : x)
        v = d(rng);
    return x;
}

// JUCE's cheapest head size for the case, from a short run of each (powers of two from the block,
// at least 64 as JUCE requires, up to the response's length).
int bestJuceHead(const std::vector<float>& h, int block)
{
    const auto x = input(roundSamples);
    std::vector<float> work((size_t) block);
    int best = 0;
    double bestTime = std::numeric_limits<double>::max();
    for (int head = std::max(64, block); head < (int) h.size() && head <= 16384; head *= 2)
    {
        JuceEngine engine(h, block, head);
        Timing timing(roundSamples / block);
        for (int r = 0; r < 3; ++r)
        {
            for (int i = 0; i < roundSamples / block; ++i)
            {
                std::copy(x.begin() + i * block, x.begin() + (i + 1) * block, work.begin());
                timing.time(i, [&] { engine.process(work.data()); });
            }
            timing.endRound();
        }
        if (timing.averageMicros() < bestTime)
        {
            bestTime = timing.averageMicros();
            best = head;
        }
    }
    return best == 0 ? std::max(64, block) : best;
}

void compare(benchmark::State& state)
{
    const int milliseconds = (int) state.range(0);
    const int block = (int) state.range(1);
    const auto h = response((int) (rate * milliseconds / 1000.0));

    halvek::PartitionedConvolution sorvane, uniform;
    sorvane.prepare(h.data(), (int) h.size(), block, 1);
    halvek::PartitionedConvolution::Layout plain;
    plain.headPartitions = ((int) h.size() + block - 1) / block;
    uniform.prepareWithLayout(h.data(), (int) h.size(), block, 1, plain);
    const int head = bestJuceHead(h, block);
    JuceEngine juce(h, block, head);

    const int calls = roundSamples / block;
    const auto x = input(roundSamples);
    std::vector<float> a((size_t) block), b((size_t) block), c((size_t) block);
    Timing ts(calls), tu(calls), tj(calls);
    for (auto _ : state)
    {
        for (int i = 0; i < calls; ++i)
        {
            const auto from = x.begin() + i * block;
            std::copy(from, from + block, a.begin());
            std::copy(from, from + block, b.begin());
            std::copy(from, from + block, c.begin());
            float* pa[1] = {a.data()};
            float* pb[1] = {b.data()};
            // Each takes its turn at running first, after the others have had the caches.
            for (int turn = 0; turn < 3; ++turn)
                switch ((i + turn) % 3)
                {
                case 0:
                    ts.time(i, [&] { sorvane.process(pa, 1, block); });
                    break;
                case 1:
                    tu.time(i, [&] { uniform.process(pb, 1, block); });
                    break;
                default:
                    tj.time(i, [&] { juce.process(c.data()); });
                    break;
                }
            benchmark::DoNotOptimize(a.data());
            benchmark::DoNotOptimize(b.data());
            benchmark::DoNotOptimize(c.data());
        }
        ts.endRound();
        tu.endRound();
        tj.endRound();
    }
    state.counters["sorvane_avg"] = ts.averageMicros();
    state.counters["sorvane_worst"] = ts.worstMicros();
    state.counters["uniform_avg"] = tu.averageMicros();
    state.counters["uniform_worst"] = tu.worstMicros();
    state.counters["juce_avg"] = tj.averageMicros();
    state.counters["juce_worst"] = tj.worstMicros();
    state.counters["juce_head"] = head;
    state.counters["longest_part"] = sorvane.getLongestPartition();
    state.counters["sorvane_vs_juce"] = ts.averageMicros() / tj.averageMicros();
    state.counters["worst_vs_uniform"] = ts.worstMicros() / tu.worstMicros();
}

BENCHMARK(compare)
    ->ArgNames({"ms", "block"})
    ->ArgsProduct({{50, 200, 1000, 3000}, {32, 128, 512}})
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
