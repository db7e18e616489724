// Process cost of every built-in effect at the two engine settings it meets most: 48 kHz with
// 128-sample blocks and 96 kHz with 256-sample blocks. Items processed are samples, so the
// items/s figure is directly comparable with the sample rate (1x real time = the rate).
#include "core/EqBankStore.h"
#include "modules/BuiltinModuleList.h"
#include "modules/fx/EqModule.h"

#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

#include <vector>

namespace
{
void processBuiltin(benchmark::State& state, const char* id)
{
    const double rate = (double) state.range(0);
    const int block = (int) state.range(1);
    auto module = createBuiltinModule(id);
    if (module == nullptr)
    {
        state.SkipWithError("unknown module");
        return;
    }
    EqBankStore store;
    if (auto* eq = dynamic_cast<halvek::EqModule*>(module.get()))
    {
        for (size_t b = 0; b < 6; ++b)
        {
            store.bands[b].on = true;
            store.bands[b].gainDb = 3.0f;
        }
        eq->getKernel().bindEqBankStore(&store);
    }
    module->prepare(block, rate);

    std::vector<float> left((size_t) block), right((size_t) block);
    juce::Random random(1);
    float* channels[] = { left.data(), right.data() };
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
            left[(size_t) i] = right[(size_t) i] = random.nextFloat() * 0.5f - 0.25f;
        module->process(channels, 2, block);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
        // Keep the analyser FIFO from filling so the EQ measures its steady state.
        if (store.analyser.fifo.getNumReady() > EqBankStore::Analyser::capacity / 2)
            store.analyser.fifo.reset();
    }
    state.SetItemsProcessed(state.iterations() * block);
}
} // namespace

#define SORVANE_BUILTIN_BENCH(name, id)                                                                     \
    BENCHMARK_CAPTURE(processBuiltin, name, id)->Args({ 48000, 128 })->Args({ 96000, 256 })

SORVANE_BUILTIN_BENCH(delay, "builtin.delay");
SORVANE_BUILTIN_BENCH(chorus, "builtin.chorus");
SORVANE_BUILTIN_BENCH(flanger, "builtin.flanger");
SORVANE_BUILTIN_BENCH(gate, "builtin.gate");
SORVANE_BUILTIN_BENCH(spring_reverb, "builtin.reverb.spring");
SORVANE_BUILTIN_BENCH(hall_reverb, "builtin.reverb.hall");
SORVANE_BUILTIN_BENCH(tape_delay, "builtin.delay.tape");
SORVANE_BUILTIN_BENCH(pingpong_delay, "builtin.delay.pingpong");
SORVANE_BUILTIN_BENCH(phaser, "builtin.phaser");
SORVANE_BUILTIN_BENCH(tremolo, "builtin.tremolo");
SORVANE_BUILTIN_BENCH(vibe, "builtin.vibe");
SORVANE_BUILTIN_BENCH(eq, "builtin.eq");

BENCHMARK_MAIN();
