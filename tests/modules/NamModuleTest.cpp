/*
 * Runs NamModule on small capture files derived from one fixture and checks its gains, its
 * resampling, the gain-match level it seeds and its behaviour when a capture cannot be used. Each
 * test writes or names a capture file, constructs the module, calls prepare with the host's block
 * size and rate, and only then processes or queries it, since the capture is loaded in prepare.
 * The gain-match store is one instance shared by the whole process, so the tests that fill it use
 * ids of their own.
 */
#include "modules/NamModule.h"

#include "core/GainMatchStore.h"
#include "modules/nam/NamEngine.h"
#include "support/TestSupport.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace
{
const std::string fixtureDir = std::string(SORVANE_TEST_FIXTURES_DIR) + "/nam/";

// The fixture WaveNet under another rate and loudness, written to a scratch file.
juce::File writeCapture(const juce::String& name, double rate, std::optional<double> loudness)
{
    // Only the rate and the loudness entry change; the network itself stays that of the fixture,
    // so differences between tests come from these two values.
    std::ifstream in(fixtureDir + "wavenet.nam");
    auto j = nlohmann::json::parse(in);
    j["sample_rate"] = rate;
    if (loudness)
        j["metadata"]["loudness"] = *loudness;
    else
        j["metadata"].erase("loudness");
    // Made once, at the first call. A name used again overwrites the earlier file, as the rate
    // cases do.
    static const juce::File folder = sorvane::test::makeScratchFolder("nammodule");
    auto file = folder.getChildFile(name + ".nam");
    file.replaceWithText(j.dump());
    return file;
}

// The offset lets separate blocks form one unbroken sine: block b of 512 samples starts at b *
// 512, where the previous one ended.
std::vector<float> sine(int n, int offset = 0)
{
    std::vector<float> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        s[static_cast<size_t>(i)] = 0.4f * std::sin(0.03f * static_cast<float>(i + offset));
    return s;
}

// One stereo block through the module; returns the left side (both sides are equal).
std::vector<float> run(halvek::NamModule& m, int n, int offset = 0)
{
    // The module works in place, so each side needs a buffer of its own.
    auto l = sine(n, offset), r = sine(n, offset);
    float* ch[2] = {l.data(), r.data()};
    m.process(ch, 2, n);
    EXPECT_EQ(l, r);
    return l;
}

float peak(const std::vector<float>& v)
{
    float p = 0.0f;
    for (float x : v)
        p = std::max(p, std::fabs(x));
    return p;
}

// Normalised knob position of a dB value on the -20..20 dB knobs.
float knob(float dB)
{
    // 0 dB lies at 0.5, -20 dB at 0 and 20 dB at 1.
    return (dB + 20.0f) / 40.0f;
}
} // namespace

TEST(NamModule, InputAndOutputGainsMuteAtTheirMinimumAndAreExactlyOneAtZero)
{
    const auto file = writeCapture("gains", 48000.0, -20.0);
    halvek::NamModule m("nam:gains", "gains", file);
    m.prepare(64, 48000.0);
    ASSERT_TRUE(m.isReady());
    EXPECT_FALSE(m.isResampling());

    // At 0 dB the module plays exactly what the engine gives for the mono input.
    NamEngine engine;
    // A second engine on the same file serves as the reference. Both start fresh and get the same
    // single block, so their internal histories agree.
    ASSERT_TRUE(engine.load(file.getFullPathName().toStdString()));
    engine.setMaxBlockSize(64);
    const auto in = sine(64);
    std::vector<float> expected(64);
    engine.process(in.data(), expected.data(), 64);
    // Exact equality, with no tolerance: a 0 dB gain that was only nearly one would fail here.
    EXPECT_EQ(run(m, 64), expected);
    EXPECT_EQ(m.getLastEngineCallSize(), 64);

    m.setParameter(0, knob(-20.0f));
    run(m, 64); // past the capture's receptive field: only silence is left in it
    const auto mutedIn = run(m, 64);
    // A silent input gives the capture's settled response to silence, the same every sample.
    for (float y : mutedIn)
        EXPECT_NEAR(y, mutedIn[0], 1e-7f);

    // The input is opened again first, so that the silence can come only from the output gain. A
    // true -20 dB would still leave a tenth of the signal; the minimum has to give exact zero.
    m.setParameter(0, knob(0.0f));
    m.setParameter(1, knob(-20.0f));
    EXPECT_EQ(peak(run(m, 64)), 0.0f);
}

TEST(NamModule, ResamplesOnlyWhenTheRatesDifferByMoreThanOneHertz)
{
    struct Case
    {
        double captureRate, hostRate;
        bool resampling;
    };
    // The limit itself still counts as equal: 1 Hz apart plays directly, 1.5 Hz apart is
    // resampled.
    const Case cases[] = {{48000.0, 48000.0, false},
                          {48000.0, 48001.0, false},
                          {48000.0, 48001.5, true},
                          {48000.0, 96000.0, true},
                          {44100.0, 96000.0, true}};
    for (const auto& c : cases)
    {
        halvek::NamModule m("nam:rate", "rate", writeCapture("rate", c.captureRate, {}));
        m.prepare(512, c.hostRate);
        EXPECT_EQ(m.isResampling(), c.resampling) << c.captureRate << " at " << c.hostRate;
        EXPECT_EQ(m.getModelRate(), c.captureRate);
    }
}

TEST(NamModule, A48kCaptureAt96kRunsHalfBlocksAndPlaysFromTheFirstBlock)
{
    halvek::NamModule m("nam:r48", "r48", writeCapture("r48", 48000.0, {}));
    m.prepare(512, 96000.0);
    // Host rate over capture rate: 96000 / 48000.
    EXPECT_EQ(m.getRatio(), 2.0);
    for (int b = 0; b < 4; ++b)
    {
        EXPECT_GT(peak(run(m, 512, b * 512)), 1e-3f) << "block " << b;
        // 512 host samples at ratio 2 are 256 for the engine, in the first block as in the later
        // ones.
        EXPECT_EQ(m.getLastEngineCallSize(), 256);
    }
}

TEST(NamModule, A44kCaptureAt96kIsSilentForTheFirstBlockOnly)
{
    halvek::NamModule m("nam:r44", "r44", writeCapture("r44", 44100.0, {}));
    m.prepare(512, 96000.0);
    // Here 512 host samples correspond to 512 * 44100 / 96000 = 235.2 capture samples, not a whole
    // number as in the 48 kHz case.
    EXPECT_EQ(peak(run(m, 512)), 0.0f);
    for (int b = 1; b < 6; ++b)
        EXPECT_GT(peak(run(m, 512, b * 512)), 1e-3f) << "block " << b;
}

TEST(NamModule, GainMatchKeysFollowTheRoundedRate)
{
    // The rate is rounded before it is judged: 47999.6 becomes the suffix @48000, and 96000.2
    // counts as 96000, which gets no suffix. A rate of 0 gives the bare id too.
    EXPECT_EQ(gainMatchKey("nam:A", 47999.6), "nam:A@48000");
    EXPECT_EQ(gainMatchKey("nam:A", 96000.2), "nam:A");
    EXPECT_EQ(gainMatchKey("nam:A", 0.0), "nam:A");
    EXPECT_EQ(gainMatchKey("nam:Crunch", 48000.0), "nam:Crunch@48000");
    EXPECT_EQ(gainMatchKey("nam:Crunch", 96000.0), "nam:Crunch");
}

TEST(NamModule, SeedsTheGainMatchTableWithTheClampedRecommendationOnce)
{
    // The expected level is limited to -18..12 dB: loudness 12 recommends -30 and is held at -18,
    // -38 recommends 20 and is held at 12, and -20 gives 2 unchanged.
    struct Case
    {
        const char* id;
        double loudness;
        float expected;
    };
    // Recommended = -18 - loudness.
    const Case cases[] = {{"nam:seedLow", 12.0, -18.0f}, {"nam:seedHigh", -38.0, 12.0f}, {"nam:seedMid", -20.0, 2.0f}};
    auto& store = GainMatchStore::instance();
    for (const auto& c : cases)
    {
        halvek::NamModule m(
            c.id, c.id, writeCapture(juce::String(c.id).fromFirstOccurrenceOf(":", false, false), 48000.0, c.loudness));
        m.prepare(64, 48000.0);
        float dB = 0.0f;
        ASSERT_TRUE(store.lookupDb(gainMatchKey(c.id, 48000.0), dB)) << c.id;
        EXPECT_NEAR(dB, c.expected, 1e-4f) << c.id;
    }

    // Set before prepare, because an existing entry must win: loudness -40 would recommend 22,
    // limited to 12, yet the 5 has to remain.
    store.setDb("nam:seedKept@48000", 5.0f);
    halvek::NamModule kept("nam:seedKept", "seedKept", writeCapture("seedKept", 48000.0, -40.0));
    kept.prepare(64, 48000.0);
    float dB = 0.0f;
    ASSERT_TRUE(store.lookupDb("nam:seedKept@48000", dB));
    EXPECT_EQ(dB, 5.0f);

    // A capture that gives no loudness has no level of its own to seed: a 0 dB entry would stop the
    // probe from ever measuring it.
    halvek::NamModule unrated("nam:seedNone", "seedNone", writeCapture("seedNone", 48000.0, std::nullopt));
    unrated.prepare(64, 48000.0);
    // Makes sure the entry is absent because of the missing loudness and not because the capture
    // failed to load.
    ASSERT_TRUE(unrated.isReady());
    EXPECT_FALSE(store.contains("nam:seedNone@48000"));
}

TEST(NamModule, AnUnusableCaptureSaysWhyAndPassesTheAudioDry)
{
    const auto file = sorvane::test::makeScratchFolder("namlinear").getChildFile("lin.nam");
    // Well-formed JSON, so the load gets as far as the architecture and is refused there, not
    // while parsing.
    file.replaceWithText(R"({"version": "0.5.4", "architecture": "Linear", "config": {}, "weights": []})");
    halvek::NamModule m("nam:lin", "lin", file);
    // Has to start before prepare, which loads the capture and reports the failure.
    testing::internal::CaptureStderr();
    m.prepare(64, 48000.0);
    const auto err = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        err.find("[NAM] load FAILED for '" + file.getFullPathName().toStdString() + "': unsupported architecture"),
        std::string::npos)
        << err;
    EXPECT_FALSE(m.isReady());
    EXPECT_EQ(run(m, 64), sine(64));

    // This file was never written; prepare has to return normally and leave the module not ready.
    halvek::NamModule missing("nam:none", "none", file.getSiblingFile("none.nam"));
    missing.prepare(64, 48000.0);
    EXPECT_FALSE(missing.isReady());
}
