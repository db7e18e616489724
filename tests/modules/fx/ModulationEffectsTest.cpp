/*
 * Compares the modulation effects with signals worked out in the tests: voice positions in
 * samples, a subtracted delay, chains of all-passes and a sine gain. Depth or intensity at 0 holds
 * the sweep still where the reference needs a fixed delay or corner. Modules overwrite their
 * buffers, so a test keeps a copy of the input where its reference needs one. Limits beyond the
 * knob ranges are checked by writing kernel fields directly after prepare.
 */
#include "FxTestUtil.h"

#include "modules/fx/ChorusModule.h"
#include "modules/fx/FlangerModule.h"
#include "modules/fx/PhaserModule.h"
#include "modules/fx/TremoloModule.h"
#include "modules/fx/VibeModule.h"

#include <gtest/gtest.h>

using namespace sorvane::test;

namespace
{
constexpr double rate = 48000.0;

// First-order all-pass as the effects define it, for the reference paths below.
struct RefAllpass
{
    // The previous input and output are the whole filter state; zeros match a module that has just
    // been prepared.
    float x1 = 0, y1 = 0;
    float step(float x, float fc)
    {
        const float t = std::tan(juce::MathConstants<float>::pi * fc / (float) rate);
        // At 250 Hz t is about 0.0164 and k about -0.968. The gain is 1 at every frequency and
        // only the phase turns, so notches appear once the result is added to the input.
        const float k = (t - 1) / (t + 1);
        const float y = k * x + x1 - k * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};
} // namespace

TEST(Chorus, StaticVoicesSitAt7And14Ms)
{
    halvek::ChorusModule c;
    setPlain(c, "depth", 0.0f);
    setPlain(c, "mix", 1.0f);
    c.prepare(128, rate);
    Stereo s(1000);
    s.left[0] = 1.0f;
    runBlocks(c, s);
    // 7 ms is 336 samples and 14 ms is 672 at 48 kHz; splitting the search at 500 leaves one voice
    // in each half.
    EXPECT_NEAR((double) argMaxAbs(s.left, 0, 500), 336.0, 2.0);
    EXPECT_NEAR((double) argMaxAbs(s.left, 500, 1000), 672.0, 2.0);
    EXPECT_LT(rms(s.left, 0, 330), 1e-6);
    EXPECT_LT(rms(s.right, 0, 1000), 1e-9) << "the right voices take only the right input";
}

TEST(Chorus, WidthZeroKeepsAMonoSourceMono)
{
    halvek::ChorusModule c;
    setPlain(c, "width", 0.0f);
    c.prepare(128, rate);
    Stereo s(8000);
    s.left = noise(8000);
    s.right = s.left;
    runBlocks(c, s);
    EXPECT_EQ(s.left, s.right);

    halvek::ChorusModule wide;
    wide.prepare(128, rate);
    Stereo w(8000);
    w.left = noise(8000);
    w.right = w.left;
    runBlocks(wide, w);
    // The same input at the default width must differ, which shows that the equality above comes
    // from the width knob.
    EXPECT_NE(w.left, w.right);
}

TEST(Flanger, ThroughZeroSubtractsTheInputDelayedBy2Ms)
{
    halvek::FlangerModule f;
    setPlain(f, "depth", 0.0f);
    setPlain(f, "feedback", 0.0f);
    setPlain(f, "mix", 1.0f);
    setPlain(f, "throughzero", 1.0f);
    f.prepare(128, rate);
    auto x = noise(4000);
    Stereo s(4000);
    s.left = x;
    s.right = x;
    runBlocks(f, s);
    // 2 ms is 96 samples; earlier outputs have no x[n - 96] to compare with.
    for (size_t n = 96; n < 4000; ++n)
    {
        ASSERT_NEAR(s.left[n], x[n] - x[n - 96], 1e-4f) << n;
        ASSERT_NEAR(s.right[n], x[n] - x[n - 96], 1e-4f) << n;
    }
}

TEST(Flanger, WidthZeroMakesBothSidesEqualAndFeedbackIsHeld)
{
    halvek::FlangerModule f;
    setPlain(f, "width", 0.0f);
    f.prepare(128, rate);
    Stereo s(6000);
    s.left = noise(6000);
    s.right = s.left;
    runBlocks(f, s);
    EXPECT_EQ(s.left, s.right);

    // Feedback beyond the knob range is held at 0.95: the kernel's output is the same.
    auto run = [](float feedback)
    {
        halvek::FlangerModule m;
        m.prepare(128, rate);
        // Set on the kernel itself, so that a value such as 3 arrives there without the knob's
        // mapping.
        m.getKernel().feedback = feedback;
        m.getKernel().reset();
        std::vector<float> x = noise(4000, 9);
        runMono(m, x);
        return x;
    };
    // Exact equality is fair since noise repeats for the same size and seed: 3 must act as 0.95,
    // and -3 as -0.95.
    EXPECT_EQ(run(0.95f), run(3.0f));
    EXPECT_EQ(run(-0.95f), run(-3.0f));
}

TEST(Phaser, DepthZeroRunsEveryStageAt250Hz)
{
    struct Case
    {
        int choice;
        int stages;
    };
    for (const Case c : { Case { 0, 4 }, Case { 1, 6 }, Case { 2, 8 } })
    {
        halvek::PhaserModule p;
        setPlain(p, "depth", 0.0f);
        setPlain(p, "resonance", 0.0f);
        setPlain(p, "mix", 1.0f);
        setPlain(p, "stages", (float) c.choice);
        p.prepare(128, rate);
        EXPECT_EQ(p.getKernel().stages.get(), c.stages);
        const auto x = noise(2000);
        Stereo s(2000);
        s.left = x;
        s.right = x;
        runBlocks(p, s);
        // One filter per stage, each with its own state, starting at zero for each case.
        std::vector<RefAllpass> chain((size_t) c.stages);
        for (size_t n = 0; n < x.size(); ++n)
        {
            float y = x[n];
            for (auto& st : chain)
                y = st.step(y, 250.0f);
            // Even at full mix the output is half chain and half input, which is what cuts the
            // notches.
            ASSERT_NEAR(s.left[n], (y + x[n]) * 0.5f, 1e-4f) << c.stages << " @" << n;
        }
    }
    halvek::PhaserModule defaults;
    EXPECT_EQ(defaults.getKernel().stages.get(), 6);
}

TEST(Phaser, MixZeroIsDryAndResonanceIsHeldAt095)
{
    halvek::PhaserModule p;
    setPlain(p, "mix", 0.0f);
    p.prepare(128, rate);
    std::vector<float> x = noise(3000), y = x;
    runMono(p, y);
    EXPECT_EQ(x, y);

    auto run = [](float resonance)
    {
        halvek::PhaserModule m;
        m.prepare(128, rate);
        m.getKernel().resonance = resonance;
        std::vector<float> v = noise(3000, 5);
        runMono(m, v);
        return v;
    };
    EXPECT_EQ(run(0.95f), run(2.0f));
}

TEST(Tremolo, GainFollowsTheSineAndWidthShiftsTheRightSide)
{
    struct Case
    {
        float width;
        double rightOffset;
    };
    for (const Case c : { Case { 0.0f, 0.0 }, Case { 1.0f, 0.5 } })
    {
        halvek::TremoloModule t;
        setPlain(t, "depth", 1.0f);
        setPlain(t, "shape", 0.0f);
        setPlain(t, "mix", 1.0f);
        setPlain(t, "width", c.width);
        t.prepare(128, rate);
        // Read from the kernel so that the reference follows the default speed, in cycles per
        // second.
        const float speed = t.getKernel().speed;
        Stereo s(4800);
        // A constant 1 makes the output equal to the gain itself.
        std::fill(s.left.begin(), s.left.end(), 1.0f);
        std::fill(s.right.begin(), s.right.end(), 1.0f);
        runBlocks(t, s);
        double phase = 0.0;
        for (size_t n = 0; n < s.size(); ++n)
        {
            const double l = (1.0 + std::sin(juce::MathConstants<double>::twoPi * phase)) * 0.5;
            // Half a cycle turns the sine over, so at width 1 the right gain is 1 minus the left:
            // at phase 0.25 they are 1 and 0.
            const double r = (1.0 + std::sin(juce::MathConstants<double>::twoPi * (phase + c.rightOffset))) * 0.5;
            ASSERT_NEAR(s.left[n], l, 1e-3) << n;
            ASSERT_NEAR(s.right[n], r, 1e-3) << n;
            phase += (double) speed / rate;
            if (phase >= 1.0)
                phase -= 1.0;
        }
    }
}

TEST(Tremolo, DepthZeroPassesTheInputWhateverTheShape)
{
    for (float shape : { 0.0f, 0.5f, 1.0f })
    {
        halvek::TremoloModule t;
        setPlain(t, "depth", 0.0f);
        setPlain(t, "shape", shape);
        t.prepare(128, rate);
        std::vector<float> x = noise(3000), y = x;
        runMono(t, y);
        EXPECT_EQ(x, y) << shape;
    }
}

TEST(Vibe, IntensityZeroKeepsTheCornersAndModesMixAsDefined)
{
    struct Case
    {
        int mode;
        bool vibrato;
    };
    for (const Case c : { Case { 0, false }, Case { 1, true } })
    {
        halvek::VibeModule v;
        setPlain(v, "intensity", 0.0f);
        setPlain(v, "mix", 1.0f);
        setPlain(v, "mode", (float) c.mode);
        v.prepare(128, rate);
        EXPECT_EQ(v.getKernel().vibratoMode.get(), c.vibrato);
        const auto x = noise(2000);
        Stereo s(2000);
        s.left = x;
        s.right = x;
        runBlocks(v, s);
        // Declared inside the case loop so that the second mode starts from cleared filters.
        RefAllpass st[4];
        for (size_t n = 0; n < x.size(); ++n)
        {
            float y = x[n];
            for (size_t i = 0; i < 4; ++i)
                y = st[i].step(y, halvek::VibeFx::baseCorners[i]);
            // Vibrato takes the chain alone; the other mode averages it with the input.
            const float expected = c.vibrato ? y : (y + x[n]) * 0.5f;
            ASSERT_NEAR(s.left[n], expected, 1e-4f) << n;
            ASSERT_NEAR(s.right[n], expected, 1e-4f) << n;
        }
    }
}

TEST(Vibe, WidthOneSweepsTheSidesMirrorWise)
{
    halvek::VibeModule v;
    setPlain(v, "intensity", 1.0f);
    setPlain(v, "mode", 1.0f);
    setPlain(v, "mix", 1.0f);
    v.prepare(128, rate);
    Stereo s(4800);
    s.left = noise(4800);
    s.right = s.left;
    runBlocks(v, s);
    // Both sides got the same noise, so a difference can only come from how the sides are swept.
    EXPECT_NE(s.left, s.right);
}
