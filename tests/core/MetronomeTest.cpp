/*
 * Renders the metronome's click through a real processor and checks where clicks fall, which are
 * accented, how they decay and when they are silenced. Most timing tests share one path:
 * preparedProcessor gives a processor at 480-sample blocks, renderClicks calls renderMetronome
 * block by block, and findClicks turns the samples back into positions and accents. That path
 * bypasses processBlock, so tempo, meter and host position are set on the processor's fields
 * beforehand. The last test goes through processBlock instead, to see the click beside metering
 * and tuner mute.
 */
#include "core/SorvaneAudioProcessor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Click
{
    int position;
    bool accent;
};

// Renders `total` samples of click alone in 480-sample blocks; while the host plays, its position
// moves on with every block as a host's would.
std::vector<float> renderClicks(SorvaneAudioProcessor& p, int total)
{
    std::vector<float> out;
    const double rate = p.hostSampleRate.load();
    // A start below 0 stands for no usable host position and is left unchanged for the whole run,
    // so the pre-roll case stays negative throughout.
    const double startPpq = p.hostPpqPosition;
    while ((int) out.size() < total)
    {
        juce::AudioBuffer<float> b(2, 480);
        b.clear();
        p.renderMetronome(b);
        EXPECT_EQ(b.getSample(0, 17), b.getSample(1, 17));
        out.insert(out.end(), b.getReadPointer(0), b.getReadPointer(0) + 480);
        // Worked out from the start and the samples rendered so far, not added up block by block,
        // so rounding does not build up. At 48 kHz and 120 bpm a 480-sample block moves the
        // position by 0.02 quarter notes.
        if (startPpq >= 0.0)
            p.hostPpqPosition = startPpq + (double) out.size() / rate * p.currentBpm.load() / 60.0;
    }
    return out;
}

std::vector<Click> findClicks(const std::vector<float>& out, double rate, float volume)
{
    // A click starts at phase 0; its second sample has the first step of phase and of decay.
    const double decay = std::exp(-1.0 / (0.01 * rate));
    // The value a click's second sample must have. At 48 kHz and volume 0.5 it is about 0.1017 for
    // the 1568 Hz accent and 0.0356 for the 880 Hz beat, far enough apart for a 1e-5 tolerance to
    // tell them.
    const auto second = [&](double hz, double amplitude)
    {
        return (float) std::sin(juce::MathConstants<double>::twoPi * hz / rate) * (float) (amplitude * decay)
             * volume;
    };
    std::vector<Click> clicks;
    for (size_t i = 0; i + 1 < out.size(); ++i)
    {
        // A sine starts at exactly 0, so a click shows as a zero sample with silence before it and
        // sound after it. The look at the previous sample keeps a zero inside a sounding click
        // from counting as a new start.
        if (out[i] != 0.0f || out[i + 1] == 0.0f || (i > 0 && out[i - 1] != 0.0f))
            continue;
        const bool accent = std::abs(out[i + 1] - second(1568.0, 1.0)) < 1e-5f;
        EXPECT_TRUE(accent || std::abs(out[i + 1] - second(880.0, 0.62)) < 1e-5f) << "click at " << i;
        clicks.push_back({ (int) i, accent });
    }
    return clicks;
}

std::unique_ptr<SorvaneAudioProcessor> preparedProcessor(double rate)
{
    auto p = std::make_unique<SorvaneAudioProcessor>();
    p->prepareToPlay(rate, 480);
    return p;
}
} // namespace

TEST(Metronome, ClickTable)
{
    struct Case
    {
        const char* name;
        double bpm;
        int beats, unit;
        bool playing;
        double ppq; // -1: none
        int total;
        std::vector<int> positions;
        std::vector<bool> accents;
    };
    // At 48 kHz and 120 bpm a quarter note lasts 48000 * 60 / 120 = 24000 samples, and the eighths
    // of 6/8 last 12000. A host position inside a beat clicks at once with that beat's accent,
    // then on the next whole beat: from 3.5 the first click is plain, and 4.0, half a beat or
    // 12000 samples later, opens a bar. From 0.99 at 10 bpm the next beat is 0.01 * 288000 = 2880
    // samples away.
    const std::vector<Case> cases = {
        { "free 4/4", 120.0, 4, 4, false, -1.0, 100000, { 0, 24000, 48000, 72000, 96000 }, { 1, 0, 0, 0, 1 } },
        { "free 6/8", 120.0, 6, 8, false, -1.0, 80000, { 0, 12000, 24000, 36000, 48000, 60000, 72000 },
          { 1, 0, 0, 0, 0, 0, 1 } },
        { "host from 3.5", 120.0, 4, 4, true, 3.5, 70000, { 0, 12000, 36000, 60000 }, { 0, 1, 0, 0 } },
        { "pre-roll runs freely", 120.0, 4, 4, true, -0.25, 30000, { 0, 24000 }, { 1, 0 } },
        { "stopped host runs freely", 120.0, 4, 4, false, 3.5, 30000, { 0, 24000 }, { 1, 0 } },
        { "1/4", 120.0, 1, 4, false, -1.0, 50000, { 0, 24000, 48000 }, { 1, 1, 1 } },
        { "90 bpm", 90.0, 4, 4, false, -1.0, 70000, { 0, 32000, 64000 }, { 1, 0, 0 } },
        // A host beyond the free-running tempo range: its beats still fall where its position says.
        { "host at 10 bpm", 10.0, 4, 4, true, 0.99, 10000, { 0, 2880 }, { 1, 0 } },
        { "host at 400 bpm", 400.0, 4, 4, true, 0.5, 20000, { 0, 3600, 10800, 18000 }, { 1, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto p = preparedProcessor(48000.0);
        // Written straight to the fields because setManualBpm limits the tempo to 20 .. 300, which
        // would spoil the 10 and 400 bpm cases.
        p->currentBpm = c.bpm;
        p->metronomeBeatsPerBar = c.beats;
        p->metronomeBeatUnit = c.unit;
        p->hostIsPlaying = c.playing;
        p->hostPpqPosition = c.ppq;
        p->setMetronomeEnabled(true);
        const auto clicks = findClicks(renderClicks(*p, c.total), 48000.0, 0.5f);
        ASSERT_EQ(clicks.size(), c.positions.size());
        for (size_t k = 0; k < clicks.size(); ++k)
        {
            EXPECT_EQ(clicks[k].position, c.positions[k]) << k;
            EXPECT_EQ(clicks[k].accent, c.accents[k]) << k;
        }
    }
}

// A tempo raised well into a slow beat has that beat due at once: one click, and the bar counts on
// from it at the new tempo, with neither beats skipped nor a short beat after it.
TEST(Metronome, ARaisedTempoClicksOnceAndTheBarCountsOn)
{
    auto p = preparedProcessor(48000.0);
    p->currentBpm = 60.0;
    p->setMetronomeEnabled(true);
    auto out = renderClicks(*p, 40320);
    p->currentBpm = 240.0;
    const auto faster = renderClicks(*p, 40320);
    out.insert(out.end(), faster.begin(), faster.end());

    const auto clicks = findClicks(out, 48000.0, 0.5f);
    // At 60 bpm the second beat would come at 48000. The change at 40320 shortens a beat to 12000
    // samples, which have already passed, so a click is due on the spot and the following ones
    // come 12000 apart. The fifth click opens the second bar.
    const std::vector<int> positions { 0, 40320, 52320, 64320, 76320 };
    const std::vector<bool> accents { true, false, false, false, true };
    ASSERT_EQ(clicks.size(), positions.size());
    for (size_t k = 0; k < clicks.size(); ++k)
    {
        EXPECT_EQ(clicks[k].position, positions[k]) << k;
        EXPECT_EQ(clicks[k].accent, accents[k]) << k;
    }
}

TEST(Metronome, ClickLastsThirtyMillisecondsAndDecays)
{
    auto p = preparedProcessor(48000.0);
    p->metronomeVolume = 1.0f;
    p->setMetronomeEnabled(true);
    const auto out = renderClicks(*p, 4800);
    // 30 ms at 48 kHz is 1440 samples, so index 1439 is the last one that may sound.
    EXPECT_NE(out[1439], 0.0f);
    for (size_t i = 1440; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    float early = 0, late = 0;
    for (int i = 0; i < 100; ++i)
    {
        early = std::max(early, std::abs(out[(size_t) i]));
        // Sample 1300 lies about 2.7 time constants of 480 samples in, where the envelope is down
        // to roughly 0.07.
        late = std::max(late, std::abs(out[(size_t) (1300 + i)]));
    }
    EXPECT_GT(early, 0.9f);
    EXPECT_LT(late, 0.1f); // a 10 ms time constant
}

TEST(Metronome, SettersClampAndRestart)
{
    auto p = preparedProcessor(48000.0);
    // Lowered first, so that finding it raised below can be put down to the setter alone. The
    // later exchange(false) calls read the flag and lower it again for the next check.
    p->metronomeRestart = false;

    // Beats are held to 1 .. 16, and a unit of 3 becomes 4, while 8 and 16 are taken as given.
    p->setMetronomeTimeSignature(0, 3);
    EXPECT_EQ(p->manualBeatsPerBar.load(), 1);
    EXPECT_EQ(p->manualBeatUnit.load(), 4);
    EXPECT_TRUE(p->metronomeRestart.exchange(false));
    p->setMetronomeTimeSignature(20, 8);
    EXPECT_EQ(p->manualBeatsPerBar.load(), 16);
    EXPECT_EQ(p->manualBeatUnit.load(), 8);
    p->setMetronomeTimeSignature(7, 16);
    EXPECT_EQ(p->manualBeatUnit.load(), 16);

    auto* bpm = p->apvts.getRawParameterValue("manualBpm");
    p->setManualBpm(400.0);
    EXPECT_FLOAT_EQ(bpm->load(), 300.0f);
    p->setManualBpm(5.0);
    EXPECT_FLOAT_EQ(bpm->load(), 20.0f);
    p->setManualBpm(133.3);
    EXPECT_NEAR(bpm->load(), 133.3f, 0.05f);

    p->metronomeRestart = false;
    p->setMetronomeEnabled(true);
    EXPECT_TRUE(p->metronomeRestart.exchange(false));
    p->setMetronomeEnabled(true);
    EXPECT_FALSE(p->metronomeRestart.load()); // already on: no second restart
    p->setMetronomeEnabled(false);
    p->setMetronomeEnabled(true);
    EXPECT_TRUE(p->metronomeRestart.load());
}

TEST(Metronome, ClickIsNotMeteredAndTunerMuteSilencesIt)
{
    auto p = preparedProcessor(48000.0);
    ASSERT_TRUE(sorvane::test::pumpUntil([&] { return p->engineReady.load(); }));
    p->setMetronomeEnabled(true);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> silent(2, 480);
    silent.clear();
    p->processBlock(silent, midi);
    EXPECT_GT(silent.getMagnitude(0, 0, 480), 0.1f); // the click alone on digital silence
    // The click is audible in the buffer while the meter still reads zero, so it must not be part
    // of what is measured.
    EXPECT_EQ(p->outputLevel.load(), 0.0f);

    p->tunerMute = true;
    // Switching off and on asks for a restart, which makes a click due in the muted blocks.
    // Without it the silence could merely mean that no beat fell within these 9600 samples.
    p->setMetronomeEnabled(false);
    p->setMetronomeEnabled(true);
    for (int k = 0; k < 20; ++k)
    {
        juce::AudioBuffer<float> b(2, 480);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(b.getWritePointer(ch), 0.5f, 480);
        p->processBlock(b, midi);
        ASSERT_EQ(b.getMagnitude(0, 0, 480), 0.0f) << k;
    }
}
