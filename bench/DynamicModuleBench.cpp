// Cost of one neural gear block on the audio thread: process() of a package gear made by the
// registry and prepared at the engine rate, like a slot's module.
//   sorvane_bench_DynamicModuleBench [--benchmark_filter=...]
// Uses its own temporary data root with generated fixture packages; never the user's folders.
#include "gearpack/DynamicModule.h"
#include "gearpack/OrtApi.h"
#include "gearpack/ZolxModuleRegistry.h"
#include "storage/Folders.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
bool installFixturePackages()
{
    static const bool installed = [] {
        auto root = juce::File::createTempFile("sorvane-bench-gear");
        root.createDirectory();
        // Before anything asks for a folder: the folder layer reads this once.
        setenv("SORVANE_DATA_ROOT", root.getChildFile("data").getFullPathName().toRawUTF8(), 1);

        const auto generated = root.getChildFile("generated");
        juce::ChildProcess proc;
        const auto script = juce::File(SORVANE_TEST_FIXTURES_DIR).getChildFile("make_gear_packages.py");
        const juce::StringArray command { "/usr/bin/python3", script.getFullPathName(), generated.getFullPathName() };
        if (!proc.start(command))
            return false;
        proc.waitForProcessToFinish(120000);

        const auto models = halvek::folders::systemModelsFolder();
        models.createDirectory();
        for (const auto* name : { "multirate.zolx", "amp.zolx" })
            if (!generated.getChildFile("packages").getChildFile(name).copyDirectoryTo(models.getChildFile(name)))
                return false;

        halvek::ort::initialiseApi();
        halvek::ZolxModuleRegistry::getInstance().scanAllPackages();
        return true;
    }();
    return installed;
}

// args: sample rate, block size, 0 = audio-only booster (models for 48 and 96 kHz), 1 = stateful amp
// with two state tensors and conditioning from its param model.
void processBlock(benchmark::State& state)
{
    if (!installFixturePackages())
    {
        state.SkipWithError("fixture packages could not be generated");
        return;
    }
    const double rate = (double) state.range(0);
    const int block = (int) state.range(1);
    auto module = halvek::ZolxModuleRegistry::getInstance().createModule(state.range(2) != 0 ? "test.amp"
                                                                                               : "test.multirate");
    if (module == nullptr)
    {
        state.SkipWithError("no module");
        return;
    }
    module->prepare(block, rate);
    module->updateParamModel();
    if (!module->isReady())
    {
        state.SkipWithError("module not ready");
        return;
    }

    std::vector<float> buffer((size_t) block);
    float* channels[] = { buffer.data() };
    juce::Random random(1);
    for (auto _ : state)
    {
        state.PauseTiming();
        for (auto& s : buffer)
            s = random.nextFloat() * 0.5f - 0.25f;
        state.ResumeTiming();
        module->process(channels, 1, block);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
    // The real-time budget of one block, to read the measured time against.
    state.counters["budget_us"] = 1.0e6 * block / rate;
}
} // namespace

BENCHMARK(processBlock)
    ->ArgNames({ "rate", "block", "amp" })
    ->Args({ 48000, 128, 0 })
    ->Args({ 96000, 256, 0 })
    ->Args({ 48000, 128, 1 })
    ->Args({ 96000, 256, 1 })
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
