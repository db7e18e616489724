// What the open window costs the message thread, as a share of one core (core_pct: CPU seconds per
// second of wall time, in percent; Google Benchmark prints the inverted rate with a unit "s": read
// it as %). One iteration is one tick of the window's 20 Hz timer, the tuner's rate: every timer of
// the window's components is called as often as it would run in those 50 ms (the meters' 30 Hz
// ones once or twice), then what their repaint() calls asked for is painted as JUCE's Linux peer
// paints it: the whole window through the software renderer, clipped to the dirty areas, into an
// image of the window's size. States, in each view (Live, Flow, Rack) at zoom 1 and 2:
//   idle          no sound: the meters tick at silence;
//   tuner_silent  the tuner open, no note;
//   tuner_note    the tuner open on a note that drifts, so that its reading changes every tick.
// Targets: at most 8 % with the tuner open over any view, at most 2 % idle.
//   SORVANE_DATA_ROOT=$(mktemp -d) build/bin/sorvane_bench_EditorPaintBench
#include "BenchSupport.h"
#include "core/SorvaneAudioProcessor.h"
#include "storage/UiPrefs.h"
#include "tests/support/RepaintRecorder.h"
#include "ui/shell/SorvaneAudioProcessorEditor.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double tickMs = 50.0; // the window's timer, which also runs the tuner
constexpr double rate = 48000.0;
constexpr int samplesPerTick = (int) (rate * tickMs / 1000.0);

enum class State
{
    idle,
    tunerSilent,
    tunerNote
};

// A timer of the window with the time it has been owed since it last ran.
struct DueTimer
{
    juce::Timer* timer;
    double owedMs = 0.0;
};

void collectTimers(juce::Component& c, std::vector<DueTimer>& timers)
{
    if (auto* t = dynamic_cast<juce::Timer*>(&c); t != nullptr && t->isTimerRunning())
        timers.push_back({t});
    for (auto* child : c.getChildren())
        collectTimers(*child, timers);
}

// A guitar's open A string, slightly out and drifting by a few cents, as the audio thread hands
// it to the tuner: 50 ms of it per tick, with a continuous phase.
class DriftingNote
{
public:
    void feed(SorvaneAudioProcessor& p)
    {
        for (int i = 0; i < samplesPerTick; ++i)
        {
            const double hz = 110.8 + 0.6 * std::sin(juce::MathConstants<double>::twoPi * 0.5 * time);
            phase += juce::MathConstants<double>::twoPi * hz / rate;
            time += 1.0 / rate;
            block[(size_t) i] = (float) (0.3 * std::sin(phase) + 0.1 * std::sin(2.0 * phase));
        }
        p.pitchDetector.push(block.data(), samplesPerTick);
    }

private:
    std::vector<float> block = std::vector<float>((size_t) samplesPerTick);
    double phase = 0.0, time = 0.0;
};

void paintWindow(benchmark::State& bench, int view, State what, double zoom)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    UiPrefs::instance().eulaAckVersion = 1; // no first-run card over the window
    auto p = std::make_unique<SorvaneAudioProcessor>();
    // As the standalone's device or a host starts it: the engine gets ready, the loading overlay
    // goes. No audio runs afterwards, so the meters read silence.
    p->prepareToPlay(rate, 512);
    std::unique_ptr<SorvaneAudioProcessorEditor> editor(dynamic_cast<SorvaneAudioProcessorEditor*>(p->createEditor()));
    if (editor == nullptr)
    {
        bench.SkipWithError("no editor");
        return;
    }
    // The factory library loads in the background; the window shows it loaded.
    for (int i = 0; i < 500 && !(p->loader.isIdle() && p->engineReady.load()); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    editor->setViewMode(view, false);
    editor->setZoom(false, zoom);
    editor->setVisible(true); // as on the desktop: repaints reach the window
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);

    sorvane::test::RepaintRecorder window(*editor);
    juce::Image frame(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    std::vector<DueTimer> timers;
    collectTimers(*editor, timers);

    DriftingNote note;
    auto tick = [&]
    {
        if (what == State::tunerNote)
            note.feed(*p);
        for (auto& t : timers)
        {
            const int interval = t.timer->getTimerInterval();
            if (interval <= 0 || !t.timer->isTimerRunning())
                continue;
            for (t.owedMs += tickMs; t.owedMs >= (double) interval; t.owedMs -= (double) interval)
                t.timer->timerCallback();
        }
        return window.paintPending(frame);
    };

    if (what != State::idle)
        editor->toggleTuner();
    // The window as it first shows, then two seconds for fades and held readings to settle.
    editor->repaint();
    window.paintPending(frame);
    for (int i = 0; i < 40; ++i)
        tick();

    juce::int64 paints = 0;
    for (auto _ : bench)
    {
        if (tick())
            ++paints;
        benchmark::DoNotOptimize(frame.getPixelAt(0, 0));
    }
    bench.counters["core_pct"] = benchmark::Counter((double) bench.iterations() * tickMs / 1000.0 / 100.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    bench.counters["paints_per_tick"] =
        (double) paints / (double) std::max<benchmark::IterationCount>(1, bench.iterations());

    if (what != State::idle)
        editor->toggleTuner();
    editor.reset();
    p->releaseResources();
    p.reset();
}
} // namespace

int main(int argc, char** argv)
{
    sorvane::bench::usePrivateDataRoot();
    const std::pair<const char*, State> states[] = {
        {"idle", State::idle}, {"tuner_silent", State::tunerSilent}, {"tuner_note", State::tunerNote}};
    const std::pair<const char*, int> views[] = {{"live", SorvaneAudioProcessorEditor::Live},
                                                 {"flow", SorvaneAudioProcessorEditor::Flow},
                                                 {"rack", SorvaneAudioProcessorEditor::Rack}};
    for (const auto& [stateName, what] : states)
        for (const auto& [viewName, view] : views)
            for (const double zoom : {1.0, 2.0})
                benchmark::RegisterBenchmark(
                    (juce::String(stateName) + "/" + viewName + "/zoom" + juce::String((int) zoom)).toRawUTF8(),
                    [view = view, what = what, zoom](benchmark::State& s) { paintWindow(s, view, what, zoom); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
