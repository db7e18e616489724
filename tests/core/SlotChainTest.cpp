#include "FakeModules.h"
#include "core/SlotChain.h"

#include <gtest/gtest.h>

using namespace sorvane::test;

namespace
{
struct Block
{
    explicit Block(int n, float value = 1.0f) : left((size_t) n, value), right((size_t) n, value) {}
    float** channels()
    {
        ptrs[0] = left.data();
        ptrs[1] = right.data();
        return ptrs;
    }
    std::vector<float> left, right;
    float* ptrs[2] {};
};
} // namespace

TEST(SlotRamp, MakeupGainMovesAtMostOneStepPerSample)
{
    struct Case
    {
        double rate;
        float target;
        int blockSize;
        float expectedAtEnd;
    };
    const Case cases[] = {
        { 48000.0, 2.0f, 480, 1.5f },      // step 1/960: half-way after 10 ms
        { 48000.0, 2.0f, 960, 2.0f },      // a full change of 1.0 takes 20 ms
        { 48000.0, 2.0f, 2000, 2.0f },     // and then stays at the target
        { 96000.0, 0.5f, 960, 0.5f },      // downwards, 1/1920 per sample
        { 96000.0, 0.0f, 960, 0.5f },
        { 44100.0, 1.25f, 100, 1.0f + 100.0f / 882.0f },
    };
    for (const auto& c : cases)
    {
        Slot slot;
        GainModule unity(1.0f);
        slot.setModule(&unity);
        slot.prepare(c.blockSize, c.rate);
        slot.makeupGainTarget.store(c.target);

        Block block(c.blockSize);
        slot.process(block.channels(), 2, c.blockSize);
        EXPECT_NEAR(block.left.back(), c.expectedAtEnd, 1.0e-4f) << c.rate << " " << c.target << " " << c.blockSize;
        EXPECT_NEAR(block.right.back(), c.expectedAtEnd, 1.0e-4f);
        // The first sample already carries the advanced factor.
        const float step = (float) (1.0 / (0.02 * c.rate));
        EXPECT_NEAR(block.left.front(), 1.0f + juce::jlimit(-step, step, c.target - 1.0f), 1.0e-6f);
        EXPECT_NEAR(slot.makeupGainCurrent, c.expectedAtEnd, 1.0e-4f);
    }
}

TEST(SlotRamp, ConstantFactorIsAppliedOverTheWholeBlock)
{
    Slot slot;
    GainModule unity(1.0f);
    slot.setModule(&unity);
    slot.prepare(64, 48000.0);
    slot.makeupGainTarget.store(0.5f);
    slot.makeupGainCurrent = 0.5f;
    Block block(64);
    slot.process(block.channels(), 2, 64);
    for (float v : block.left)
        EXPECT_FLOAT_EQ(v, 0.5f);
}

TEST(SlotRamp, DisabledOrEmptySlotLeavesBlockAndRampAlone)
{
    for (bool empty : { true, false })
    {
        Slot slot;
        GainModule gain(3.0f);
        if (!empty)
        {
            slot.setModule(&gain);
            slot.enabled.store(false);
        }
        slot.prepare(64, 48000.0);
        slot.makeupGainTarget.store(2.0f);
        Block block(64, 0.25f);
        slot.process(block.channels(), 2, 64);
        for (float v : block.left)
            EXPECT_EQ(v, 0.25f);
        EXPECT_EQ(slot.makeupGainCurrent, 1.0f);
        EXPECT_EQ(gain.processedSamples, 0);
    }
}

TEST(SlotRamp, RampAdvancesWithoutChannels)
{
    Slot slot;
    GainModule unity(1.0f);
    slot.setModule(&unity);
    slot.prepare(480, 48000.0);
    slot.makeupGainTarget.store(2.0f);
    slot.process(nullptr, 0, 480);
    EXPECT_NEAR(slot.makeupGainCurrent, 1.5f, 1.0e-4f);
}

TEST(SlotChain, ActiveCountIgnoresValuesOutsideOneToEight)
{
    SlotChain chain;
    EXPECT_EQ(chain.getActiveCount(), 6);
    for (int bad : { 0, 9, -1 })
    {
        chain.setActiveCount(bad);
        EXPECT_EQ(chain.getActiveCount(), 6);
    }
    chain.setActiveCount(8);
    EXPECT_EQ(chain.getActiveCount(), 8);
}

TEST(SlotChain, RunsOnlyActiveSlotsAndTellsThemTheTempo)
{
    SlotChain chain;
    GainModule first(2.0f), second(3.0f);
    chain.getSlot(0).setModule(&first);
    chain.getSlot(1).setModule(&second);
    chain.prepare(32, 48000.0);
    chain.setActiveCount(1);

    Block block(32);
    chain.process(block.channels(), 2, 32);
    EXPECT_FLOAT_EQ(block.left[5], 2.0f);
    EXPECT_EQ(second.processedSamples, 0);

    chain.setTempo(6, 8, 133.0);
    EXPECT_EQ(first.tempoNumerator, 6);
    EXPECT_EQ(first.tempoDenominator, 8);
    EXPECT_DOUBLE_EQ(first.tempoBpm, 133.0);
    EXPECT_EQ(second.tempoNumerator, 0);

    // Raising the count makes the prepared slot audible at once.
    chain.setActiveCount(2);
    Block again(32);
    chain.process(again.channels(), 2, 32);
    EXPECT_FLOAT_EQ(again.right[31], 6.0f);
}

TEST(SlotChain, InputAndOutputGainsSurroundTheSlots)
{
    SlotChain chain;
    GainModule module(2.0f);
    chain.getSlot(0).setModule(&module);
    chain.prepare(16, 48000.0);

    chain.inputGain.store(0.0f);
    Block silent(16);
    chain.process(silent.channels(), 2, 16);
    EXPECT_EQ(silent.left[3], 0.0f);
    EXPECT_EQ(module.processedSamples, 16); // the modules still run

    chain.inputGain.store(0.5f);
    chain.outputGain.store(3.0f);
    Block block(16);
    chain.process(block.channels(), 2, 16);
    EXPECT_FLOAT_EQ(block.left[0], 3.0f);
}
