// A host automates "activeSlotCount" and a slot's Enable on its audio thread. With the chain views
// open nothing may allocate there; the views catch up on the message thread at their next poll.

#include "ChainTestSupport.h"
#include "support/AllocationCounter.h"
#include "ui/chain/DynamicParameterPanel.h"
#include "ui/chain/RackView.h"
#include "ui/chain/SignalFlowView.h"

#include <gtest/gtest.h>
#include <thread>

using sorvane::test::ChainProcessor;

// The test thread stands in for the host: it moves both parameters while a flow view, a rack view
// and a parameter panel watch them. After it ends, the views must still show the old state, and
// the test then runs each poll by hand to see the change arrive.
TEST(ChainViewAutomation, AutomatedCountAndEnableAllocateNothingOnTheAudioThread)
{
    // With no counter, a count of zero would prove nothing, so the whole test is skipped.
    if (!sorvane::test::allocationCountingAvailable())
        GTEST_SKIP() << "the sanitizer owns the allocator";

    ChainProcessor c(6);
    c.setPlain(slotModuleParamId(1), (float) ChainProcessor::indexOf("builtin.delay"));
    // The delay has to be running before the views are built, since the dimming checks at the end
    // need a control in slot 1.
    ASSERT_TRUE(c.settle());
    halvek::SignalFlowView flow(&c.p.slotChain, &c.p.apvts);
    flow.setBounds(0, 0, 966, 350);
    halvek::RackView rack(&c.p.slotChain, &c.p.apvts, &c.p.eqStores);
    rack.setBounds(0, 0, 966, 550);
    DynamicParameterPanel panel;
    panel.setState(&c.p.apvts);
    panel.setModule(&c.p.slotChain.getSlot(1), 1);
    panel.setBounds(0, 0, 900, 150);
    ASSERT_TRUE(panel.hasModule());

    auto* count = c.p.apvts.getParameter("activeSlotCount");
    auto* enable = c.p.apvts.getParameter("slot1Enable");
    // Starts at -1 so that a count never stored cannot pass as zero.
    long allocations = -1;
    std::thread audio(
        [&]
        {
            sorvane::test::startCountingAllocations();
            // From 6 the count goes down, up and down again; the views poll only afterwards, so
            // they take just the last value, 4.
            for (const float n : {3.0f, 8.0f, 4.0f})
                count->setValueNotifyingHost(count->convertTo0to1(n));
            for (const float on : {0.0f, 1.0f, 0.0f})
                enable->setValueNotifyingHost(on);
            allocations = sorvane::test::stopCountingAllocations();
        });
    // The join makes the count readable here and ends the thread's writes before the views are
    // polled.
    audio.join();
    EXPECT_EQ(allocations, 0);

    // Nothing changed on screen yet: each view takes the change at its next poll.
    EXPECT_EQ(flow.getNumBlocks(), 6);
    EXPECT_EQ(rack.getNumColumns(), 6);
    EXPECT_TRUE(flow.applyPendingCountChange());
    EXPECT_TRUE(rack.applyPendingCountChange());
    EXPECT_EQ(flow.getNumBlocks(), 4);
    EXPECT_EQ(rack.getNumColumns(), 4);

    auto* block = flow.getBlock(1);
    auto* column = rack.getColumn(1);
    EXPECT_TRUE(block->isSwitchedOn());
    EXPECT_TRUE(column->isSwitchedOn());
    block->timerCallback();
    column->timerCallback();
    EXPECT_FALSE(block->isSwitchedOn());
    EXPECT_FALSE(column->isSwitchedOn());
    ASSERT_GT(column->getNumControls(), 0);
    EXPECT_FLOAT_EQ(column->getControl(0)->getAlpha(), 0.4f);
    ASSERT_FALSE(panel.getControls().empty());
    // timerCallback is called through juce::Timer, where it is public; being virtual, it still
    // runs the panel's own poll.
    static_cast<juce::Timer&>(panel).timerCallback();
    EXPECT_FLOAT_EQ(panel.getControls().front().control->getAlpha(), 0.4f);
}
