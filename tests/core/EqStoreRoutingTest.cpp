/*
 * Checks how EQ parameters reach the per-slot stores: by the copy at construction, by single
 * writes addressed by id, by parameter notifications and by a full push. The store's version goes
 * up by one per accepted write, which is how the tests tell a written id from an ignored one. The
 * last test uses a store's analyser fifo on its own, without a processor.
 */
#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
class EqStoreRouting : public testing::Test
{
protected:
    SorvaneAudioProcessor processor;
    EqBankStore& store3 = processor.eqStores[3];
};
} // namespace

TEST_F(EqStoreRouting, ConstructionCopiesTheEqParametersOverTheStoreDefaults)
{
    const float freqs[6] = { 80, 240, 800, 2500, 6000, 12000 };
    const int types[6] = { 0, 2, 2, 2, 2, 4 };
    for (auto& store : processor.eqStores)
    {
        for (int b = 0; b < 6; ++b)
        {
            EXPECT_FLOAT_EQ(store.bands[(size_t) b].freq, freqs[b]);
            EXPECT_EQ(store.bands[(size_t) b].type, types[b]);
            EXPECT_NEAR(store.bands[(size_t) b].q, 0.707f, 1e-6f);
        }
        // A new store is at version 1, and copying its parameters adds one each: six bands of six
        // fields plus the output level make 37.
        EXPECT_EQ(store.version.load(), 1 + 37);
    }

    // A store made without the processor shows its own defaults, which proves that the values
    // above came from the parameters.
    EqBankStore fresh;
    EXPECT_FLOAT_EQ(fresh.bands[0].freq, 1000.0f);
    EXPECT_EQ(fresh.bands[0].type, 2);
    EXPECT_EQ(fresh.version.load(), 1);
}

TEST_F(EqStoreRouting, WritesOneFieldPerIdAndBumpsTheVersion)
{
    struct Case
    {
        const char* id;
        float value;
        bool written;
    };
    // The two switches sit on either side of the threshold: 0.5 reads as off, 0.51 as on. Ignored
    // ids have an unknown field, a band or slot past the last one, or another form.
    const Case cases[] = {
        { "slot3_eq_b2_gain", -6.0f, true },  { "slot3_eq_output", 4.5f, true },
        { "slot3_eq_b2_type", 3.0f, true },   { "slot3_eq_b1_on", 0.5f, true },
        { "slot3_eq_b4_used", 0.51f, true },  { "slot3_eq_b0_freq", 123.0f, true },
        { "slot3_eq_b5_q", 2.5f, true },      { "slot3_eq_b2_width", 9.0f, false },
        { "slot3_eq_b6_gain", 9.0f, false },  { "slot3_eq_something", 9.0f, false },
        { "slot9_eq_b0_gain", 9.0f, false },  { "slot3Enable", 1.0f, false },
        { "other_eq_b0_gain", 9.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        const int before = store3.version.load();
        processor.applyEqParameter(c.id, c.value);
        EXPECT_EQ(store3.version.load(), before + (c.written ? 1 : 0));
    }

    EXPECT_FLOAT_EQ(store3.bands[2].gainDb, -6.0f);
    EXPECT_FLOAT_EQ(store3.outputDb, 4.5f);
    EXPECT_EQ(store3.bands[2].type, 3);
    EXPECT_FALSE(store3.bands[1].on);
    EXPECT_TRUE(store3.bands[4].used);
    EXPECT_FLOAT_EQ(store3.bands[0].freq, 123.0f);
    EXPECT_FLOAT_EQ(store3.bands[5].q, 2.5f);
    // The same band and field in the neighbouring slot must not move with slot 3.
    EXPECT_FLOAT_EQ(processor.eqStores[2].bands[2].gainDb, 0.0f);

    // The type rounds halves away from zero.
    processor.applyEqParameter("slot3_eq_b0_type", 1.5f);
    EXPECT_EQ(store3.bands[0].type, 2);
}

TEST_F(EqStoreRouting, ParameterChangesReachTheStoreAndPushAllCopiesEverything)
{
    auto* gain = processor.apvts.getParameter("slot5_eq_b3_gain");
    ASSERT_NE(gain, nullptr);
    // The setter takes a normalised value, so 7.5 dB is converted first; the round trip is why the
    // check below allows a small tolerance.
    gain->setValueNotifyingHost(gain->convertTo0to1(7.5f));
    EXPECT_NEAR(processor.eqStores[5].bands[3].gainDb, 7.5f, 1e-4f);

    // A wholesale change of the tree without listeners, then the push.
    processor.eqStores[5].bands[3].gainDb = 0.0f;
    // The parameter still holds 7.5 because only the store's field was overwritten, so the push
    // has to restore it.
    const int before = processor.eqStores[0].version.load();
    processor.pushAllEqStores();
    EXPECT_NEAR(processor.eqStores[5].bands[3].gainDb, 7.5f, 1e-4f);
    EXPECT_EQ(processor.eqStores[0].version.load(), before + 37);
    EXPECT_EQ(eqParameterIds(5).size(), 37);
}

TEST(EqBankStoreAnalyser, FifoAveragesChannelsAndDropsWhatDoesNotFit)
{
    EqBankStore store;
    float out[8] = {};
    EXPECT_EQ(store.popAnalyserSamples(out, 8), 0);

    // Each pair has a mean of 2, from (1 + 3) / 2 to (4 + 0) / 2.
    const float left[4] = { 1, 2, 3, 4 }, right[4] = { 3, 2, 1, 0 };
    store.pushAnalyserSamples(left, right, 4);
    EXPECT_EQ(store.popAnalyserSamples(out, 8), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(out[i], 2.0f);

    // More than the fifo holds in a single push: the part that fits, at most 16384 samples, is
    // kept and the rest is dropped.
    std::vector<float> big(20000, 1.0f);
    store.pushAnalyserSamples(big.data(), big.data(), (int) big.size());
    std::vector<float> drained(20000);
    const int got = store.popAnalyserSamples(drained.data(), (int) drained.size());
    EXPECT_GT(got, 16000);
    EXPECT_LT(got, 16385);
}
