#include "FxTestUtil.h"

#include "modules/fx/HallReverbModule.h"
#include "modules/fx/SpringReverbModule.h"

#include <gtest/gtest.h>

using namespace sorvane::test;

namespace
{
constexpr double rate = 48000.0;
}

TEST(HallReverb, LineLengthsAndGainsAt48k)
{
    halvek::HallReverbModule h;
    h.prepare(128, rate);
    auto& engine = h.getKernel().getEngine();
    const int expected[8] = { 970, 1186, 1387, 1598, 1829, 2098, 2366, 2597 };
    for (int j = 0; j < 8; ++j)
    {
        EXPECT_EQ(engine.baseDelay[(size_t) j], expected[j]) << j;
        EXPECT_EQ(engine.lines[(size_t) j].size, expected[j] + 72) << j;
    }
    EXPECT_EQ(engine.predelayLine.size, 5048);
    EXPECT_NEAR(engine.modDepth, 7.2f, 1e-4f);
    EXPECT_NEAR(engine.lineGain(0, 0.25f), std::pow(10.0f, -3.0f * 970.0f / 12000.0f), 1e-6f);
    EXPECT_NEAR(engine.lineGain(0, 10.0f), std::pow(10.0f, -3.0f * 970.0f / 480000.0f), 1e-6f);

    struct Case
    {
        float size;
        float rt60;
    };
    for (const Case c : { Case { 0.0f, 0.25f }, Case { 1.0f, 10.0f }, Case { 2.0f, 10.0f } })
    {
        h.getKernel().size = c.size;
        EXPECT_NEAR(h.getKernel().blockParams().rt60, c.rt60, 1e-4f) << c.size;
    }
    h.getKernel().predelayMs = 100.0f;
    EXPECT_NEAR(h.getKernel().blockParams().predelaySamples, 4800.0f, 1e-2f);
}

TEST(HallReverb, MixLawsWidthAndStereo)
{
    struct Case
    {
        float mix;
        float width;
    };
    for (const Case c : { Case { 0.0f, 1.0f }, Case { 1.0f, 0.0f }, Case { 1.0f, 1.0f } })
    {
        halvek::HallReverbModule h;
        setPlain(h, "mix", c.mix);
        setPlain(h, "width", c.width);
        h.prepare(128, rate);
        Stereo s(24000);
        s.left = noise(24000);
        s.right = s.left;
        const auto dry = s.left;
        runBlocks(h, s);
        if (c.mix == 0.0f)
        {
            EXPECT_EQ(s.left, dry);
            continue;
        }
        if (c.width == 0.0f)
            EXPECT_EQ(s.left, s.right);
        else
            EXPECT_NE(s.left, s.right);
        EXPECT_GT(rms(s.left, 12000, 24000), 1e-3);
    }
}

TEST(HallReverb, PredelayZeroReadsTheNewestSample)
{
    // The first wet sample depends on the current input through the diffusers' direct paths.
    halvek::HallReverbModule h;
    setPlain(h, "predelay", 0.0f);
    setPlain(h, "mix", 1.0f);
    h.prepare(128, rate);
    auto& e = h.getKernel().getEngine();
    e.predelayLine.write(0.25f);
    EXPECT_FLOAT_EQ(e.predelayLine.readFractional(1.0f), 0.25f);
    e.predelayLine.write(0.5f);
    EXPECT_FLOAT_EQ(e.predelayLine.readFractional(1.5f), 0.375f);
}

TEST(SpringReverb, LoopsFeedbackAndStereo)
{
    halvek::SpringReverbModule s;
    s.prepare(128, rate);
    auto& k = s.getKernel();
    EXPECT_EQ(k.getTank(0).loop.size, 1440);
    EXPECT_EQ(k.getTank(1).loop.size, 1536);
    EXPECT_EQ(k.getTank(0).stages[0].size, 226); // 4.7 ms
    EXPECT_EQ(k.getTank(1).stages[9].size, 1075); // 22.1 ms x 1.013
    k.dwell = 1.0f;
    EXPECT_NEAR(k.loopFeedback(), 0.9f, 1e-6f);
    k.dwell = 0.0f;
    EXPECT_NEAR(k.loopFeedback(), 0.55f, 1e-6f);
    k.dwell = 5.0f;
    EXPECT_NEAR(k.loopFeedback(), 0.9f, 1e-6f);

    setPlain(s, "mix", 1.0f);
    Stereo x(24000);
    x.left = noise(24000);
    x.right = x.left;
    runBlocks(s, x);
    EXPECT_NE(x.left, x.right) << "the two tanks differ even for a mono input";
}

TEST(SpringReverb, BoingZeroRemovesTheModulation)
{
    // Without modulation the tank is time-invariant: an impulse now and an impulse later give the
    // same response, shifted.
    auto response = [](float boing, size_t offset)
    {
        halvek::SpringReverbModule s;
        setPlain(s, "boing", boing);
        setPlain(s, "mix", 1.0f);
        s.prepare(128, rate);
        Stereo x(offset + 6000);
        x.left[offset] = x.right[offset] = 1.0f;
        runBlocks(s, x);
        return std::vector<float>(x.left.begin() + (long) offset, x.left.end());
    };
    const auto a = response(0.0f, 0), b = response(0.0f, 24000);
    for (size_t n = 0; n < a.size(); ++n)
        ASSERT_NEAR(a[n], b[n], 1e-5f) << n;
    const auto c = response(1.0f, 0), d = response(1.0f, 24000);
    double diff = 0.0;
    for (size_t n = 0; n < c.size(); ++n)
        diff += std::abs(c[n] - d[n]);
    EXPECT_GT(diff, 1e-3);
}
