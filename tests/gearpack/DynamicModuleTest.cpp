/*
 * Loads small gear packages through the registry and checks what a module does around its models:
 * which sample rates and quality modes find a model, how long it warms up, how it fades between
 * the dry and the processed signal, and what its gain reduction meter shows. The fixture installs
 * the packages before each test and clears them afterwards. The helpers create and prepare a
 * module and feed it blocks of one constant value, so that a model's factor, or a counter kept in
 * its state, can be read from the output samples. Tests that depend on the time between blocks
 * replace the module's clock with a fake one.
 */
#include "gearpack/DynamicModule.h"
#include "gearpack/OrtApi.h"
#include "gearpack/ZolxModuleRegistry.h"
#include "support/GearPackages.h"

#include <gtest/gtest.h>

using halvek::DynamicModule;
using halvek::ZolxModuleRegistry;
namespace gear = sorvane::test::gear;

namespace
{
// Milliseconds, shared by the tests that use the fake clock. They only move it forward, so its
// value at the start of a test depends on what ran before; only differences matter.
juce::uint32 fakeNow = 1000;
juce::uint32 fakeClock()
{
    return fakeNow;
}

std::vector<float> run(EffectModule& m, float value, int n)
{
    std::vector<float> buffer((size_t) n, value);
    float* channels[] = { buffer.data() };
    m.process(channels, 1, n);
    return buffer;
}

// The level after any crossfade has passed: several blocks of a constant input, last sample.
float wetLevel(EffectModule& m, float value)
{
    std::vector<float> out;
    // 8 x 512 = 4096 samples, more than the longest crossfade measured below (2879 samples at 96
    // kHz), so the last sample is free of the dry signal.
    for (int b = 0; b < 8; ++b)
        out = run(m, value, 512);
    return out.back();
}

// The reference points into the module that m owns, so m must outlive it, and m must hold a
// DynamicModule.
DynamicModule& dyn(std::unique_ptr<EffectModule>& m)
{
    return *dynamic_cast<DynamicModule*>(m.get());
}

class DynamicModuleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        halvek::ort::initialiseApi();
        gear::installAndScan({ "booster.zolx", "multirate.zolx", "garbage.zolx", "settle.zolx", "never.zolx",
                               "never0.zolx", "rinsk.zolx", "lumbrel.zolx", "othercomp.zolx" });
    }
    void TearDown() override { gear::clearInstalledPackages(); }

    static std::unique_ptr<EffectModule> create(const char* id)
    {
        auto m = ZolxModuleRegistry::getInstance().createModule(id);
        EXPECT_NE(m, nullptr) << id;
        return m;
    }
    static std::unique_ptr<EffectModule> prepared(const char* id, double rate, int quality = 0)
    {
        auto m = create(id);
        // Quality is chosen before prepare, so the first load already looks for the model of that
        // quality.
        m->setQualityMode(quality);
        m->prepare(512, rate);
        return m;
    }
};
} // namespace

TEST_F(DynamicModuleTest, StatesAcrossPrepareRates)
{
    auto m = create("test.booster");
    EXPECT_FALSE(m->isReady());
    EXPECT_EQ(m->getLoadStatus(), 0);

    // At 44.1 kHz the module is not ready but reports status 0, unlike 96 kHz further down.
    // Meanwhile a block passes through dry, and the left channel is copied over the right one: the
    // right starts at 0 and ends at 0.3.
    m->prepare(512, 44100.0);
    EXPECT_FALSE(m->isReady());
    EXPECT_EQ(m->getLoadStatus(), 0);
    EXPECT_EQ(m->getLoadedSampleRate(), 0.0);
    std::vector<float> left(64, 0.3f), right(64, 0.0f);
    float* channels[] = { left.data(), right.data() };
    m->process(channels, 2, 64);
    EXPECT_EQ(left, std::vector<float>(64, 0.3f));
    EXPECT_EQ(right, left);

    m->prepare(512, 96000.0); // the booster has models for 48 kHz only
    EXPECT_FALSE(m->isReady());
    EXPECT_EQ(m->getLoadStatus(), (int) EffectModule::LoadStatus::NoModelForRate);
    EXPECT_FLOAT_EQ(wetLevel(*m, 0.3f), 0.3f);

    m->prepare(512, 48000.0);
    EXPECT_TRUE(m->isReady());
    EXPECT_EQ(m->getLoadStatus(), 0);
    EXPECT_EQ(m->getLoadedSampleRate(), 48000.0);
    EXPECT_FLOAT_EQ(wetLevel(*m, 0.3f), 0.15f);
}

TEST_F(DynamicModuleTest, QualitySwitchingAndMissingQuality)
{
    // The factors tell the models apart: at 48 kHz quality 0 halves the input (0.4 to 0.2) and
    // quality 1 quarters it (0.4 to 0.1), while the 96 kHz model gives three quarters (0.4 to
    // 0.3).
    auto m = prepared("test.multirate", 48000.0);
    EXPECT_FLOAT_EQ(wetLevel(*m, 0.4f), 0.2f);
    m->setQualityMode(1);
    EXPECT_TRUE(m->isReady());
    EXPECT_FLOAT_EQ(wetLevel(*m, 0.4f), 0.1f);

    m->prepare(512, 96000.0); // LITE only at 96 kHz
    EXPECT_EQ(m->getLoadStatus(), (int) EffectModule::LoadStatus::NoModelForQuality);
    EXPECT_FALSE(m->isReady());
    EXPECT_FLOAT_EQ(wetLevel(*m, 0.4f), 0.4f);

    m->prepare(512, 96000.0); // status 2 counts as settled: no reload
    EXPECT_EQ(m->getLoadStatus(), 2);

    // A quality change loads the model by itself, for the rate given to the last prepare; no
    // further prepare is needed.
    m->setQualityMode(0);
    EXPECT_EQ(m->getLoadStatus(), 0);
    EXPECT_TRUE(m->isReady());
    EXPECT_EQ(m->getLoadedSampleRate(), 96000.0);
    EXPECT_FLOAT_EQ(wetLevel(*m, 0.4f), 0.3f);
}

TEST_F(DynamicModuleTest, ModelBytesWithoutASessionAreNoSession)
{
    // The registry reads the garbage bytes fine; ONNX Runtime cannot make a session of them.
    auto m = create("test.garbage");
    EXPECT_FALSE(dyn(m).hasSessions());
    m->prepare(512, 48000.0);
    EXPECT_FALSE(dyn(m).hasSessions());
    EXPECT_FALSE(m->isReady());
    EXPECT_EQ(m->getLoadStatus(), (int) EffectModule::LoadStatus::NoModelForRate);
    EXPECT_FLOAT_EQ(wetLevel(*m, 0.25f), 0.25f);

    const char garbage[] = "not a model";
    const juce::MemoryBlock bytes(garbage, sizeof(garbage));
    halvek::ZolxFile manifest;
    manifest.name = "Garbage";
    DynamicModule direct(manifest, bytes, bytes, {}, {}, true);
    EXPECT_FALSE(direct.hasSessions());
    // Warming up must not make a module ready when it has no session to run.
    direct.warmUp(10);
    EXPECT_FALSE(direct.isReady());
}

TEST_F(DynamicModuleTest, SecondPrepareAtTheSameRateKeepsTheModelRunning)
{
    // The counter model's output tells how many runs its state has seen.
    const auto runs = [](EffectModule& m) { return (int) std::lround((run(m, 0.01f, 2048).back() - 0.005f) / 1e-7f); };
    auto m = prepared("test.settle", 48000.0);
    // The model gives half the input plus 1e-7 for each earlier run, so the lambda subtracts 0.005
    // and divides by the step. The 2048 samples outlast the crossfade. Measuring is itself a run:
    // 20 from the warm-up becomes 21 if the second prepare keeps the state, and would be 20 again
    // after a reload.
    EXPECT_EQ(runs(*m), 20);
    m->prepare(512, 48000.0);
    EXPECT_EQ(runs(*m), 21);

    m->releaseResources();
    EXPECT_TRUE(m->isReady());
    m->prepare(512, 48000.0);
    // Releasing drops the sessions, so this prepare loads and warms up afresh and the count starts
    // at 20 again.
    EXPECT_EQ(runs(*m), 20);
}

TEST_F(DynamicModuleTest, WarmUpBlockCounts)
{
    const auto runs = [](EffectModule& m, float k) {
        return (int) std::lround((run(m, 0.01f, 2048).back() - 0.005f) / k);
    };
    // The divisor k is the model's own step per run, 1e-7 for one and 1e-4 for the other; with the
    // wrong step the count would be off by a factor of 1000.
    EXPECT_EQ(runs(*prepared("test.settle", 48000.0), 1e-7f), 20);
    EXPECT_EQ(runs(*prepared("test.never", 48000.0), 1e-4f), 187);

    // No warm-up length: prepare uses 375 blocks, a quality change none at all.
    auto zero = prepared("test.never0", 48000.0);
    EXPECT_EQ(runs(*zero, 1e-4f), 375);
    zero->setQualityMode(1);
    EXPECT_TRUE(zero->isReady());
    EXPECT_EQ(runs(*zero, 1e-4f), 0);

    zero->warmUp(0);
    EXPECT_TRUE(zero->isReady());

    // Clearing brings the module back to where a load leaves it: a load's warm-up length.
    for (const auto& [id, blocks] : { std::pair { "test.never", 187 }, std::pair { "test.never0", 375 } })
    {
        auto m = prepared(id, 48000.0);
        run(*m, 0.01f, 2048);
        m->clearState();
        // The block before clearState has advanced the counter by one. Keeping the state would
        // give 188 or 376 here, and clearing it without a new warm-up would give 0.
        EXPECT_EQ(runs(*m, 1e-4f), blocks) << id;
    }
}

TEST_F(DynamicModuleTest, CrossfadeLengthsAndTheGapRule)
{
    struct Case
    {
        const char* id;
        double rate;
        float factor;
        int length;
    };
    // The lengths are one sample short of 30 ms: 0.03 x 48000 = 1440 and 0.03 x 96000 = 2880.
    const Case cases[] = { { "test.booster", 48000.0, 0.5f, 1439 }, { "test.multirate", 96000.0, 0.75f, 2879 } };
    for (const auto& c : cases)
    {
        auto m = prepared(c.id, c.rate);
        dyn(m).setClockForTesting(&fakeClock);
        std::vector<float> out;
        for (int b = 0; b < 16; ++b)
        {
            // Steps of 5 ms keep the gaps between blocks far below the 150 ms limit, so the fade
            // runs on across block borders. 16 x 256 = 4096 samples cover the longer fade.
            fakeNow += 5;
            const auto block = run(*m, 1.0f, 256);
            out.insert(out.end(), block.begin(), block.end());
        }
        EXPECT_FLOAT_EQ(out[0], 1.0f) << c.id;
        for (int i : { 1, c.length / 2, c.length - 1 })
        {
            // g is the processed share and rises linearly from 0 at sample 0 to 1 at sample
            // c.length. For the booster at i = 719, g = 1 - 720 / 1439 = 0.4997 and the output is
            // 0.4997 x 0.5 + 0.5003 = 0.7502.
            const float g = 1.0f - (float) (c.length - i) / (float) c.length;
            EXPECT_NEAR(out[(size_t) i], g * c.factor + (1.0f - g), 1e-5f) << c.id << " sample " << i;
        }
        EXPECT_FLOAT_EQ(out[(size_t) c.length], c.factor) << c.id;
        EXPECT_LT(out[(size_t) c.length - 1], 1.0f);
        EXPECT_GT(out[(size_t) c.length - 1], c.factor);

        fakeNow += 150;
        EXPECT_FLOAT_EQ(run(*m, 1.0f, 256).front(), c.factor) << "150 ms gap";
        // A gap of exactly 150 ms still counts as continuous play; one millisecond more starts the
        // crossfade again from the dry signal.
        fakeNow += 151;
        const auto after = run(*m, 1.0f, 256);
        EXPECT_FLOAT_EQ(after.front(), 1.0f) << "151 ms gap";
        EXPECT_LT(after.back(), 1.0f);
    }
}

TEST_F(DynamicModuleTest, SilenceGateFadesTheModelOutOverOneBlock)
{
    auto m = prepared("test.never", 48000.0);
    wetLevel(*m, 0.5f);
    const auto first = run(*m, 0.0f, 100);
    // The gate's gain at sample i of this 100-sample block is 1 - (i + 1) / 100: 0.99 at the first
    // sample, 0.5 at sample 49 and 0 at the last. Dividing by 0.99 recovers the ungated level.
    const float tail = first.front() / (1.0f - 0.01f); // the model's output of silence at this state
    EXPECT_GT(tail, 0.0f);
    EXPECT_NEAR(first[49], tail * 0.5f, 1e-4f);
    EXPECT_NEAR(first.back(), 0.0f, tail * 1e-5f);
    EXPECT_EQ(run(*m, 0.0f, 100), std::vector<float>(100, 0.0f));
    // An input of 1e-7 is tiny but not silence. The gate opens at once without fading in, so the
    // very first sample is already above the ungated level of before.
    const auto back = run(*m, 1e-7f, 100);
    EXPECT_GT(back.front(), tail);
}

TEST_F(DynamicModuleTest, LogicGainsAndPhase)
{
    struct Case
    {
        float inputGain;
        float outputGain;
        float phase;
        float expected; // for input 0.01 through the x0.5 booster
    };
    // Both gains are neutral at 0.5 and multiply by 10 at 1.0 (0.005 becomes 0.05); an input gain
    // of 0 silences the signal. Phase inverts at 1.0 but not at 0.5.
    const Case cases[] = {
        { 0.5f, 0.5f, 0.0f, 0.005f }, { 1.0f, 0.5f, 0.0f, 0.05f }, { 0.0f, 0.5f, 0.0f, 0.0f },
        { 0.5f, 1.0f, 0.0f, 0.05f },  { 0.5f, 0.5f, 1.0f, -0.005f }, { 0.5f, 0.5f, 0.5f, 0.005f },
    };
    for (const auto& c : cases)
    {
        auto m = prepared("test.booster", 48000.0);
        m->setParameterById("test.booster_input_gain", c.inputGain);
        m->setParameterById("test.booster_output_gain", c.outputGain);
        m->setParameterById("test.booster_phase", c.phase);
        EXPECT_NEAR(wetLevel(*m, 0.01f), c.expected, 1e-6f) << c.inputGain << " " << c.outputGain << " " << c.phase;
    }

    // Released sessions: still ready, the gains and the phase act on the unprocessed input.
    auto m = prepared("test.booster", 48000.0);
    m->setParameterById("test.booster_phase", 1.0f);
    m->releaseResources();
    EXPECT_TRUE(m->isReady());
    EXPECT_FLOAT_EQ(wetLevel(*m, 0.01f), -0.01f);
    m->prepare(512, 48000.0);
    // The phase set before the release is still in force after the reload: 0.01 x 0.5, inverted.
    EXPECT_FLOAT_EQ(wetLevel(*m, 0.01f), -0.005f);
}

TEST_F(DynamicModuleTest, CompressorMeter)
{
    auto m = prepared("test.rinsk", 48000.0);
    auto& d = dyn(m);
    d.setClockForTesting(&fakeClock);
    ASSERT_TRUE(d.hasGainReductionMeter());

    wetLevel(*m, 0.5f); // LITE gives 1.89 x the input: no reduction
    EXPECT_NEAR(d.gainReductionDb(), 0.0f, 1e-4f);

    m->setQualityMode(1); // PRO gives half of that
    // 100 x 512 samples are 1.07 s, more than six time constants of 0.16 s, so the meter has
    // settled at 20 x log10(0.5) = -6.02 dB.
    for (int b = 0; b < 100; ++b)
        run(*m, 0.5f, 512);
    EXPECT_NEAR(d.gainReductionDb(), -6.02f, 0.05f);

    // 0.16 s time constant: one second after the change it has moved by 1 - e^(-1/0.16) of the way.
    auto fresh = prepared("test.rinsk", 48000.0, 1);
    dyn(fresh).setClockForTesting(&fakeClock);
    wetLevel(*fresh, 0.5f); // 8 blocks of 512 = 85.3 ms, crossfade included
    // The ratio moves from 1 towards 0.5. After 85.3 ms, e^(-0.0853 / 0.16) = 0.587 of the way
    // remains, which gives 0.587 x 0.5 + 0.5 = 0.793, or about -2.0 dB.
    const float expectedRatio = std::exp(-(8.0f * 512.0f / 48000.0f) / 0.16f) * 0.5f + 0.5f;
    EXPECT_NEAR(dyn(fresh).gainReductionDb(), 20.0f * std::log10(expectedRatio), 0.3f);

    // Below the threshold: no reduction shown.
    auto quiet = prepared("test.rinsk", 48000.0, 1);
    dyn(quiet).setClockForTesting(&fakeClock);
    for (int b = 0; b < 50; ++b)
        run(*quiet, 0.03f / 1.89f, 512);
    EXPECT_NEAR(dyn(quiet).gainReductionDb(), 0.0f, 1e-4f);

    // The fake clock has stood still since the last block of d, so this reading is 300 ms old and
    // still shown. At 301 ms the meter falls back to 0.
    fakeNow += 300;
    EXPECT_LT(d.gainReductionDb(), -5.0f);
    fakeNow += 1;
    EXPECT_EQ(d.gainReductionDb(), 0.0f);

    struct Meter
    {
        const char* id;
        bool expected;
    };
    const Meter meters[] = { { "test.lumbrel", true }, { "test.othercomp", false }, { "test.booster", false } };
    for (const auto& c : meters)
    {
        auto other = create(c.id);
        // The answer is there before any prepare, so it does not depend on loaded models.
        EXPECT_EQ(dyn(other).hasGainReductionMeter(), c.expected) << c.id;
    }
}

TEST_F(DynamicModuleTest, TypeWordsAndDescriptors)
{
    struct Case
    {
        const char* type;
        int expected;
    };
    for (const auto& c : { Case { "booster", 0 }, Case { "amp", 1 }, Case { "comp", 2 }, Case { "cab", 3 },
                           Case { "reverb", 1 }, Case { "", 1 } })
    {
        halvek::ZolxFile manifest;
        manifest.type = c.type;
        // No model bytes are given: the type comes from the manifest's word alone. An unknown or
        // empty word gives 1, the same as "amp".
        EXPECT_EQ(DynamicModule(manifest, {}, {}, {}, {}, false).getModuleType(), c.expected) << c.type;
    }

    // A descriptor loads its own models when prepared.
    auto descriptor = ZolxModuleRegistry::getInstance().createDescriptorModule("test.booster");
    ASSERT_NE(descriptor, nullptr);
    EXPECT_FALSE(dyn(descriptor).hasSessions());
    EXPECT_FLOAT_EQ(wetLevel(*descriptor, 0.2f), 0.2f);
    descriptor->prepare(256, 48000.0);
    EXPECT_TRUE(descriptor->isReady());
    EXPECT_FLOAT_EQ(wetLevel(*descriptor, 0.2f), 0.1f);
}
