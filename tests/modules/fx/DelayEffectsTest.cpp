/*
 * Checks how three delay effects turn knob values, tempo and time signature into a delay time, and
 * that the audio shows that time. The timing tests set parameters and tempo, then read the time
 * held by the module's kernel. The audio tests set parameters first and prepare afterwards, run an
 * impulse or noise through the module in place, and measure where echoes land, how bright they are
 * or how they decay. At 48 kHz one millisecond is 48 samples, which links the two kinds of test.
 */
#include "FxTestUtil.h"

#include "modules/fx/DelayModule.h"
#include "modules/fx/PingPongDelayModule.h"
#include "modules/fx/TapeDelayModule.h"
#include "modules/fx/TempoSync.h"

#include <gtest/gtest.h>

using namespace sorvane::test;

// The 21 divisions sit at even steps of 1/20 along the knob, sorted by length. Only the bar
// entries depend on the time signature: at 120 BPM a 6/8 bar is six eighths of 250 ms, so 1500 ms
// against 2000 ms in 4/4.
TEST(TempoSync, DivisionTableAt120BpmIn44And68)
{
    struct Case
    {
        const char* name;
        double ms44;
        double ms68;
    };
    const Case cases[] = {
        { "1/64T", 20.83335, 20.83335 }, { "1/64", 31.25, 31.25 },    { "1/32T", 41.66665, 41.66665 },
        { "1/64D", 46.875, 46.875 },     { "1/32", 62.5, 62.5 },      { "1/16T", 83.33335, 83.33335 },
        { "1/32D", 93.75, 93.75 },       { "1/16", 125, 125 },        { "1/8T", 166.66665, 166.66665 },
        { "1/16D", 187.5, 187.5 },       { "1/8", 250, 250 },         { "1/4T", 333.33335, 333.33335 },
        { "1/8D", 375, 375 },            { "1/4", 500, 500 },         { "1/2T", 666.66665, 666.66665 },
        { "1/4D", 750, 750 },            { "1/2", 1000, 1000 },       { "1/2D", 1500, 1500 },
        { "1Bar", 2000, 1500 },          { "2Bars", 4000, 3000 },     { "4Bars", 8000, 6000 },
    };
    ASSERT_EQ(syncDivisionNames().size(), 21);
    for (int i = 0; i < 21; ++i)
    {
        const auto& c = cases[i];
        EXPECT_EQ(syncDivisionNames()[i], c.name);
        const float v = (float) i / 20.0f;
        EXPECT_EQ(syncIndexFromValue(v), i);
        EXPECT_NEAR(delayTimeMsFor(v, true, 120.0, 4, 4), c.ms44, 1e-3) << c.name;
        EXPECT_NEAR(delayTimeMsFor(v, true, 120.0, 6, 8), c.ms68, 1e-3) << c.name;
    }
    // Sixteen beats of 1000 ms. The conversion itself sets no 12 s ceiling; the kernel applies
    // that one when it plays.
    EXPECT_NEAR(delayTimeMsFor(1.0f, true, 60.0, 4, 4), 16000.0, 1e-3);
}

TEST(TempoSync, KnobMappings)
{
    struct Case
    {
        float value;
        int index;
        float ms;
    };
    // The knob is held to 0..1 before either mapping. The index is the value times 20, rounded
    // with halves going to the even side: 0.025 lands on 0.5 and gives 0, 0.075 lands on 1.5 and
    // gives 2. Unsynced time follows a square law from 1 to 2000 ms.
    const Case cases[] = {
        { 0.0f, 0, 1.0f },      { 1.0f, 20, 2000.0f },  { 1.5f, 20, 2000.0f },     { -1.0f, 0, 1.0f },
        { 0.4178f, 8, 1.0f + 1999.0f * 0.4178f * 0.4178f }, { 0.025f, 0, 1.0f + 1999.0f * 0.025f * 0.025f },
        { 0.075f, 2, 1.0f + 1999.0f * 0.075f * 0.075f },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(syncIndexFromValue(c.value), c.index) << c.value;
        EXPECT_NEAR(delayMsFromValue(c.value), c.ms, 1e-3f) << c.value;
        EXPECT_EQ(delayTimeMsFor(c.value, false, 120.0, 4, 4), delayMsFromValue(c.value));
    }
}

TEST(DelayModules, TempoAndSyncDriveTheKernelTime)
{
    halvek::DelayModule d;
    d.prepare(128, 48000.0);
    // The default knob position of 0.4178 gives 1 + 1999 * 0.4178^2, about 350 ms.
    EXPECT_NEAR(d.getKernel().timeMs, delayMsFromValue(0.4178f), 1e-3f);
    d.setTempo(3, 4, 90.0);
    EXPECT_NEAR(d.getKernel().timeMs, delayMsFromValue(0.4178f), 1e-3f) << "sync off ignores tempo";

    // The tempo set while sync was off has been kept, so switching sync on uses 90 BPM without
    // another setTempo call.
    d.setParameterById("builtin.delay_sync", 1.0f);
    d.setParameterById("builtin.delay_time", 13.0f / 20.0f); // "1/4"
    EXPECT_NEAR(d.getKernel().timeMs, 60000.0f / 90.0f, 1e-2f);
    // The earlier signature survives this call as well as the tempo: the bar check below still
    // counts three beats to the bar, 12 beats of 666.67 ms or 8000 ms.
    d.setTempo(0, 0, 0.5);
    EXPECT_NEAR(d.getKernel().timeMs, 60000.0f / 90.0f, 1e-2f) << "non-positive tempo values are ignored";
    d.setParameterById("builtin.delay_time", 1.0f); // "4Bars" at 3/4, 90 BPM
    EXPECT_NEAR(d.getKernel().timeMs, 3.0f * 4.0f * (60000.0f / 90.0f), 1e-1f);

    halvek::PingPongDelayModule p;
    p.prepare(128, 48000.0);
    EXPECT_NEAR(p.getKernel().timeLMs, 93.75f, 1e-3f) << "default is synced: 1/32D";
    EXPECT_NEAR(p.getKernel().timeRMs, 187.5f, 1e-3f) << "1/16D";
    p.setTempo(4, 4, 60.0);
    EXPECT_NEAR(p.getKernel().timeLMs, 187.5f, 1e-3f);

    // This module is never prepared: parameter and tempo changes reach the kernel's time without
    // it.
    halvek::TapeDelayModule t;
    t.setParameterById("builtin.delay.tape_sync", 1.0f);
    t.setTempo(6, 8, 120.0);
    t.setParameterById("builtin.delay.tape_time", 18.0f / 20.0f);
    EXPECT_NEAR(t.getKernel().timeMs, 1500.0f, 1e-3f);
}

namespace
{
// Impulse response of a freshly prepared delay module at 48 kHz.
// The impulse comes after 0.25 s of silence, once every smoother has reached the parameters
// applied at prepare; the returned signal starts at the impulse.
template <typename Module>
Stereo impulseResponse(Module& m, size_t length, bool rightImpulse = true)
{
    // Preparing here, after the caller has set its parameters, lets one module setup serve the
    // whole response.
    m.prepare(128, 48000.0);
    const size_t lead = 12000;
    Stereo s(lead + length);
    s.left[lead] = 1.0f;
    if (rightImpulse)
        s.right[lead] = 1.0f;
    runBlocks(m, s);
    // With the lead removed, an index into the result is the delay in samples.
    s.left.erase(s.left.begin(), s.left.begin() + (long) lead);
    s.right.erase(s.right.begin(), s.right.begin() + (long) lead);
    return s;
}
} // namespace

TEST(DelayModules, EchoPositionsOfAnImpulse)
{
    // "1/64" at 120 BPM = 31.25 ms = 1500 samples; "1/32" = 3000 samples.
    {
        halvek::DelayModule d;
        d.setParameterById("builtin.delay_sync", 1.0f);
        d.setParameterById("builtin.delay_time", 0.05f);
        d.setParameterById("builtin.delay_mix", 1.0f);
        d.setParameterById("builtin.delay_analog", 0.0f);
        d.setParameterById("builtin.delay_feedback", 0.5f / 0.95f);
        const auto s = impulseResponse(d, 4000);
        EXPECT_EQ(argMaxAbs(s.left, 0, 2000), 1500u);
        EXPECT_NEAR(s.left[1500], 1.0f, 1e-5f) << "the first echo is unfiltered";
        // The search starts at 2000 to step over the first echo. The repeat has been through the
        // feedback filters, which can move its peak slightly, hence the two samples of tolerance.
        EXPECT_NEAR(std::abs((int) argMaxAbs(s.left, 2000, 4000) - 3000), 0, 2);
        EXPECT_LT(std::abs(s.left[0]), 1e-6f);
    }
    {
        halvek::TapeDelayModule t;
        t.setParameterById("builtin.delay.tape_sync", 1.0f);
        t.setParameterById("builtin.delay.tape_time", 0.05f);
        t.setParameterById("builtin.delay.tape_mix", 1.0f);
        // Without wow the delay time stands still, so the echo can be expected at one exact
        // sample.
        t.setParameterById("builtin.delay.tape_wow", 0.0f);
        const auto s = impulseResponse(t, 2000);
        EXPECT_EQ(argMaxAbs(s.left, 0, 2000), 1500u);
        EXPECT_EQ(argMaxAbs(s.right, 0, 2000), 1500u);
        EXPECT_NEAR(s.left[1500], 1.0f, 1e-4f);
    }
    {
        halvek::PingPongDelayModule p;
        // Left is "1/64", 1500 samples, and right is index 4, "1/32", 3000 samples. An impulse on
        // the left alone comes out left at 1500, then crosses into the right line and emerges at
        // 1500 + 3000 = 4500. The silence check stops at 4400, just ahead of it.
        p.setParameterById("builtin.delay.pingpong_timeL", 0.05f);
        p.setParameterById("builtin.delay.pingpong_timeR", 0.2f);
        p.setParameterById("builtin.delay.pingpong_mix", 1.0f);
        p.setParameterById("builtin.delay.pingpong_tone", 1.0f);
        const auto s = impulseResponse(p, 6000, false);
        EXPECT_EQ(argMaxAbs(s.left, 0, 4000), 1500u);
        EXPECT_LT(std::abs(s.right[argMaxAbs(s.right, 0, 4400)]), 1e-6f)
            << "the right side only hears the crossed echo";
        EXPECT_NEAR(std::abs((int) argMaxAbs(s.right, 0, 6000) - 4500), 0, 2);
    }
}

TEST(DelayModules, MixZeroIsExactlyDryAndMixOneIsWetOnly)
{
    struct Case
    {
        const char* id;
        std::unique_ptr<halvek::FxModule> module;
    };
    Case cases[] = {
        { "builtin.delay", std::make_unique<halvek::DelayModule>() },
        { "builtin.delay.tape", std::make_unique<halvek::TapeDelayModule>() },
        { "builtin.delay.pingpong", std::make_unique<halvek::PingPongDelayModule>() },
    };
    for (auto& c : cases)
    {
        auto& m = *c.module;
        // The id doubles as the prefix of the module's parameter ids.
        m.setParameterById(juce::String(c.id) + "_mix", 0.0f);
        m.prepare(128, 48000.0);
        Stereo s(9600);
        s.left = noise(9600, 3);
        s.right = noise(9600, 4);
        const auto dry = s;
        runBlocks(m, s);
        // The comparison is exact: at mix 0 the dry gain must be precisely 1 and the wet path must
        // add nothing at all.
        EXPECT_EQ(s.left, dry.left) << c.id;
        EXPECT_EQ(s.right, dry.right) << c.id;

        m.setParameterById(juce::String(c.id) + "_mix", 1.0f);
        // Preparing again puts the new mix in force from the first sample, where the impulse sits;
        // a mix still gliding up from 0 would let dry signal through. It must also empty the delay
        // lines, which hold noise from the first pass.
        m.prepare(128, 48000.0);
        Stereo q(64);
        q.left[0] = q.right[0] = 1.0f;
        runBlocks(m, q);
        EXPECT_LT(std::abs(q.left[0]), 1e-6f) << c.id << ": the dry gain is cos(pi/2)";
    }
}

TEST(DelayModules, TapeLineHoldsTheLongestDelayPlusTheDeepestModulation)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        halvek::TapeDelayModule t;
        t.prepare(256, rate);
        // 12 s is the longest delay the kernel plays. The line length follows the sample rate
        // given to prepare, so two rates are tried; at 96 kHz this is 1152000 samples, with a wow
        // depth of 4610 on top.
        const float longest = 12.0f * (float) rate;
        EXPECT_GE(t.getKernel().getLineCapacitySamples(),
                  (int) (longest + halvek::TapeDelayFx::maxModulationSamples(longest)));
        // wow 1 at 12 s: the wow depth alone is 2 + 0.004 * 12 s * rate samples.
        EXPECT_GT(halvek::TapeDelayFx::maxModulationSamples(longest), 2.0f + 0.004f * longest);
    }
}

TEST(DelayModules, SimpleDelayAnalogFiltersAndSaturatesOnlyTheRepeats)
{
    // The first echo stays a clean unit impulse; with analog 1 the second (filtered at 2.5 kHz /
    // 400 Hz) is far darker than with analog 0 (18 kHz / 20 Hz): compare the share of its energy
    // in the first difference.
    auto secondEchoBrightness = [](float analog)
    {
        halvek::DelayModule d;
        d.setParameterById("builtin.delay_sync", 1.0f);
        d.setParameterById("builtin.delay_time", 0.05f);
        d.setParameterById("builtin.delay_mix", 1.0f);
        d.setParameterById("builtin.delay_analog", analog);
        d.setParameterById("builtin.delay_feedback", 0.9f / 0.95f);
        const auto s = impulseResponse(d, 4000);
        EXPECT_NEAR(s.left[1500], 1.0f, 1e-5f) << analog;
        // The window from 2000 to 4000 holds the second echo at 3000 and leaves out the first at
        // 1500 and the third at 4500. Dividing by the energy cancels the echo's level: a lone unit
        // impulse scores 2, while a pulse smeared over many samples scores near 0.
        double diff = 0.0, energy = 0.0;
        for (size_t n = 2000; n < 4000; ++n)
        {
            diff += std::pow(s.left[n] - s.left[n - 1], 2.0);
            energy += std::pow(s.left[n], 2.0);
        }
        return diff / energy;
    };
    const double clean = secondEchoBrightness(0.0f);
    const double aged = secondEchoBrightness(1.0f);
    EXPECT_LT(aged, 0.3 * clean);
}

TEST(DelayModules, RepeatsDieAwayWhateverTheSaturation)
{
    // The saturators in the feedback paths have unity small-signal gain, so even the heaviest
    // saturation with the highest feedback decays instead of running away.
    struct Case
    {
        const char* id;
        const char* ageParam;
    };
    // The control that drives saturation has a different name in each module.
    const Case cases[] = { { "builtin.delay", "analog" }, { "builtin.delay.tape", "age" } };
    for (const auto& c : cases)
    {
        for (float feedback : { 0.5f, 0.95f })
        {
            std::unique_ptr<halvek::FxModule> m;
            if (juce::String(c.id) == "builtin.delay")
                m = std::make_unique<halvek::DelayModule>();
            else
                m = std::make_unique<halvek::TapeDelayModule>();
            setPlain(*m, c.ageParam, 1.0f);
            setPlain(*m, "feedback", feedback);
            setPlain(*m, "mix", 1.0f);
            setPlain(*m, "time", 0.1f); // about 21 ms: many repeats within the tail
            m->prepare(128, 48000.0);
            // One second of noise, then five of silence. The last second is measured, starting 4 s
            // after the noise ends: about 190 passes of 21 ms, and 0.95^190 is roughly 6e-5 even
            // before the filters take their share.
            std::vector<float> x = noise(48000);
            x.resize(48000 * 6, 0.0f);
            runMono(*m, x);
            EXPECT_LT(rms(x, 48000 * 5, 48000 * 6), 1e-4) << c.id << " feedback " << feedback;
        }
    }
}

TEST(DelayModules, SyncedTimesBeyond12SecondsPlayAt12Seconds)
{
    // At 60 BPM in 4/4, "4Bars" computes 16000 ms; the kernel holds it at 12000 ms.
    halvek::DelayModule d;
    d.setParameterById("builtin.delay_sync", 1.0f);
    d.setParameterById("builtin.delay_time", 1.0f);
    d.setParameterById("builtin.delay_mix", 1.0f);
    d.setTempo(4, 4, 60.0);
    // The kernel still reports the uncapped time; the limit shows only in the audio.
    EXPECT_NEAR(d.getKernel().timeMs, 16000.0f, 1e-2f);
    const auto s = impulseResponse(d, 580000);
    // 12 s * 48000 = 576000. An echo at the full 16 s would fall at 768000, beyond the rendered
    // length.
    EXPECT_EQ(argMaxAbs(s.left, 0, 580000), 576000u);
}
