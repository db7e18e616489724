// processBlock cost with an empty chain and with eight gain modules, at a native rate (48 kHz, 128)
// and through the resampler (44.1 kHz, 512). Run with a private data root:
//   SORVANE_DATA_ROOT=$(mktemp -d) build/bin/sorvane_bench_ProcessBlockBench

#include "BenchSupport.h"
#include "core/SorvaneAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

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

void runProcessBlock(benchmark::State& state, double rate, int block, int numModules)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    std::vector<BenchGain> modules((size_t) numModules);
    auto p = std::make_unique<SorvaneAudioProcessor>();
    p->qualityMode = (int) halvek::QualityMode::Pro;
    p->prepareToPlay(rate, block);
    for (int i = 0; i < 200 && !p->engineReady.load(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    p->slotChain.setActiveCount(juce::jmax(1, numModules));
    for (int i = 0; i < numModules; ++i)
        p->slotChain.getSlot(i).setModule(&modules[(size_t) i]);
    p->stopParamModelThread();

    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    double phase = 0.0;
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
        {
            buffer.setSample(0, i, (float) (0.3 * std::sin(phase)));
            phase += 0.0157;
        }
        p->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["realtime_x"] = benchmark::Counter(
        (double) state.iterations() * block / rate, benchmark::Counter::kIsRate);

    for (int i = 0; i < numModules; ++i)
        p->slotChain.getSlot(i).setModule(nullptr);
    p.reset();
}
} // namespace

BENCHMARK_CAPTURE(runProcessBlock, empty_48k_128, 48000.0, 128, 0);
BENCHMARK_CAPTURE(runProcessBlock, eight_gains_48k_128, 48000.0, 128, 8);
BENCHMARK_CAPTURE(runProcessBlock, empty_44k1_512_resampled, 44100.0, 512, 0);
BENCHMARK_CAPTURE(runProcessBlock, eight_gains_44k1_512_resampled, 44100.0, 512, 8);

int main(int argc, char** argv)
{
    return sorvane::bench::runWithPrivateDataRoot(argc, argv);
}
