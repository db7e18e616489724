/*
 * Checks chain edits by what they do to the parameters of all eight slots. A typical test gives
 * the slots distinct values, takes a snapshot, makes one edit, works out the expected chain from
 * the snapshot and compares the two. Parameter values change during the edit itself, whereas the
 * view takes up a new slot count and selection in applyPendingCountChange and the gear arrives
 * later, which is why the tests call settle before they look at loaded gear. The last two tests
 * send the same kinds of edit through undo, redo and A/B compare.
 */
#include "ui/chain/ChainEditing.h"

#include "ChainTestSupport.h"
#include "ui/chain/SignalFlowView.h"

#include <gtest/gtest.h>

using halvek::indexAfterMove;
using halvek::slotParameterIds;
using sorvane::test::ChainProcessor;

namespace
{
using Chain = std::vector<std::vector<float>>; // every slot's 56 plain values

// Reads all eight slots whatever the active count is, so an edit that disturbs a slot beyond the
// end of the chain shows too.
Chain readChain(const juce::AudioProcessorValueTreeState& state)
{
    Chain chain;
    for (int s = 0; s < 8; ++s)
        chain.push_back(halvek::readSlotValues(state, s));
    return chain;
}

// Gives every parameter of every slot a legal value of its own, so that each copy shows where it
// came from: stepped, boolean, choice and skewed parameters among them.
void fillDistinct(ChainProcessor& c)
{
    // Eight different pieces of gear, one for each slot, so the Module value alone tells where a
    // slot came from.
    const int gear[] = {ChainProcessor::indexOf("builtin.delay"),  ChainProcessor::indexOf("builtin.chorus"),
                        ChainProcessor::indexOf("builtin.phaser"), ChainProcessor::indexOf("builtin.tremolo"),
                        ChainProcessor::indexOf("builtin.gate"),   ChainProcessor::indexOf("builtin.flanger"),
                        ChainProcessor::indexOf("builtin.eq"),     ChainProcessor::indexOf("builtin.vibe")};
    for (int s = 0; s < 8; ++s)
    {
        const auto ids = slotParameterIds(s);
        for (size_t k = 0; k < ids.size(); ++k)
        {
            auto* parameter = c.p.apvts.getParameter(ids[k]);
            ASSERT_NE(parameter, nullptr) << ids[k];
            // Position 0 is the Module parameter. It gets the index of real gear, since the
            // fraction below would pick an arbitrary one.
            if (k == 0)
            {
                ASSERT_GT(gear[s], 0);
                c.setPlain(ids[k], (float) gear[s]);
                continue;
            }
            const auto& range = parameter->getNormalisableRange();
            // The remainder plus one lies in 1..17, so the fraction stays off both ends of the
            // range. For k = 4, slot 2 gives 54 % 17 + 1 = 4, or 0.21, and slot 3 gives 67 % 17 +
            // 1 = 17, or 0.89. At the same k the eight slots have eight different fractions before
            // snapping.
            const float fraction = (float) ((s * 13 + (int) k * 7) % 17 + 1) / 19.0f;
            c.setPlain(ids[k], range.snapToLegalValue(range.convertFrom0to1(fraction)));
        }
    }
}

// Plain values pass through the 0..1 form and back, so the rounding error grows with the range: a
// 20..20000 Hz parameter may be off by about 0.2, a 0..1 parameter by about 0.00001.
float tolerance(ChainProcessor& c, const juce::String& id)
{
    const auto& range = c.p.apvts.getParameter(id)->getNormalisableRange();
    return 1.0e-5f * (range.end - range.start) + 1.0e-6f;
}

// Every slot holds the values `expected` gives it (slot s of the chain compared with expected[s]).
void expectChain(ChainProcessor& c, const Chain& expected, const juce::String& what)
{
    const auto now = readChain(c.p.apvts);
    for (int s = 0; s < 8; ++s)
    {
        const auto ids = slotParameterIds(s);
        for (size_t k = 0; k < ids.size(); ++k)
            EXPECT_NEAR(now[(size_t) s][k], expected[(size_t) s][k], tolerance(c, ids[k])) << what << ": " << ids[k];
    }
}

// Reads the parameter and not the view, so it is already right before applyPendingCountChange has
// run.
int count(ChainProcessor& c)
{
    return juce::roundToInt(c.raw("activeSlotCount"));
}

// Only the first four of the 56 values are reset. The rest stay as they are, so an inserted slot
// is expected to keep the controls that stood at its position.
void setFreshSlot(std::vector<float>& values)
{
    values[0] = 0.0f; // no gear
    values[1] = 1.0f; // on
    values[2] = 0.5f; // unity in and out
    values[3] = 0.5f;
}
} // namespace

TEST(ChainEditing, SlotParameterIdsShareOneOrderAcrossSlots)
{
    const auto ids = slotParameterIds(3);
    ASSERT_EQ(ids.size(), 56u);
    // The layout is 4 general values, five each of _k, _b and _s, six EQ bands of 6 values from
    // position 19, and the EQ output: 4 + 15 + 36 + 1 = 56. Band 1 therefore starts at 19 + 6 =
    // 25.
    const std::vector<std::pair<size_t, const char*>> expected{
        {0, "slot3Module"},       {1, "slot3Enable"},       {2, "slot3InGain"},       {3, "slot3OutGain"},
        {4, "slot3_k0"},          {8, "slot3_k4"},          {9, "slot3_b0"},          {14, "slot3_s0"},
        {18, "slot3_s4"},         {19, "slot3_eq_b0_freq"}, {24, "slot3_eq_b0_used"}, {25, "slot3_eq_b1_freq"},
        {54, "slot3_eq_b5_used"}, {55, "slot3_eq_output"}};
    for (const auto& [k, id] : expected)
        EXPECT_EQ(ids[k], id) << k;

    // Slots are copied value by value by position, which works only while every slot lists its
    // parameters in the same order.
    const auto other = slotParameterIds(6);
    for (size_t k = 0; k < ids.size(); ++k)
        EXPECT_EQ(other[k], ids[k].replace("slot3", "slot6")) << k;
}

TEST(ChainEditing, IndexAfterMove)
{
    struct Case
    {
        int from, to;
        std::vector<std::pair<int, int>> map; // index -> where it lands
    };
    // Moving 1 to 4 lowers 2, 3 and 4 by one; moving 4 to 1 raises 1, 2 and 3 by one. Indexes
    // outside the span stay, and a negative end on either side means no move at all.
    const Case cases[] = {
        {1, 4, {{0, 0}, {1, 4}, {2, 1}, {3, 2}, {4, 3}, {5, 5}}},
        {4, 1, {{0, 0}, {1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 5}}},
        {0, 7, {{0, 7}, {7, 6}, {3, 2}}},
        {3, 3, {{0, 0}, {3, 3}, {4, 4}}},
        {-1, 2, {{0, 0}, {1, 1}, {2, 2}}},
        {2, -1, {{2, 2}, {3, 3}}},
    };
    for (const auto& c : cases)
        for (const auto& [index, lands] : c.map)
            EXPECT_EQ(indexAfterMove(index, c.from, c.to), lands) << c.from << "->" << c.to << " index " << index;
}

TEST(ChainEditing, SetParameterValueWritesPlainValuesThroughTheRange)
{
    ChainProcessor c;
    auto* state = &c.p.apvts;
    struct Case
    {
        const char* id;
        float plain;
        float expected;
    };
    const Case cases[] = {
        {"slot1Module", 17.0f, 17.0f},          // stepped 0..127
        {"slot1Enable", 0.0f, 0.0f},            // boolean
        {"slot1_eq_b2_type", 3.0f, 3.0f},       // choice: High Shelf
        {"slot1_eq_b2_freq", 1234.0f, 1234.0f}, // skewed 20..20000 Hz
        {"slot1_eq_b2_gain", -30.0f, -24.0f},   // beyond the range: clamped
        {"activeSlotCount", 3.0f, 3.0f},
    };
    for (const auto& k : cases)
    {
        halvek::setParameterValue(state, k.id, k.plain);
        EXPECT_NEAR(c.raw(k.id), k.expected, 0.01f) << k.id;
    }
    // An unknown id and a null state are both ignored. The 17 from the first case must still be
    // there afterwards, which shows that the 3 went nowhere.
    halvek::setParameterValue(state, "noSuchParameter", 1.0f); // skipped
    halvek::setParameterValue(nullptr, "slot1Module", 3.0f);
    EXPECT_EQ(c.raw("slot1Module"), 17.0f);
}

TEST(ChainEditing, InsertShiftsEverySlotParameterUpAndWritesTheCountLast)
{
    struct Case
    {
        int count, index;
        int insertedAt; // -1: nothing happens
    };
    // An index beyond the end is brought back to the count, 10 of 5 becoming 5, and a negative one
    // to 0. A chain of eight is full and refuses the insert.
    const Case cases[] = {
        {5, 2, 2}, {5, 10, 5}, {5, -3, 0}, {1, 0, 0}, {7, 7, 7}, {7, 0, 0}, {8, 3, -1},
    };
    ChainProcessor c;
    halvek::SignalFlowView view(&c.p.slotChain, &c.p.apvts);
    fillDistinct(c);
    for (const auto& k : cases)
    {
        c.setPlain("activeSlotCount", (float) k.count);
        view.applyPendingCountChange();
        const auto before = readChain(c.p.apvts);
        view.insertSlot(k.index, false);

        auto expected = before;
        const juce::String what = "insert at " + juce::String(k.index) + " of " + juce::String(k.count);
        if (k.insertedAt >= 0)
        {
            // The loop includes k.count because the chain grows by one. Inserting at 2 of 5 puts
            // the old slots 2, 3 and 4 into 3, 4 and 5, and leaves 6 and 7 alone.
            for (int s = k.insertedAt + 1; s <= k.count; ++s)
                expected[(size_t) s] = before[(size_t) s - 1];
            setFreshSlot(expected[(size_t) k.insertedAt]);
            EXPECT_EQ(count(c), k.count + 1) << what;
            EXPECT_EQ(view.getPendingSelectIndex(), k.insertedAt) << what;
        }
        else
        {
            // A refused insert leaves no selection waiting either.
            EXPECT_EQ(count(c), k.count) << what;
            EXPECT_EQ(view.getPendingSelectIndex(), -1) << what;
        }
        expectChain(c, expected, what);
        view.applyPendingCountChange();
        // Back to the distinct values for the next case.
        fillDistinct(c);
    }
    EXPECT_TRUE(c.settle());
}

TEST(ChainEditing, RemoveShiftsTheFollowingSlotsDownAndEmptiesTheLast)
{
    struct Case
    {
        int count, index;
        bool removes;
        int selectsAfter;
    };
    // The slot before the removed one is selected next, or slot 0 when the first goes. The only
    // slot of a chain cannot be removed, nor can an index outside the active ones.
    const Case cases[] = {
        {3, 0, true, 0},   {4, 2, true, 1},   {8, 7, true, 6},    {2, 1, true, 0},
        {1, 0, false, -1}, {4, 4, false, -1}, {4, -1, false, -1},
    };
    ChainProcessor c;
    halvek::SignalFlowView view(&c.p.slotChain, &c.p.apvts);
    fillDistinct(c);
    for (const auto& k : cases)
    {
        c.setPlain("activeSlotCount", (float) k.count);
        view.applyPendingCountChange();
        // A known selection, so that a refused removal can be seen to leave it alone.
        view.selectSlot(0);
        const auto before = readChain(c.p.apvts);
        view.removeSlot(k.index);

        auto expected = before;
        const juce::String what = "remove " + juce::String(k.index) + " of " + juce::String(k.count);
        if (k.removes)
        {
            // Removing 2 of 4 copies the old slot 3 into 2. Slot 3 then loses only its Module
            // value; its other values stay behind, as the line after the loop expects.
            for (int v = k.index; v <= k.count - 2; ++v)
                expected[(size_t) v] = before[(size_t) v + 1];
            expected[(size_t) k.count - 1][0] = 0.0f;
            EXPECT_EQ(count(c), k.count - 1) << what;
            // The selection is dropped at once, and the new one waits as an index until
            // applyPendingCountChange below turns it into a selected block.
            EXPECT_EQ(view.getSelectedBlock(), nullptr) << what;
            EXPECT_EQ(view.getPendingSelectIndex(), k.selectsAfter) << what;
            view.applyPendingCountChange();
            ASSERT_NE(view.getSelectedBlock(), nullptr) << what;
            EXPECT_EQ(view.getSelectedBlock()->getSlotIndex(), k.selectsAfter) << what;
        }
        else
        {
            EXPECT_EQ(count(c), k.count) << what;
            EXPECT_EQ(view.getSelectedBlock(), view.getBlock(0)) << what; // not even the selection moves
        }
        expectChain(c, expected, what);
        fillDistinct(c);
    }
    EXPECT_TRUE(c.settle());
}

TEST(ChainEditing, MoveRewritesOnlyTheSlotsBetween)
{
    // The last two pairs leave 0..7 at one end and must change nothing, just like the move from 3
    // to 3.
    const std::pair<int, int> moves[] = {{1, 4}, {4, 1}, {0, 2}, {7, 0}, {3, 3}, {-1, 2}, {2, 8}};
    ChainProcessor c(8);
    fillDistinct(c);
    for (const auto& [from, to] : moves)
    {
        // The chain is not refilled between moves, so each one starts from the order the previous
        // one left.
        const auto before = readChain(c.p.apvts);
        halvek::moveSlotParameters(&c.p.apvts, from, to);
        auto expected = before;
        // For 1 -> 4 the loop covers slots 1 to 4: slot 1 is expected in 4, and 2, 3 and 4 in 1, 2
        // and 3.
        if (from >= 0 && to >= 0 && from <= 7 && to <= 7)
            for (int s = juce::jmin(from, to); s <= juce::jmax(from, to); ++s)
                expected[(size_t) indexAfterMove(s, from, to)] = before[(size_t) s];
        expectChain(c, expected, "move " + juce::String(from) + " -> " + juce::String(to));
        EXPECT_EQ(count(c), 8);
    }
    EXPECT_TRUE(c.settle());
}

TEST(ChainEditing, WithoutAParameterTreeNothingHappens)
{
    ChainProcessor c;
    // The view has a slot chain to show but no parameters to write to.
    halvek::SignalFlowView view(&c.p.slotChain, nullptr);
    view.selectSlot(1);
    view.insertSlot(0, true);
    view.removeSlot(0);
    halvek::moveSlotParameters(nullptr, 0, 1);
    EXPECT_EQ(count(c), 6);
    // The insert asked for the new slot to be opened, so a request left waiting would show here.
    EXPECT_EQ(view.getPendingOpenIndex(), -1);
    EXPECT_EQ(view.getSelectedBlock(), view.getBlock(1));
}

// One undo takes back a whole chain edit, the gear in every slot included, and one redo makes it
// again: the edits write dozens of parameters in one go, and the gear follows the Module values.
// The undo also comes at once, before the parameter tree has taken the edit's values on its own
// timer, as a quick key press after a drag does.
TEST(ChainEditing, OneUndoTakesBackAWholeEditAndOneRedoMakesItAgain)
{
    enum class Op
    {
        Move,
        Insert,
        Remove,
        ChooseGear
    };
    // `b` is the target of a move; for a gear choice a negative value means no gear. Insert and
    // Remove do not read it.
    struct Case
    {
        Op op;
        int a, b;
        const char* what;
    };
    const Case cases[] = {
        {Op::Move, 1, 4, "move 1 -> 4"},
        {Op::Move, 5, 0, "move 5 -> 0"},
        {Op::Insert, 2, 0, "insert at 2"},
        {Op::Remove, 1, 0, "remove 1"},
        {Op::ChooseGear, 3, 0, "choose gear for 3"},
        {Op::ChooseGear, 2, -1, "empty slot 2"},
    };
    ChainProcessor c(6);
    halvek::SignalFlowView view(&c.p.slotChain, &c.p.apvts);
    // The gear that is loaded now, as against gearNamed, which gives what the Module parameters
    // ask for. The two differ while loads are under way.
    const auto gearInSlots = [&c]
    {
        std::vector<juce::String> ids;
        for (int s = 0; s < 8; ++s)
            ids.push_back(c.moduleIdIn(s));
        return ids;
    };
    const auto gearNamed = [&c]
    {
        std::vector<juce::String> ids;
        for (int s = 0; s < 8; ++s)
            ids.push_back(c.namedModuleId(s));
        return ids;
    };
    // The second copy takes up values that changed while the gear settled, so none of them is left
    // to enter a later transaction.
    const auto flushAndSettle = [&c]
    {
        c.p.apvts.copyState(); // the tree, and with it the undo history, takes the parameter values
        EXPECT_TRUE(c.settle());
        c.p.apvts.copyState();
    };
    for (const bool atOnce : {false, true})
        for (const auto& k : cases)
        {
            const juce::String what = juce::String(k.what) + (atOnce ? ", undone at once" : "");
            fillDistinct(c);
            c.setPlain("activeSlotCount", 6.0f);
            view.applyPendingCountChange();
            // The starting values must be in the tree before the history is cleared; otherwise
            // they would be recorded afterwards and undone along with the edit.
            flushAndSettle();
            c.p.clearUndoHistory();
            c.p.beginUndoTransaction();
            // An earlier edit of its own, which the undo of the chain edit must leave alone.
            c.setPlain(slotKnobParamId(6, 0), 0.25f);
            flushAndSettle();
            // Closes off the knob change, so that one undo stops short of it. `before` holds the
            // 0.25, and the insert overwrites that knob by moving slot 5 into 6, so the undo has
            // to bring it back.
            c.p.beginUndoTransaction();
            const auto before = readChain(c.p.apvts);
            const auto gearBefore = gearInSlots();

            switch (k.op)
            {
            case Op::Move:
                halvek::moveSlotParameters(&c.p.apvts, k.a, k.b);
                break;
            case Op::Insert:
                view.insertSlot(k.a, false);
                break;
            case Op::Remove:
                view.removeSlot(k.a);
                break;
            case Op::ChooseGear:
                ASSERT_TRUE(c.p.setSlotModuleIndex(k.a, k.b < 0 ? 0 : ChainProcessor::indexOf("builtin.reverb.hall")));
                break;
            }
            const auto after = readChain(c.p.apvts);
            // Taken from the parameters, because the gear itself may still be loading at this
            // point.
            const auto gearAfter = gearNamed();
            const int countAfter = count(c);
            // Guards the case itself: if the edit left the gear as it was, the undo checks on gear
            // would prove nothing.
            ASSERT_NE(gearAfter, gearBefore) << what;
            // In the other pass the undo follows directly, with no flush, no settling and no new
            // transaction in between.
            if (!atOnce)
            {
                view.applyPendingCountChange();
                flushAndSettle();
                EXPECT_EQ(gearInSlots(), gearAfter) << what;
                c.p.beginUndoTransaction();
            }

            c.p.undo();
            view.applyPendingCountChange();
            flushAndSettle();
            expectChain(c, before, what + ", undone");
            EXPECT_EQ(gearInSlots(), gearBefore) << what << ", undone";
            EXPECT_EQ(count(c), 6) << what << ", undone";

            c.p.beginUndoTransaction();
            // The flush after the undo must not have recorded anything as a new edit, or there
            // would be nothing left to redo.
            c.p.redo();
            view.applyPendingCountChange();
            flushAndSettle();
            expectChain(c, after, what + ", redone");
            EXPECT_EQ(gearInSlots(), gearAfter) << what << ", redone";
            EXPECT_EQ(count(c), countAfter) << what << ", redone";
        }
}

// A/B compare across chain edits: each side gets back its own gear and every slot value, while the
// global levels and tempo keep what they were set to last. The edits on side B are also left still
// loading when the first switch back comes.
TEST(ChainEditing, AbCompareGivesEachSideItsChainAndGearBack)
{
    for (const bool loading : {false, true})
    {
        ChainProcessor c(6);
        const auto gearInSlots = [&c]
        {
            std::vector<juce::String> ids;
            for (int s = 0; s < 8; ++s)
                ids.push_back(c.moduleIdIn(s));
            return ids;
        };
        fillDistinct(c);
        ASSERT_TRUE(c.settle());
        const auto chainA = readChain(c.p.apvts);
        const auto gearA = gearInSlots();

        c.p.toggleAbCompare(); // side B starts as a copy of A
        ASSERT_TRUE(c.settle());
        std::atomic<bool> hold{loading};
        if (loading)
            c.holdLoader(hold);
        halvek::moveSlotParameters(&c.p.apvts, 1, 4);
        ASSERT_TRUE(c.p.setSlotModuleIndex(2, ChainProcessor::indexOf("builtin.reverb.hall")));
        c.setPlain(slotKnobParamId(2, 1), 0.8f);
        // Read after all three edits on side B. With the loader held the gear is not there yet, so
        // the list below comes from the Module parameters.
        const auto chainB = readChain(c.p.apvts);
        std::vector<juce::String> gearB;
        for (int s = 0; s < 8; ++s)
            gearB.push_back(c.namedModuleId(s));
        ASSERT_NE(gearB, gearA);

        // The live value of each before every switch: the switch must leave it as it is.
        const std::pair<const char*, std::array<float, 3>> globals[] = {{"inputGain", {-7.0f, -6.0f, -5.0f}},
                                                                        {"outputGain", {4.0f, 5.0f, 6.0f}},
                                                                        {"manualBpm", {97.0f, 98.0f, 99.0f}},
                                                                        {"qualityMode", {1.0f, 0.0f, 1.0f}},
                                                                        {"loadMode", {2.0f, 1.0f, 2.0f}}};
        // Three switches lead to A, B and A again, so side B is also restored once and side A
        // twice. Each turn sets new global values first, which makes a value brought back from a
        // stored side stand out.
        for (int turn = 0; turn < 3; ++turn)
        {
            for (const auto& [id, values] : globals)
                c.setPlain(id, values[(size_t) turn]);
            c.p.toggleAbCompare();
            // Let go only after the switch, so the first turn of the loading pass switches while
            // side B's gear is still held up. Later turns find the loader free.
            hold = false;
            ASSERT_TRUE(c.settle());
            const bool onA = turn % 2 == 0;
            const juce::String what = juce::String(onA ? "side A" : "side B") + (loading ? ", loading" : "");
            expectChain(c, onA ? chainA : chainB, what);
            EXPECT_EQ(gearInSlots(), onA ? gearA : gearB) << what;
            for (const auto& [id, values] : globals)
                EXPECT_NEAR(c.raw(id), values[(size_t) turn], 0.01f) << what << ": " << id;
        }
    }
}
