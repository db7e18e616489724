// Chain edits rewrite the Module parameters of several slots while the processor is still loading
// the gear the previous edit asked for. Once the loads settle, every slot must hold the gear its
// Module parameter names.

#include "ChainTestSupport.h"
#include "gearpack/DynamicModule.h"
#include "ui/chain/ChainEditing.h"
#include "ui/chain/SignalFlowView.h"

#include <gtest/gtest.h>

using sorvane::test::ChainProcessor;

namespace
{
enum class Op
{
    Insert,
    Remove,
    Move,
    Release // lets the held loader go: the following edits meet loads in progress
};

struct Edit
{
    Op op;
    int a = 0, b = 0;
};

void apply(const Edit& e, halvek::SignalFlowView& view, ChainProcessor& c, std::atomic<bool>& hold)
{
    switch (e.op)
    {
    case Op::Insert:
        view.insertSlot(e.a, false);
        break;
    case Op::Remove:
        view.removeSlot(e.a);
        break;
    case Op::Move:
        halvek::moveSlotParameters(&c.p.apvts, e.a, e.b);
        break;
    case Op::Release:
        hold = false;
        break;
    }
    view.applyPendingCountChange();
}

juce::String describe(const std::vector<Edit>& edits)
{
    juce::String text;
    for (const auto& e : edits)
        text << (e.op == Op::Insert   ? " insert " + juce::String(e.a)
                 : e.op == Op::Remove ? " remove " + juce::String(e.a)
                 : e.op == Op::Move   ? " move " + juce::String(e.a) + ">" + juce::String(e.b)
                                      : juce::String(" release"));
    return text;
}
} // namespace

TEST(ChainEditWhileLoading, EverySlotEndsWithTheGearItsParameterNames)
{
    const auto& g = sorvane::test::installChainGear();
    ASSERT_TRUE(g.nam.startsWith("nam:"));
    ASSERT_TRUE(g.ir.startsWith("ir:"));

    const std::vector<std::vector<Edit>> sequences{
        {{Op::Insert, 1}, {Op::Remove, 3}, {Op::Release}},
        {{Op::Move, 0, 3}, {Op::Insert, 0}, {Op::Release}, {Op::Remove, 2}},
        {{Op::Remove, 0}, {Op::Move, 2, 0}, {Op::Release}, {Op::Insert, 2}, {Op::Move, 1, 4}},
        {{Op::Release}, {Op::Insert, 0}, {Op::Move, 5, 1}, {Op::Remove, 1}, {Op::Insert, 6}},
        {{Op::Move, 4, 0}, {Op::Move, 0, 4}, {Op::Release}, {Op::Move, 1, 2}, {Op::Remove, 4}},
    };
    const juce::String gear[] = {"builtin.gate", g.nam, g.ir, g.amp, "builtin.delay", g.amp, g.comp};
    const int kinds = (int) std::size(gear);
    for (const auto& id : gear)
        ASSERT_GT(ChainProcessor::indexOf(id), 0) << id;

    ChainProcessor c(6);
    halvek::SignalFlowView view(&c.p.slotChain, &c.p.apvts);
    for (const auto& edits : sequences)
    {
        for (int s = 0; s < 6; ++s)
            c.setPlain(slotModuleParamId(s), (float) ChainProcessor::indexOf(gear[s]));
        c.setPlain("activeSlotCount", 6.0f);
        ASSERT_TRUE(c.settle());
        // The chain is then torn up while the new gear is still on its way: the loader is held busy,
        // so every slot below shows its old gear or none while its parameter names the next.
        std::atomic<bool> hold{true};
        c.holdLoader(hold);
        for (int s = 0; s < 6; ++s)
            c.setPlain(slotModuleParamId(s), (float) ChainProcessor::indexOf(gear[(s + 1) % kinds]));
        int loading = 0;
        for (int s = 0; s < 6; ++s)
            loading += c.moduleIdIn(s) != c.namedModuleId(s) ? 1 : 0;
        EXPECT_EQ(loading, 6);

        for (const auto& e : edits)
            apply(e, view, c, hold);
        hold = false;
        ASSERT_TRUE(c.settle()) << describe(edits);

        for (int s = 0; s < 8; ++s)
            EXPECT_EQ(c.moduleIdIn(s), c.namedModuleId(s)) << describe(edits) << ": slot " << s;
    }
}

// The guitarist chooses gear and drags the slot away before the gear has arrived. Whether the
// loader was busy when the gear was chosen must not matter: the slot the gear lands in carries the
// new gear's default controls, not the ones its previous gear had been set to.
TEST(ChainEditWhileLoading, GearChosenThenMovedKeepsItsDefaultsWhateverTheLoaderIsDoing)
{
    const juce::String chosen = "builtin.delay";
    std::vector<std::vector<float>> landed;
    for (const bool busy : {false, true})
    {
        ChainProcessor c(6);
        c.setPlain(slotModuleParamId(1), (float) ChainProcessor::indexOf("builtin.chorus"));
        c.setPlain(slotModuleParamId(2), (float) ChainProcessor::indexOf("builtin.gate"));
        ASSERT_TRUE(c.settle());
        // The old gear's controls far from any default, so a copy of them shows.
        for (int i = 0; i < 5; ++i)
        {
            c.setPlain(slotKnobParamId(1, i), 0.93f);
            c.setPlain(slotButtonParamId(1, i), 0.87f);
            c.setPlain(slotSwitchParamId(1, i), 1.0f);
        }
        c.setPlain("slot1_eq_b0_gain", 9.0f);

        std::atomic<bool> hold{busy};
        if (busy)
            c.holdLoader(hold);
        ASSERT_TRUE(c.p.setSlotModuleIndex(1, ChainProcessor::indexOf(chosen)));
        halvek::moveSlotParameters(&c.p.apvts, 1, 3);
        hold = false;
        ASSERT_TRUE(c.settle());

        EXPECT_EQ(c.moduleIdIn(3), chosen) << (busy ? "busy" : "idle");
        EXPECT_EQ(c.moduleIdIn(1), "builtin.gate") << (busy ? "busy" : "idle");
        landed.push_back(halvek::readSlotValues(c.p.apvts, 3));
    }
    const auto ids = halvek::slotParameterIds(3);
    for (size_t k = 0; k < ids.size(); ++k)
        EXPECT_NEAR(landed[1][k], landed[0][k], 1.0e-4f) << ids[k];
}

// Neural gear moved between slots, with the moves made while gear is still on its way or not: each
// amp ends up playing with the gain knob of the slot it now sits in (the test amp's parameter model
// gives gain + 1.5 as its conditioning sum).
TEST(ChainEditWhileLoading, MovedNeuralGearPlaysWithItsSlotsKnobs)
{
    const auto& g = sorvane::test::installChainGear();
    const std::vector<std::pair<int, int>> moves{{0, 2}, {3, 0}, {1, 3}, {2, 1}};
    for (const bool busy : {false, true})
    {
        ChainProcessor c(5);
        const juce::String gear[] = {g.amp, "builtin.delay", g.amp, g.comp, g.amp};
        const float gains[] = {0.1f, 0.3f, 0.6f, 0.8f, 0.95f};
        for (int s = 0; s < 5; ++s)
        {
            c.setPlain(slotModuleParamId(s), (float) ChainProcessor::indexOf(gear[s]));
            c.setPlain(slotKnobParamId(s, 0), gains[s]);
        }
        ASSERT_TRUE(c.settle());

        std::atomic<bool> hold{busy};
        if (busy)
            c.holdLoader(hold);
        for (const auto& [from, to] : moves)
            halvek::moveSlotParameters(&c.p.apvts, from, to);
        hold = false;
        ASSERT_TRUE(c.settle());

        int amps = 0;
        for (int s = 0; s < 5; ++s)
        {
            ASSERT_EQ(c.moduleIdIn(s), c.namedModuleId(s)) << s;
            if (c.moduleIdIn(s) != g.amp)
                continue;
            ++amps;
            auto* amp = dynamic_cast<halvek::DynamicModule*>(c.p.slotChain.getSlot(s).getActiveModule());
            ASSERT_NE(amp, nullptr);
            const float expected = c.raw(slotKnobParamId(s, 0)) + 1.5f;
            EXPECT_TRUE(sorvane::test::pumpUntil(
                [&] { return std::abs(amp->getConditioningSum() - expected) < 1.0e-3f; }, 3000))
                << (busy ? "busy" : "idle") << ": slot " << s << " plays " << amp->getConditioningSum() << ", not "
                << expected;
        }
        EXPECT_EQ(amps, 3);
    }
}
