// processBlock cost with an empty chain, with eight gain modules and with a NAM A1 standard capture,
// at a native rate (48 kHz, 128) and through the resampler (44.1 kHz, 512). core_pct is the share of
// one core (CPU seconds per second of audio, in percent; Google Benchmark prints the inverted rate
// with a unit "s": read it as %). vs_nam_A1 puts a resampled case beside the capture alone at 48 kHz,
// measured earlier in the same run (median of its repetitions).
// Targets: the empty chain resampled at 44.1 kHz / 512 at most 1 % of one core and at most 0.4x the
// capture's cost. Run with a private data root, pinned, with repetitions:
//   SORVANE_DATA_ROOT=$(mktemp -d) taskset -c 2 build/bin/sorvane_bench_ProcessBlockBench \
//       --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "BenchSupport.h"
#include "core/SorvaneAudioProcessor.h"
#include "modules/NamModule.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace
{
class BenchGain : public EffectModule
{
public:
    void prepare(int, double) override {}
    void process(float** channels, int numChannels, int numSamples) override
    {
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::multiply(channels[c], 0.99f, numSamples);
    }
    void releaseResources() override {}
    juce::StringArray getParameterNames() const override { return {}; }
    int getNumParameters() const override { return 0; }
    void setParameter(int, float) override {}
    float getParameter(int) const override { return 0.0f; }
    juce::String getName() const override { return "Gain"; }
    juce::String getModuleId() const override { return "bench.gain"; }
    int getModuleType() const override { return -1; }
    void rebuildModelParameters() override {}
    const halvek::ZolxFile* getManifest() const override { return nullptr; }
    bool hasDisplayMapping() const override { return false; }
    void setParameterById(const juce::String&, float) override {}
    void warmUp(int) override {}
    void setQualityMode(int) override {}
    bool hasParamModel() const override { return false; }
    int getLoadStatus() const override { return 0; }
    double getLoadedSampleRate() const override { return 48000.0; }
    bool isReady() const override { return true; }
    void updateParamModel() override {}
    juce::StringArray getParameterIds() const override { return {}; }
};

const juce::File& captureFile()
{
    static const juce::File file = []
    {
        auto f = juce::File::createTempFile("sorvane-processblock-a1.nam");
        f.replaceWithText(sorvane::bench::a1(16, 8, 8, true).dump());
        return f;
    }();
    return file;
}

// CPU seconds per second of audio of the capture alone at 48 kHz, one entry per repetition.
std::vector<double>& namCosts()
{
    static std::vector<double> costs;
    return costs;
}

enum class Gear
{
    none,
    gains,
    nam
};

void runProcessBlock(benchmark::State& state, double rate, int block, Gear gear)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    std::vector<BenchGain> gains(gear == Gear::gains ? 8 : 0);
    std::unique_ptr<halvek::NamModule> nam;
    auto p = std::make_unique<SorvaneAudioProcessor>();
    p->qualityMode = (int) halvek::QualityMode::Pro;
    p->prepareToPlay(rate, block);
    for (int i = 0; i < 200 && !p->engineReady.load(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    p->stopParamModelThread();
    if (gear == Gear::nam)
    {
        nam = std::make_unique<halvek::NamModule>("nam:a1_standard", "A1 standard", captureFile());
        nam->prepare(p->preparationBlockSize(), p->engineSampleRate);
    }
    const int numModules = gear == Gear::gains ? 8 : gear == Gear::nam ? 1 : 0;
    p->slotChain.setActiveCount(juce::jmax(1, numModules));
    for (int i = 0; i < SlotChain::numSlots; ++i)
    {
        EffectModule* m = nullptr;
        if (gear == Gear::gains && i < 8)
            m = &gains[(size_t) i];
        else if (gear == Gear::nam && i == 0)
            m = nam.get();
        p->slotChain.getSlot(i).setModule(m);
    }

    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    double phase = 0.0;
    const auto play = [&]
    {
        for (int i = 0; i < block; ++i)
        {
            buffer.setSample(0, i, (float) (0.3 * std::sin(phase)));
            phase += 0.0157;
        }
        p->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    };
    // Past the restart mute and fade.
    for (int done = 0; done < (int) (0.3 * rate); done += block)
        play();

    const double start = sorvane::bench::threadSeconds();
    for (auto _ : state)
        play();
    const double audioSeconds = (double) state.iterations() * block / rate;
    const double cost = (sorvane::bench::threadSeconds() - start) / audioSeconds;
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["realtime_x"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["core_pct"] =
        benchmark::Counter(audioSeconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (gear == Gear::nam && rate == 48000.0)
        namCosts().push_back(cost);
    else if (!namCosts().empty())
    {
        auto costs = namCosts();
        std::sort(costs.begin(), costs.end());
        const size_t n = costs.size();
        const double median = n % 2 == 1 ? costs[n / 2] : 0.5 * (costs[n / 2 - 1] + costs[n / 2]);
        state.counters["vs_nam_A1"] = cost / median;
    }

    for (int i = 0; i < SlotChain::numSlots; ++i)
        p->slotChain.getSlot(i).setModule(nullptr);
    p.reset();
}
} // namespace

// The capture first: the resampled cases compare themselves with it.
BENCHMARK_CAPTURE(runProcessBlock, nam_a1_standard_48k_128, 48000.0, 128, Gear::nam);
BENCHMARK_CAPTURE(runProcessBlock, empty_48k_128, 48000.0, 128, Gear::none);
BENCHMARK_CAPTURE(runProcessBlock, eight_gains_48k_128, 48000.0, 128, Gear::gains);
BENCHMARK_CAPTURE(runProcessBlock, empty_44k1_512_resampled, 44100.0, 512, Gear::none);
BENCHMARK_CAPTURE(runProcessBlock, eight_gains_44k1_512_resampled, 44100.0, 512, Gear::gains);
BENCHMARK_CAPTURE(runProcessBlock, nam_a1_standard_44k1_512_resampled, 44100.0, 512, Gear::nam);

int main(int argc, char** argv)
{
    return sorvane::bench::runWithPrivateDataRoot(argc, argv);
}
