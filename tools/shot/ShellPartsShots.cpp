// The top strip's parts, the metronome pop-over and the tuner, each drawn as the editor places it.
//   topbar     [--side b] [--view 0|1|2] [--bpm N] [--host] [--metronome-on]
//   metronome  [--running] [--host]
//   tuner      [--hz F] (default 110; 0 shows no pitch)

#include "KitSheet.h"
#include "ShotRegistry.h"
#include "core/SorvaneAudioProcessor.h"
#include "ui/shell/AbToggle.h"
#include "ui/shell/MetronomePanel.h"
#include "ui/shell/TopBar.h"
#include "ui/shell/TunerBpmChip.h"
#include "ui/shell/TunerPanel.h"
#include "ui/shell/ViewModeToggle.h"

#include <cmath>
#include <iostream>

namespace
{
using sorvane::shot::ShotContext;

// The right part of the top strip as the editor lays it out, over the window's colour.
class TopStrip : public sorvane::shot::KitBackdrop
{
public:
    TopStrip(ShotContext& context, int height)
    {
        for (auto* c : std::initializer_list<juce::Component*>{&bar, &ab, &chip, &view})
            addAndMakeVisible(c);
        bar.setBounds(0, 0, 1066, 50);
        view.setBounds(823, 11, 102, 28);
        chip.setBounds(745, 7, 70, 36);
        ab.setBounds(709, 9, 30, 32);

        const bool host = context.hasFlag("--host");
        ab.setSide(context.option("--side") == "b" ? 1 : 0);
        view.setMode(context.option("--view", "2").getIntValue());
        chip.setBpm(context.option("--bpm", "120").getDoubleValue(), !host);
        chip.setMetronomeOn(context.hasFlag("--metronome-on") || context.hasFlag("--running"));
        setSize(1066, height);
    }

    halvek::TopBar bar;
    halvek::AbToggle ab;
    halvek::TunerBpmChip chip;
    halvek::ViewModeToggle view;
};

class MetronomeScene : public TopStrip
{
public:
    explicit MetronomeScene(ShotContext& context) : TopStrip(context, 190)
    {
        auto& p = context.processor();
        const bool running = context.hasFlag("--running");
        panel.setState(running, p.manualBeatsPerBar.load(), p.manualBeatUnit.load(), !context.hasFlag("--host"),
                       p.metronomeVolume.load());
        addChildComponent(panel);
        // Under the chip: right edge 815, bottom 43.
        panel.setBounds(643, 47, 172, 128);
        panel.setVisible(true);
    }

    halvek::MetronomePanel panel;
};

// The tuner over a stand-in window, fed by the processor's own pitch detector with a sine.
class TunerScene : public sorvane::shot::KitBackdrop
{
public:
    explicit TunerScene(ShotContext& context) : KitBackdrop(juce::Colour(0xff14161a), "Sorvane")
    {
        setSize(1066, 600);
        addAndMakeVisible(tuner);
        tuner.setBounds(getLocalBounds());

        const double hz = context.option("--hz", "110").getDoubleValue();
        if (hz <= 0.0)
            return;
        auto& detector = context.processor().pitchDetector;
        constexpr double rate = 48000.0;
        std::vector<float> sine(4096);
        double phase = 0.0;
        float found = 0.0f;
        for (int block = 0; block < 12; ++block)
        {
            for (auto& s : sine)
            {
                s = 0.5f * (float) std::sin(phase);
                phase += juce::MathConstants<double>::twoPi * hz / rate;
            }
            detector.push(sine.data(), (int) sine.size());
            float estimate = 0.0f;
            const bool ok = detector.detect(estimate, rate);
            if (ok)
                found = estimate;
            tuner.setPitch(ok, estimate);
        }
        if (found <= 0.0f)
            std::cerr << "the pitch detector found no pitch in " << hz << " Hz\n";
    }

    halvek::TunerPanel tuner;
};

const sorvane::shot::RegisterPanel topbar{"topbar", "the top strip: A/B, tempo chip and view switch on the top bar",
                                          [](ShotContext& c) { return std::make_unique<TopStrip>(c, 50); }};
const sorvane::shot::RegisterPanel metronome{"metronome", "the metronome pop-over open under the tempo chip",
                                             [](ShotContext& c) { return std::make_unique<MetronomeScene>(c); }};
const sorvane::shot::RegisterPanel tuner{"tuner", "the tuner over the window, fed a sine (--hz, default 110)",
                                         [](ShotContext& c) { return std::make_unique<TunerScene>(c); }};
} // namespace
