// A host automates "activeSlotCount" and a slot's Enable on its audio thread. With the chain views
// open nothing may allocate there; the views catch up on the message thread at their next poll.

#include "ChainTestSupport.h"
#include "support/AllocationCounter.h"
#include "ui/chain/SignalFlowView.h"

#include <gtest/gtest.h>
#include <thread>

using sorvane::test::ChainProcessor;

TEST(ChainViewAutomation, AutomatedCountAndEnableAllocateNothingOnTheAudioThread)
{
    if (!sorvane::test::allocationCountingAvailable())
        GTEST_SKIP() << "the sanitizer owns the allocator";

    ChainProcessor c(6);
    halvek::SignalFlowView flow(&c.p.slotChain, &c.p.apvts);
    flow.setBounds(0, 0, 966, 350);

    auto* count = c.p.apvts.getParameter("activeSlotCount");
    auto* enable = c.p.apvts.getParameter("slot1Enable");
    long allocations = -1;
    std::thread audio(
        [&]
        {
            sorvane::test::startCountingAllocations();
            for (const float n : {3.0f, 8.0f, 4.0f})
                count->setValueNotifyingHost(count->convertTo0to1(n));
            for (const float on : {0.0f, 1.0f, 0.0f})
                enable->setValueNotifyingHost(on);
            allocations = sorvane::test::stopCountingAllocations();
        });
    audio.join();
    EXPECT_EQ(allocations, 0);

    EXPECT_EQ(flow.getNumBlocks(), 6);
    EXPECT_TRUE(flow.applyPendingCountChange());
    EXPECT_EQ(flow.getNumBlocks(), 4);
    auto* block = flow.getBlock(1);
    EXPECT_TRUE(block->isSwitchedOn());
    block->timerCallback();
    EXPECT_FALSE(block->isSwitchedOn());
}
