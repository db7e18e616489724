/*
 * Checks the cabinet blend module with small fixture models whose effect can be read straight off
 * the output: Koskar halves the signal and lags, Nerrow quarters it without lag. SetUp installs
 * both packages before a module is prepared, and the prepared helper builds a module, sets its
 * three knobs and plays silence until the fade-in is over. Tests then send an impulse or a sine
 * and compare positions and levels, or look at the readiness and load status around prepare and
 * release.
 */
#include "gearpack/OrtApi.h"
#include "modules/fx/CabMixModule.h"
#include "support/GearPackages.h"

#include <gtest/gtest.h>

#include <cmath>

using halvek::CabMixModule;
namespace gear = sorvane::test::gear;

namespace
{
class CabMixModuleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        halvek::ort::initialiseApi();
        gear::installAndScan({ "koskar.zolx", "nerrow.zolx" });
    }
    void TearDown() override { gear::clearInstalledPackages(); }

    // Normalised knob values through the full ids, as the slot mapping sends them.
    static void set(CabMixModule& m, const char* id, float normalised)
    {
        m.setParameterById(juce::String("builtin.cab.412x212_") + id, normalised);
    }

    // Takes values in plain units and turns them into the 0 to 1 the knobs expect. Delay runs from
    // -5 to 5, so 0 becomes 0.5; mud cut runs from -6 to 0 dB, so -3 becomes 0.5 and 0 dB becomes
    // 1.
    static std::unique_ptr<CabMixModule> prepared(double rate, float mixPercent, float delay, float mudDb)
    {
        auto m = std::make_unique<CabMixModule>();
        m->prepare(256, rate);
        set(*m, "mix", mixPercent / 100.0f);
        set(*m, "delay", (delay + 5.0f) / 10.0f);
        set(*m, "mud_cut", (mudDb + 6.0f) / 6.0f);
        settle(*m);
        return m;
    }

    // Past the cabinets' crossfade from the dry signal. A cabinet also fades in again after a pause
    // in its calls (as after a host's stop), so a test that compares two blends settles each one
    // right before it plays: a slow machine may otherwise count the other's work as such a pause.
    static void settle(CabMixModule& m)
    {
        std::vector<float> silence(256, 0.0f);
        float* ch[] = { silence.data() };
        // Sixteen blocks are 4096 samples, about 43 ms at 96 kHz and 85 ms at 48 kHz.
        for (int b = 0; b < 16; ++b)
            m.process(ch, 1, 256);
    }

    // The response is taken from a single block, so the impulse position plus the longest lag must
    // stay below 256; here that is 10 + 43.
    static std::vector<float> impulseResponse(CabMixModule& m, int at)
    {
        std::vector<float> block(256, 0.0f);
        block[(size_t) at] = 1.0f;
        float* ch[] = { block.data() };
        m.process(ch, 1, 256);
        return block;
    }

    // Average position of the response, weighted by amplitude and counted from the given sample.
    // It can show lags between samples: equal values at 31 and 32, counted from 10, give 21.5. The
    // samples must not sum to zero, as the sum is the divisor.
    static float centroid(const std::vector<float>& y, int from)
    {
        double sum = 0.0, weighted = 0.0;
        for (size_t i = 0; i < y.size(); ++i)
        {
            sum += y[i];
            weighted += (double) ((int) i - from) * y[i];
        }
        return (float) (weighted / sum);
    }
};
} // namespace

TEST_F(CabMixModuleTest, KoskarLagsBehindNerrow)
{
    struct Case
    {
        double rate;
        float delay;
        float lag;
    };
    // Delay counts in samples at 96 kHz: a step of 5 moves the lag from 38 to 43 there, but from
    // 19 to 21.5 at 48 kHz, which is the same time. Mix is 0, so Koskar is heard alone.
    const Case cases[] = { { 96000.0, 0.0f, 38.0f }, { 96000.0, 5.0f, 43.0f }, { 96000.0, -5.0f, 33.0f },
                           { 48000.0, 0.0f, 19.0f }, { 48000.0, 5.0f, 21.5f }, { 48000.0, -5.0f, 16.5f } };
    for (const auto& c : cases)
    {
        auto m = prepared(c.rate, 0.0f, c.delay, 0.0f);
        ASSERT_TRUE(m->isReady());
        EXPECT_EQ(m->getLoadStatus(), 0);
        EXPECT_EQ(m->getLoadedSampleRate(), c.rate);
        const auto y = impulseResponse(*m, 10);
        EXPECT_NEAR(centroid(y, 10), c.lag, 1e-3f) << c.rate << " delay " << c.delay;
        float total = 0.0f;
        for (auto v : y)
            total += v;
        EXPECT_NEAR(total, 0.5f, 1e-5f); // the Koskar fixture halves its input
    }
}

TEST_F(CabMixModuleTest, MixEnds)
{
    struct Case
    {
        float mix;
        float atZero; // Nerrow (x0.25, no lag)
        float atLag;  // Koskar (x0.5, 38 samples later at 96 kHz)
    };
    // The blend is linear: at 50 percent Nerrow gives 0.25 * 0.5 = 0.125 at the impulse and Koskar
    // 0.5 * 0.5 = 0.25 at sample 10 + 38 = 48.
    for (const auto& c : { Case { 0.0f, 0.0f, 0.5f }, Case { 100.0f, 0.25f, 0.0f }, Case { 50.0f, 0.125f, 0.25f } })
    {
        auto m = prepared(96000.0, c.mix, 0.0f, 0.0f);
        const auto y = impulseResponse(*m, 10);
        EXPECT_NEAR(y[10], c.atZero, 1e-6f) << c.mix;
        EXPECT_NEAR(y[48], c.atLag, 1e-6f) << c.mix;
    }
}

TEST_F(CabMixModuleTest, MudCutIsABellAt310Hz)
{
    // Peak level of a sine of amplitude 0.5 through Nerrow alone, so 0.125 when the bell is flat.
    // The counter n runs on across blocks to keep the phase continuous, and the first 150 blocks
    // are left out so the filter has settled.
    const auto level = [](float mudDb, float freq) {
        auto m = prepared(48000.0, 100.0f, 0.0f, mudDb);
        std::vector<float> block(256);
        float* ch[] = { block.data() };
        float peak = 0.0f;
        for (int b = 0, n = 0; b < 200; ++b)
        {
            for (auto& s : block)
                s = 0.5f * std::sin(juce::MathConstants<float>::twoPi * freq * (float) n++ / 48000.0f);
            m->process(ch, 1, 256);
            if (b >= 150)
                for (auto s : block)
                    peak = std::max(peak, std::abs(s));
        }
        return peak;
    };
    const float flat = level(0.0f, 310.0f);
    EXPECT_NEAR(flat, 0.125f, 1e-3f);
    // Dividing by the flat level takes the cabinet's own gain out and leaves the bell's.
    EXPECT_NEAR(20.0f * std::log10(level(-6.0f, 310.0f) / flat), -6.0f, 0.1f);
    EXPECT_NEAR(20.0f * std::log10(level(-3.0f, 310.0f) / flat), -3.0f, 0.1f);
    EXPECT_NEAR(level(-6.0f, 5000.0f), 0.125f, 2e-3f);
}

TEST_F(CabMixModuleTest, MudCutDeclaresAValidRangeWithItsDefaultInTheMiddle)
{
    CabMixModule m;
    const auto& params = m.getManifest()->model_parameters;
    ASSERT_EQ(params.size(), 3);
    const auto& mud = params.getReference(2);
    EXPECT_EQ(mud.id, "mud_cut");
    EXPECT_LT(mud.min, mud.max);
    EXPECT_EQ(mud.min, -6.0f);
    EXPECT_EQ(mud.max, 0.0f);
    // The default is normalised although min and max are in dB, so 0.5 stands for -3 dB.
    EXPECT_FLOAT_EQ(mud.default_value, 0.5f);
    EXPECT_EQ(params.getReference(0).hint, "abratio");
    EXPECT_EQ(m.getModuleType(), 3);
}

TEST_F(CabMixModuleTest, LongHostBlocksAreChunkedAndTheOutputIsMono)
{
    auto whole = prepared(96000.0, 30.0f, 2.0f, -3.0f);
    auto pieces = prepared(96000.0, 30.0f, 2.0f, -3.0f);

    std::vector<float> input(1000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.3f * std::sin(0.05f * (float) i);

    auto left = input;
    // The 9.0 cannot come from the input, so equal sides prove that the right channel was
    // overwritten with the mono result.
    std::vector<float> right(1000, 9.0f);
    float* stereo[] = { left.data(), right.data() };
    settle(*whole);
    whole->process(stereo, 2, 1000);
    EXPECT_EQ(left, right);

    auto chunked = input;
    int offset = 0;
    settle(*pieces);
    // The pieces add up to 1000 and stay within the prepared 256. The single long call must match
    // them sample for sample.
    for (int n : { 256, 256, 256, 232 })
    {
        float* ch[] = { chunked.data() + offset };
        pieces->process(ch, 1, n);
        offset += n;
    }
    EXPECT_EQ(left, chunked);
    // A module that passed its input through would satisfy the comparisons above, so the signal
    // must also have changed.
    EXPECT_NE(left, input);
}

TEST_F(CabMixModuleTest, MissingCabinetLeavesTheBlendTransparent)
{
    gear::installAndScan({ "koskar.zolx" });
    CabMixModule m;
    EXPECT_EQ(m.getLoadStatus(), 0);
    // The missing cabinet shows up in the status at prepare and not at construction. The blend
    // then passes the input unchanged, without even the Koskar half.
    m.prepare(256, 96000.0);
    EXPECT_FALSE(m.isReady());
    EXPECT_EQ(m.getLoadStatus(), (int) EffectModule::LoadStatus::NoModelForRate);
    EXPECT_EQ(m.getLoadedSampleRate(), 0.0);
    std::vector<float> block(256, 0.2f);
    float* ch[] = { block.data() };
    m.process(ch, 1, 256);
    EXPECT_EQ(block, std::vector<float>(256, 0.2f));
}

TEST_F(CabMixModuleTest, QualityAndReleaseReachTheCabinets)
{
    auto m = prepared(48000.0, 50.0f, 0.0f, 0.0f);
    m->setQualityMode(1);
    EXPECT_TRUE(m->isReady()); // PRO models exist for both cabinets and were warmed up
    m->releaseResources();
    EXPECT_FALSE(m->isReady());
    // After a release the status differs from the 0 of a new module, and another prepare is needed
    // to become ready again.
    EXPECT_EQ(m->getLoadStatus(), 1);
    m->prepare(256, 48000.0);
    EXPECT_TRUE(m->isReady());
}
