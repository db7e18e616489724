#include "core/MidiActionQueue.h"

#include <gtest/gtest.h>

using halvek::MidiActionQueue;

TEST(MidiActionQueue, HoldsAtMost255MessagesAndKeepsTheQueuedOnesWhenFull)
{
    MidiActionQueue q;
    for (int i = 0; i < 255; ++i)
        ASSERT_TRUE(q.push(0x90, (juce::uint8) (i & 0x7f), (juce::uint8) (i >> 7))) << i;
    EXPECT_FALSE(q.push(0xB0, 1, 2));

    juce::uint8 out[3];
    for (int i = 0; i < 255; ++i)
    {
        ASSERT_TRUE(q.pop(out));
        EXPECT_EQ(out[0], 0x90);
        EXPECT_EQ(out[1], i & 0x7f);
        EXPECT_EQ(out[2], i >> 7);
    }
    EXPECT_FALSE(q.pop(out));
}

TEST(MidiActionQueue, WrapsAroundInOrder)
{
    MidiActionQueue q;
    juce::uint8 out[3];
    for (int i = 0; i < 300; ++i)
    {
        ASSERT_TRUE(q.push(0xB1, (juce::uint8) (i % 128), 64));
        ASSERT_TRUE(q.pop(out));
        EXPECT_EQ(out[1], i % 128);
    }
    EXPECT_EQ(q.writeIndex.load(), 300 % 256);
    EXPECT_EQ(q.readIndex.load(), 300 % 256);
}

TEST(MidiActionQueue, StoresThreeBytesPerEntryWithZeroForMissingData)
{
    MidiActionQueue q;
    ASSERT_TRUE(q.push(0xC3, 5, 0));
    EXPECT_EQ(q.entries[0][0], 0xC3);
    EXPECT_EQ(q.entries[0][1], 5);
    EXPECT_EQ(q.entries[0][2], 0);
    EXPECT_EQ(sizeof(q.entries), 768u);

    juce::uint8 out[3] = { 9, 9, 9 };
    ASSERT_TRUE(q.pop(out));
    EXPECT_EQ(out[0], 0xC3);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(out[2], 0);

    juce::uint8 untouched[3] = { 7, 7, 7 };
    EXPECT_FALSE(q.pop(untouched));
    EXPECT_EQ(untouched[0], 7);
    EXPECT_EQ(q.readIndex.load(), 1);
}
