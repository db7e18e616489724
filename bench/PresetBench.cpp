// What a realistic preset costs through processBlock at 48 kHz with 128-sample blocks, as a share of
// one core (core_pct: CPU seconds per second of audio, in percent): gate -> NAM A1 standard capture
// -> 200 ms impulse response -> Simple Delay -> Hall Reverb -> EQ, and each of those gears (and Tape
// Delay and Chorus) alone in slot 0, all at their default settings, beside the empty chain; and each
// case after the capture alone as vs_nam, a multiple of the capture's cost in the same run. Targets:
// the preset at most 3.5 % and at most 1.5× the capture alone (the capture's engine runs at about
// 0.44× NAM core's time, so that is about 0.67× NAM core's A1 alone). (Google Benchmark prints the
// inverted rate with a unit "s": read it as %.)
//   SORVANE_DATA_ROOT=$(mktemp -d) build/bin/sorvane_bench_PresetBench
#include "BenchSupport.h"
#include "core/SorvaneAudioProcessor.h"
#include "modules/BuiltinModuleList.h"
#include "modules/IrModule.h"
#include "modules/NamModule.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 128;

struct GearFiles
{
    juce::File capture;
    juce::File response;
};

// A 200 ms cabinet-like response: a spike, then seeded noise decaying by 60 dB over its length.
void writeResponse(const juce::File& file)
{
    const int length = (int) (0.2 * rate);
    juce::AudioBuffer<float> ir(1, length);
    juce::Random random(17);
    for (int i = 0; i < length; ++i)
        ir.setSample(0, i, (i == 0 ? 1.0f : 0.0f)
                               + 0.3f * (random.nextFloat() - 0.5f) * std::pow(0.001f, (float) i / (float) length));
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), rate, 1, 32, {}, 0));
    writer->writeFromAudioSampleBuffer(ir, 0, length);
}

const GearFiles& gearFiles()
{
    static const GearFiles files = []
    {
        const auto folder = juce::File::createTempFile("sorvane-preset-bench");
        folder.createDirectory();
        GearFiles f { folder.getChildFile("a1_standard.nam"), folder.getChildFile("room_200ms.wav") };
        f.capture.replaceWithText(sorvane::bench::a1(16, 8, 8, true).dump());
        writeResponse(f.response);
        return f;
    }();
    return files;
}

std::unique_ptr<EffectModule> makeGear(const juce::String& name)
{
    if (name == "nam")
        return std::make_unique<halvek::NamModule>("nam:a1_standard", "A1 standard", gearFiles().capture);
    if (name == "ir")
        return std::make_unique<halvek::IrModule>("ir:room_200ms", "Room 200 ms", gearFiles().response);
    return createBuiltinModule("builtin." + name);
}

// A modest EQ: a low cut-ish shelf, a mid scoop and a presence lift.
void shapeEq(EqBankStore& store)
{
    const float freqs[3] = { 100.0f, 800.0f, 3000.0f };
    const float gains[3] = { -2.0f, -3.0f, 2.5f };
    for (size_t b = 0; b < 3; ++b)
    {
        store.bands[b].freq = freqs[b];
        store.bands[b].gainDb = gains[b];
        store.bands[b].on = true;
        store.bands[b].used = true;
    }
    ++store.version;
}

// A sustained note with some brightness, well above the gate's threshold: one second of it,
// computed once so that the clock measures the chain and not the test signal.
const std::vector<float>& inputSignal()
{
    static const std::vector<float> signal = []
    {
        std::vector<float> x((size_t) rate);
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double phase = juce::MathConstants<double>::twoPi * 110.0 * (double) i / rate;
            x[i] = (float) (0.2 * std::sin(phase) + 0.05 * std::sin(7.3 * phase));
        }
        return x;
    }();
    return signal;
}

void fillInput(juce::AudioBuffer<float>& buffer, size_t& position)
{
    const auto& x = inputSignal();
    if (position + block > x.size())
        position = 0;
    buffer.copyFrom(0, 0, x.data() + position, block);
    position += block;
}

void runChain(benchmark::State& state, std::vector<juce::String> gearNames)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    auto p = std::make_unique<SorvaneAudioProcessor>();
    p->prepareToPlay(rate, block);
    for (int i = 0; i < 500 && ! p->engineReady.load(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);

    std::vector<std::unique_ptr<EffectModule>> gear;
    for (int slot = 0; slot < (int) gearNames.size(); ++slot)
    {
        auto m = makeGear(gearNames[(size_t) slot]);
        if (m == nullptr)
        {
            state.SkipWithError("unknown gear");
            return;
        }
        m->prepare(block, rate);
        if (gearNames[(size_t) slot] == "eq")
            shapeEq(p->eqStores[(size_t) slot]);
        p->bindEqStore(slot, m.get());
        gear.push_back(std::move(m));
    }
    p->stopParamModelThread();
    p->slotChain.setActiveCount(juce::jmax(1, (int) gear.size()));
    for (int slot = 0; slot < SlotChain::numSlots; ++slot)
        p->slotChain.getSlot(slot).setModule(slot < (int) gear.size() ? gear[(size_t) slot].get() : nullptr);

    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    size_t position = 0;
    auto playSeconds = [&](double seconds)
    {
        for (int done = 0; done < (int) (seconds * rate); done += block)
        {
            fillInput(buffer, position);
            p->processBlock(buffer, midi);
        }
    };
    // A response loaded in the background is installed while blocks play; then the restart fade and
    // any crossfade pass before the clock starts.
    for (const auto& m : gear)
        if (auto* ir = dynamic_cast<halvek::IrModule*>(m.get()))
            for (int i = 0; i < 500 && ir->getCurrentIrSize() <= 1; ++i)
            {
                playSeconds(0.01);
                juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
            }
    playSeconds(1.0);
    if (! gear.empty() && buffer.getMagnitude(1, 0, block) == 0.0f)
    {
        state.SkipWithError("the chain did not play");
        return;
    }

    const double start = sorvane::bench::threadSeconds();
    for (auto _ : state)
    {
        fillInput(buffer, position);
        p->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(1));
    }
    const double perBlock = (sorvane::bench::threadSeconds() - start) / (double) state.iterations();
    state.counters["core_pct"] = benchmark::Counter((double) state.iterations() * block / rate / 100.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Every case after the capture alone, as a multiple of it (the last run of the capture in this
    // program, which runs first).
    static double captureAlone = 0.0;
    if (gearNames == std::vector<juce::String> { "nam" })
        captureAlone = perBlock;
    else if (captureAlone > 0.0)
        state.counters["vs_nam"] = perBlock / captureAlone;

    for (int slot = 0; slot < SlotChain::numSlots; ++slot)
        p->slotChain.getSlot(slot).setModule(nullptr);
    p.reset();
}
} // namespace

BENCHMARK_CAPTURE(runChain, nam, std::vector<juce::String> { "nam" });
BENCHMARK_CAPTURE(runChain, preset, std::vector<juce::String> { "gate", "nam", "ir", "delay", "reverb.hall", "eq" });
BENCHMARK_CAPTURE(runChain, empty_chain, std::vector<juce::String> {});
BENCHMARK_CAPTURE(runChain, ir, std::vector<juce::String> { "ir" });
BENCHMARK_CAPTURE(runChain, hall_reverb, std::vector<juce::String> { "reverb.hall" });
BENCHMARK_CAPTURE(runChain, simple_delay, std::vector<juce::String> { "delay" });
BENCHMARK_CAPTURE(runChain, tape_delay, std::vector<juce::String> { "delay.tape" });
BENCHMARK_CAPTURE(runChain, chorus, std::vector<juce::String> { "chorus" });
BENCHMARK_CAPTURE(runChain, gate, std::vector<juce::String> { "gate" });
BENCHMARK_CAPTURE(runChain, eq, std::vector<juce::String> { "eq" });

int main(int argc, char** argv)
{
    return sorvane::bench::runWithPrivateDataRoot(argc, argv);
}
