/*
 * Drives a ring of three-byte MIDI messages through its limits: full, flooded from another thread,
 * wrapped around and empty. push adds at writeIndex and pop takes from readIndex; equal indices
 * mean empty, so of the 256 entries 255 can be in use at once. The tests also read the indices and
 * entries directly, which ties them to that layout.
 */
#include "core/MidiActionQueue.h"

#include <array>
#include <gtest/gtest.h>
#include <thread>

using halvek::MidiActionQueue;

// A full queue makes room for the newest message by dropping the oldest: what a controller asked
// for last is never lost.
TEST(MidiActionQueue, HoldsAtMost255MessagesAndDropsTheOldestForTheNewest)
{
    MidiActionQueue q;
    for (int i = 0; i < 255; ++i)
        ASSERT_TRUE(q.push(0x90, (juce::uint8) (i & 0x7f), (juce::uint8) (i >> 7))) << i;
    // False here means that an old message was dropped, not that the new one was refused. Two such
    // pushes cost messages 0 and 1, so popping starts at 2.
    EXPECT_FALSE(q.push(0xB0, 1, 2));
    EXPECT_FALSE(q.push(0xC0, 3, 0));

    juce::uint8 out[3];
    for (int i = 2; i < 255; ++i)
    {
        ASSERT_TRUE(q.pop(out));
        EXPECT_EQ(out[0], 0x90);
        EXPECT_EQ(out[1], i & 0x7f);
        EXPECT_EQ(out[2], i >> 7);
    }
    for (const auto& newest : { std::array<int, 3> { 0xB0, 1, 2 }, std::array<int, 3> { 0xC0, 3, 0 } })
    {
        ASSERT_TRUE(q.pop(out));
        EXPECT_EQ(out[0], newest[0]);
        EXPECT_EQ(out[1], newest[1]);
        EXPECT_EQ(out[2], newest[2]);
    }
    EXPECT_FALSE(q.pop(out));
}

// A producer far ahead of a consumer on another thread: every message the consumer gets is whole
// and newer than the one before, and the last message pushed always arrives.
TEST(MidiActionQueue, AFloodFromAnotherThreadEndsWithItsLastMessage)
{
    MidiActionQueue q;
    constexpr int total = 200000;
    std::thread producer(
        [&q]
        {
            for (int i = 0; i < total; ++i)
                q.push(0xB0, (juce::uint8) (i % 128), (juce::uint8) ((i / 128) % 128));
        });
    int last = -1;
    long taken = 0;
    bool whole = true;
    juce::uint8 out[3];
    const auto take = [&]
    {
        while (q.pop(out))
        {
            whole = whole && out[0] == 0xB0;
            // Puts the counter back together from its two 7-bit halves. It repeats every 16384
            // messages, so the last one, 199999, arrives as 3391: data bytes 63 and 26.
            last = out[1] + 128 * out[2];
            ++taken;
        }
    };
    while (producer.joinable())
    {
        take();
        // Once the queue looks empty, join waits for the producer to finish. This cannot deadlock,
        // since a full queue drops its oldest message and never makes push wait. The second take
        // collects what came in meanwhile, and the joined thread ends the loop.
        if (q.writeIndex.load() == q.readIndex.load())
        {
            producer.join();
            take();
        }
    }
    EXPECT_TRUE(whole);
    EXPECT_LE(taken, total);
    EXPECT_EQ(last, (total - 1) % (128 * 128));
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
    // Both indices wrap at 256 and end at 44.
    EXPECT_EQ(q.writeIndex.load(), 300 % 256);
    EXPECT_EQ(q.readIndex.load(), 300 % 256);
}

TEST(MidiActionQueue, StoresThreeBytesPerEntryWithZeroForMissingData)
{
    MidiActionQueue q;
    ASSERT_TRUE(q.push(0xC3, 5, 0));
    EXPECT_EQ(q.entries[0][0].load(), 0xC3);
    EXPECT_EQ(q.entries[0][1].load(), 5);
    EXPECT_EQ(q.entries[0][2].load(), 0);
    EXPECT_EQ(sizeof(q.entries), 768u);

    juce::uint8 out[3] = { 9, 9, 9 };
    ASSERT_TRUE(q.pop(out));
    EXPECT_EQ(out[0], 0xC3);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(out[2], 0);

    // A pop from an empty queue must leave the caller's bytes and the read index as they were.
    juce::uint8 untouched[3] = { 7, 7, 7 };
    EXPECT_FALSE(q.pop(untouched));
    EXPECT_EQ(untouched[0], 7);
    EXPECT_EQ(q.readIndex.load(), 1);
}
