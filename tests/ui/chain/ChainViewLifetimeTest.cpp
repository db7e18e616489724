// The slot views read their slots' gear many times a second while gear swaps, bank and song loads
// retire modules. They must never reach a module that left its slot: run under AddressSanitizer.

#include "ChainTestSupport.h"
#include "support/GuiTestSupport.h"
#include "ui/chain/RackView.h"
#include "ui/chain/SignalFlowView.h"
#include "ui/shell/GainReductionMeter.h"

#include <gtest/gtest.h>

using sorvane::test::ChainProcessor;

namespace
{
// One poll of everything the two views run on timers. Meters poll on timers of their own, so they
// go first here: a meter of gear that left its slot may tick before its column sees the change.
void pollViews(halvek::SignalFlowView& flow, halvek::RackView& rack)
{
    for (int i = 0; i < rack.getNumColumns(); ++i)
    {
        auto* column = rack.getColumn(i);
        for (int k = 0; k < column->getNumControls(); ++k)
            if (auto* meter = dynamic_cast<halvek::GainReductionMeter*>(column->getControl(k)))
                meter->timerCallback();
    }
    flow.applyPendingCountChange();
    for (int i = 0; i < flow.getNumBlocks(); ++i)
        flow.getBlock(i)->timerCallback();
    rack.applyPendingCountChange();
    for (int i = 0; i < rack.getNumColumns(); ++i)
        rack.getColumn(i)->timerCallback();
}

// Stops the blocks', columns' and meters' own timers, so that only pollViews reads the slots: a
// busy message thread can run a posted deletion before a view's next tick, and this makes that
// order certain.
void holdViewTimers(halvek::SignalFlowView& flow, halvek::RackView& rack)
{
    for (int i = 0; i < flow.getNumBlocks(); ++i)
        flow.getBlock(i)->stopTimer();
    for (int i = 0; i < rack.getNumColumns(); ++i)
    {
        auto* column = rack.getColumn(i);
        column->stopTimer();
        for (int k = 0; k < column->getNumControls(); ++k)
            if (auto* meter = dynamic_cast<juce::Timer*>(column->getControl(k)))
                meter->stopTimer();
    }
}
} // namespace

TEST(ChainViewLifetime, ViewsPollingThroughGearSwapsAndSongLoadsReachOnlyLiveGear)
{
    const auto& g = sorvane::test::installChainGear();
    const juce::String gear[] = {"builtin.gate",        g.nam,  g.ir, g.comp,      "builtin.delay", g.amp,
                                 "builtin.reverb.hall", g.comp, "",   "builtin.eq"};
    const int kinds = (int) std::size(gear);

    ChainProcessor c(6);
    halvek::SignalFlowView flow(&c.p.slotChain, &c.p.apvts);
    halvek::RackView rack(&c.p.slotChain, &c.p.apvts, &c.p.eqStores);
    flow.setBounds(0, 0, 966, 350);
    rack.setBounds(0, 0, 966, 550);

    auto& presets = c.p.presetManager;
    const auto bank = presets.currentBankId();
    const auto songs = presets.getSongIds(bank);
    ASSERT_GT(bank, 0u);
    ASSERT_GE(songs.size(), 2);

    juce::Random random(20260);
    for (int round = 0; round < 40; ++round)
    {
        if (round % 10 == 4 || round % 10 == 9)
        {
            // A compressor whose column shows its meter, then a load that clears the chain and its
            // cache: the meter's gear is freed before the views' next poll, and the meters tick first.
            c.setPlain(slotModuleParamId(round % 3), (float) ChainProcessor::indexOf(g.comp));
            ASSERT_TRUE(c.settle());
            pollViews(flow, rack);
            holdViewTimers(flow, rack);
            if (round % 10 == 9)
                c.p.onSongChanged(songs[(round / 10) % songs.size()], 0);
            else
                c.p.onBankChanged(bank);
            ASSERT_TRUE(c.settle());
            sorvane::test::runPostedMessages();
            pollViews(flow, rack);
        }
        for (int step = 0; step < 4; ++step)
        {
            const int slot = random.nextInt(6);
            const auto& id = gear[random.nextInt(kinds)];
            c.setPlain(slotModuleParamId(slot), id.isEmpty() ? 0.0f : (float) ChainProcessor::indexOf(id));
            if (random.nextInt(5) == 0)
                c.setPlain("activeSlotCount", (float) (3 + random.nextInt(6)));
            pollViews(flow, rack);
            // Let loads finish and retired modules go now and then, between the views' polls.
            sorvane::test::pumpUntil([] { return false; }, random.nextInt(30));
            pollViews(flow, rack);
        }
    }

    ASSERT_TRUE(c.settle());
    sorvane::test::runPostedMessages();
    pollViews(flow, rack);
    for (int i = 0; i < flow.getNumBlocks(); ++i)
    {
        const auto* module = c.p.slotChain.getSlot(i).getActiveModule();
        const auto running = module != nullptr ? module->getModuleId() : juce::String();
        // A factory song's gear that is not installed shows as missing: named, but not running.
        const auto& shown = flow.getBlock(i)->getShownGear();
        EXPECT_EQ(shown.present ? shown.id : juce::String(), running) << i;
        EXPECT_EQ(rack.getColumn(i)->getModuleId(), running) << i;
        EXPECT_EQ(rack.getColumn(i)->getShownGear(), shown) << i;
    }
}
