/*
 * Checks the gate's switching and its gain separately: isOpen tells when it opens and closes,
 * while getGain and the output level tell how far and how fast it turns down. Levels are picked
 * around the default thresholds, -55 dB to open and -58 dB to close. Each case builds a fresh
 * module, sets any knobs it needs before prepare and then feeds it, since envelope, hold and gain
 * carry over from one process call to the next.
 */
#include "FxTestUtil.h"

#include "modules/fx/GateModule.h"

#include <gtest/gtest.h>

using namespace sorvane::test;

namespace
{
constexpr double rate = 48000.0;

float dbToGain(float db) { return std::pow(10.0f, db / 20.0f); }

std::vector<float> constant(size_t n, float level) { return std::vector<float>(n, level); }
} // namespace

TEST(Gate, ThresholdsAndHysteresis)
{
    struct Case
    {
        const char* what;
        float firstDb;  // level of the first second
        float secondDb; // level of the next second
        bool openAtEnd;
    };
    const Case cases[] = {
        { "-56 dB never opens a -55 dB gate", -56.0f, -56.0f, false },
        { "-57 dB holds an open gate (close level -58 dB)", -40.0f, -57.0f, true },
        { "-59 dB closes it after the hold", -40.0f, -59.0f, false },
    };
    for (const auto& c : cases)
    {
        halvek::GateModule g;
        g.prepare(128, rate);
        auto x = constant(48000, dbToGain(c.firstDb));
        auto tail = constant(48000, dbToGain(c.secondDb));
        x.insert(x.end(), tail.begin(), tail.end());
        // Both seconds go through in one run, so the second level meets the state the first one
        // left: -57 dB alone would not open the gate.
        runMono(g, x);
        EXPECT_EQ(g.getKernel().isOpen(), c.openAtEnd) << c.what;
    }
}

TEST(Gate, HoldTimeThenCloseAndHoldZeroClosesAtOnce)
{
    struct Case
    {
        float holdMs;
        int expectedOpenSamples; // after the level drops below the close level
    };
    for (const Case c : { Case { 0.0f, 0 }, Case { 30.0f, 1440 }, Case { 100.0f, 4800 } })
    {
        halvek::GateModule g;
        setPlain(g, "hold", c.holdMs);
        // Blocks of one sample let isOpen be read after every sample.
        g.prepare(1, rate);
        float loud = 1.0f;
        float* chans[] = { &loud };
        g.process(chans, 1, 1);
        ASSERT_TRUE(g.getKernel().isOpen());
        // Silence: the envelope decays with 10 ms from 1; find when it passes the close level and
        // when the gate closes.
        int belowAt = -1, closedAt = -1;
        const float closeLevel = dbToGain(-58.0f);
        float env = 1.0f;
        // A 10 ms decay is 480 samples per time constant, so the envelope falls from 1 to -58 dB
        // (about 0.00126) after some 3205 samples. The hold is counted from there: 30 ms is 1440
        // samples.
        const float coeff = std::exp(-1.0f / (0.01f * (float) rate));
        for (int n = 0; n < 48000 && closedAt < 0; ++n)
        {
            env *= coeff;
            if (belowAt < 0 && env < closeLevel)
                belowAt = n;
            float zero = 0.0f;
            chans[0] = &zero;
            g.process(chans, 1, 1);
            if (! g.getKernel().isOpen())
                closedAt = n;
        }
        // belowAt is still -1 if the gate shut before the level was passed, and the difference
        // below would then mean nothing.
        ASSERT_GE(belowAt, 0);
        EXPECT_NEAR(closedAt - belowAt, c.expectedOpenSamples, 2) << c.holdMs;
    }
}

TEST(Gate, RangeFloorAndReleaseTimeConstant)
{
    {
        halvek::GateModule g;
        setPlain(g, "range", -20.0f);
        g.prepare(128, rate);
        auto x = constant(96000, 1e-4f); // -80 dB: closed
        runMono(g, x);
        EXPECT_NEAR(x.back(), 0.1f * 1e-4f, 1e-7f);
    }
    {
        // Range -80 dB: the gain falls toward exactly 0 with the release time as time constant.
        halvek::GateModule g;
        setPlain(g, "hold", 0.0f);
        setPlain(g, "release", 100.0f);
        g.prepare(128, rate);
        auto x = constant(4800, 1.0f);
        runMono(g, x);
        const auto silence = constant(48000, 0.0f);
        std::vector<float> s = silence;
        runMono(g, s, 1); // per-sample blocks so the gain can be read as it glides
        // The gate first stays open for about 3205 samples while the envelope decays, which leaves
        // some 9.3 release times: exp(-9.3) is about 9e-5, still under the limit.
        EXPECT_LT(g.getKernel().getGain(), 1e-4f) << "exp(-10) of unity after ten release times";
    }
    {
        halvek::GateModule g;
        setPlain(g, "hold", 0.0f);
        setPlain(g, "release", 100.0f);
        g.prepare(1, rate);
        float one = 1.0f;
        float* chans[] = { &one };
        g.process(chans, 1, 1);
        // Step into silence; once closed, measure the gain one release time later.
        float zero = 0.0f;
        chans[0] = &zero;
        while (g.getKernel().isOpen())
            g.process(chans, 1, 1);
        const float start = g.getKernel().getGain();
        for (int n = 0; n < 4800; ++n)
            g.process(chans, 1, 1);
        // Dividing by start removes the gain at closing; the ratio is exp(-1), about 0.368, only
        // when the floor is 0.
        EXPECT_NEAR(g.getKernel().getGain() / start, std::exp(-1.0f), 1e-3f);
    }
}

TEST(Gate, HiFocusIgnoresLowTones)
{
    struct Case
    {
        bool hiFocus;
        bool opens;
    };
    for (const Case c : { Case { false, true }, Case { true, false } })
    {
        halvek::GateModule g;
        setPlain(g, "hifocus", c.hiFocus ? 1.0f : 0.0f);
        g.prepare(128, rate);
        std::vector<float> x(48000);
        // At -40 dB the tone is 15 dB over the opening level, so only the hifocus setting can keep
        // the gate shut.
        for (size_t n = 0; n < x.size(); ++n)
            x[n] = dbToGain(-40.0f) * (float) std::sin(juce::MathConstants<double>::twoPi * 100.0 * (double) n / rate);
        runMono(g, x);
        EXPECT_EQ(g.getKernel().isOpen(), c.opens) << c.hiFocus;
    }
}

TEST(Gate, BothSidesGetTheSameGainAndAMonoCallIsScaledOnce)
{
    halvek::GateModule g;
    setPlain(g, "range", -20.0f);
    g.prepare(128, rate);
    Stereo s(48000);
    std::fill(s.left.begin(), s.left.end(), 1e-4f);
    std::fill(s.right.begin(), s.right.end(), 2e-4f);
    runBlocks(g, s);
    EXPECT_NEAR(s.right.back() / s.left.back(), 2.0f, 1e-4f);

    halvek::GateModule mono;
    setPlain(mono, "range", -20.0f);
    mono.prepare(128, rate);
    auto x = constant(48000, 1e-4f);
    runMono(mono, x);
    // One pass of the 0.1 gain gives 1e-5; a second would give 1e-6, far outside the tolerance.
    EXPECT_NEAR(x.back(), 1e-5f, 1e-7f) << "one channel is one side, not gained twice";
}
