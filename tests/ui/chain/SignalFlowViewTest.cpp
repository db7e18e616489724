/*
 * Checks how the view places its blocks and insert buttons, and how pointer and host input become
 * changes of the slot chain. Each test puts a view over a test processor's chain and parameter
 * tree and records what the view's callbacks report. Inserting or removing a slot changes the
 * active count parameter at once, but the block components stay as they were until
 * applyPendingCountChange() rebuilds them and applies the selection that was waiting. The tests
 * call that poll and the long-press timer by hand, so the order of events is fixed and no test
 * waits for real time.
 */
#include "ui/chain/SignalFlowView.h"

#include "ChainTestSupport.h"
#include "support/GuiTestSupport.h"

#include <gtest/gtest.h>
#include <thread>

using halvek::SignalFlowView;
using halvek::SlotBlock;
using sorvane::test::ChainProcessor;

namespace
{
struct FlowFixture
{
    // The view takes raw pointers into `c`, so `c` must be constructed first; the order of the
    // member declarations below ensures that, whatever the order of this list.
    explicit FlowFixture(int count, int w = 966, int h = 350) : c(count), view(&c.p.slotChain, &c.p.apvts)
    {
        view.setBounds(0, 0, w, h);
        // A cleared selection arrives as a null block and is recorded as -1, so tests can tell
        // "cleared" from "nothing reported".
        view.onSelectionChanged = [this](SlotBlock* b) { selections.push_back(b != nullptr ? b->getSlotIndex() : -1); };
        view.onOpenSelector = [this](SlotBlock* b) { opened.push_back(b->getSlotIndex()); };
        view.onReorder = [this](int from, int to) { reorders.emplace_back(from, to); };
    }

    juce::Point<float> cellCentre(int i) const { return view.cellFor(i).getCentre().toFloat(); }

    // A press on block i as the view hears it through its mouse listener.
    void pressBlock(int i)
    {
        auto& block = *view.getBlock(i);
        // The position is in the block's own coordinates and lies on its card, past the 14 px
        // strip at the left and top.
        view.mouseDown(sorvane::test::makeMouseEvent(block, {60.0f, 60.0f}));
    }
    void dragTo(juce::Point<float> p) { view.mouseDrag(sorvane::test::makeMouseEvent(view, p, {}, 1, {}, true)); }
    void release(juce::Point<float> p) { view.mouseUp(sorvane::test::makeMouseEvent(view, p)); }

    // One flag per insert button in layout order. The trailing "+" is included as the last entry,
    // so six blocks give seven flags.
    std::vector<bool> shownGapButtons() const
    {
        std::vector<bool> shown;
        for (int k = 0; k < view.getNumInsertButtons(); ++k)
            shown.push_back(view.getInsertButton(k)->isVisible());
        return shown;
    }

    ChainProcessor c;
    SignalFlowView view;
    std::vector<int> selections, opened;
    std::vector<std::pair<int, int>> reorders;
};

// The bounds a component is gliding to, or its present bounds when it is not animated. Tests can
// check a glide's target without letting the animation run.
juce::Rectangle<int> destinationOf(juce::Component& c)
{
    return juce::Desktop::getInstance().getAnimator().getComponentDestination(&c);
}
} // namespace

// With 6 blocks the row is 6 * 115 + 5 * 26 = 820 wide, so it ends at 49 + 820 = 869 and the
// trailing "+" starts 14 px later at 883. Gap buttons are centred in their gap: the second at 49 +
// 115 + 13 = 177, hence x = 166 for a width of 22. Vertically all is centred: (350 - 92) / 2 =
// 129.
TEST(SignalFlowView, LayoutPlacesBlocksGapsAndTheTrailingPlus)
{
    struct Case
    {
        int w, h, n;
        int blockWidth, gap, originX, originY;
        std::vector<juce::Rectangle<int>> points; // first gap point, second (if any), trailing
    };
    const Case cases[] = {
        {966, 350, 6, 115, 26, 49, 129, {{25, 164, 22, 22}, {166, 164, 22, 22}, {883, 162, 26, 26}}},
        {966, 350, 1, 115, 52, 401, 129, {{364, 164, 22, 22}, {530, 162, 26, 26}}},
        {966, 130, 7, 103, 16, 50, 19, {{36, 59, 12, 12}, {155, 59, 12, 12}, {881, 52, 26, 26}}},
        {966, 350, 8, 93, 16, 51, 129, {}},
    };
    for (const auto& k : cases)
    {
        FlowFixture f(k.n, k.w, k.h);
        const auto l = f.view.computeLayout();
        const juce::String what = juce::String(k.n) + " blocks in " + juce::String(k.w) + "x" + juce::String(k.h);
        EXPECT_EQ(l.blockWidth, k.blockWidth) << what;
        EXPECT_EQ(l.gap, k.gap) << what;
        EXPECT_EQ(l.originX, k.originX) << what;
        EXPECT_EQ(l.originY, k.originY) << what;
        EXPECT_EQ(l.blockHeight, 92) << what;
        // A row of n blocks has n + 1 insert points, one before each block and one at the end.
        // With eight blocks there are none, not even the trailing one.
        ASSERT_EQ(l.insertPoints.size(), k.points.empty() ? 0u : (size_t) k.n + 1) << what;
        if (!k.points.empty())
        {
            EXPECT_EQ(l.insertPoints.front().bounds, k.points.front()) << what;
            EXPECT_EQ(l.insertPoints.back().bounds, k.points.back()) << what;
            // The trailing point inserts at index n, which appends after the last block.
            EXPECT_EQ(l.insertPoints.back().index, k.n) << what;
            if (k.n > 1)
                EXPECT_EQ(l.insertPoints[1].bounds, k.points[1]) << what;
        }
        // Each block's card sits on its cell; the component reaches 14 px further left and up.
        for (int i = 0; i < k.n; ++i)
        {
            const juce::Rectangle<int> cell{k.originX + i * (k.blockWidth + k.gap), k.originY, k.blockWidth, 92};
            EXPECT_EQ(f.view.getBlock(i)->getBodyBounds(), cell) << what << " block " << i;
            // Negative trims enlarge the rectangle: the first cell of the first case, at (49, 129)
            // and 115 x 92, gives a component at (35, 115) of 129 x 106.
            EXPECT_EQ(f.view.getBlock(i)->getBounds(), cell.withTrimmedLeft(-14).withTrimmedTop(-14)) << what;
        }
        // Only the trailing "+" shows before the pointer comes near a gap.
        const auto shown = f.shownGapButtons();
        for (size_t p = 0; p < l.insertPoints.size(); ++p)
            EXPECT_EQ(shown[p], l.insertPoints[p].index == k.n) << what << " button " << p;
    }
}

TEST(SignalFlowView, AGapPlusShowsNearItsGapAndInsertsThereWithTheSelector)
{
    FlowFixture f(6);
    // The cells repeat every 115 + 26 = 141 px from x = 49, so block 3 starts at 472 and the
    // middle of the gap before it is 472 - 13 = 459.
    const float gapCentre = 459.0f; // between blocks 2 and 3 (gap 26)
    struct Case
    {
        juce::Point<float> pointer;
        int shownButton; // -1: no gap button
    };
    // The cases sit on both sides of each limit: a gap button shows up to 28 px sideways and 56 px
    // up or down from its centre at y = 175, and is hidden one pixel further. x = 20 is near the
    // gap before the first block; x = 900 is at the trailing "+", which is no gap.
    const Case cases[] = {
        {{gapCentre, 175.0f}, 3},
        {{gapCentre + 28.0f, 175.0f}, 3},
        {{gapCentre + 29.0f, 175.0f}, -1},
        {{gapCentre, 119.0f}, 3},
        {{gapCentre, 118.0f}, -1},
        {{gapCentre, 231.0f}, 3},
        {{gapCentre, 232.0f}, -1},
        {{20.0f, 175.0f}, 0},
        {{900.0f, 175.0f}, -1},
    };
    for (const auto& k : cases)
    {
        sorvane::test::mouseMove(f.view, k.pointer);
        const auto shown = f.shownGapButtons();
        for (int b = 0; b < 6; ++b)
            EXPECT_EQ(shown[(size_t) b], b == k.shownButton) << k.pointer.toString() << " button " << b;
        EXPECT_TRUE(shown[6]) << "the trailing plus stays";
    }

    sorvane::test::mouseMove(f.view, {gapCentre, 175.0f});
    auto* plus = f.view.getInsertButton(3);
    // Clicking a "+" must not take the keyboard focus from whatever holds it.
    EXPECT_FALSE(plus->getWantsKeyboardFocus());
    EXPECT_EQ(plus->getName(), "addSlot");
    sorvane::test::click(*plus, {5.0f, 5.0f});
    EXPECT_EQ(f.c.raw("activeSlotCount"), 7.0f);
    EXPECT_EQ(f.view.getNumBlocks(), 6) << "the views rebuild on the next poll";
    // Only now do the seven blocks exist, so only now can the new block 3 be selected and its
    // selector opened.
    EXPECT_TRUE(f.view.applyPendingCountChange());
    EXPECT_EQ(f.view.getNumBlocks(), 7);
    EXPECT_EQ(f.view.getSelectedBlock(), f.view.getBlock(3));
    EXPECT_EQ(f.opened, std::vector<int>{3});
    EXPECT_EQ(f.selections.back(), 3);

    // Leaving the view hides the gap buttons. Seven blocks have seven of them, 0 to 6; the
    // trailing one is now button 7 and is not checked here.
    sorvane::test::mouseExit(f.view, {-5.0f, 175.0f});
    const auto shown = f.shownGapButtons();
    for (int b = 0; b < 7; ++b)
        EXPECT_FALSE(shown[(size_t) b]) << b;
}

// insertSlot() and removeSlot() leave a target index behind that takes effect only with the
// rebuild. After a removal the block before the removed one is selected, but never one below 0:
// removing slot 0 selects block 0.
TEST(SignalFlowView, PendingSelectionIsAppliedWhenTheCountArrives)
{
    FlowFixture f(4);
    f.view.insertSlot(2, false);
    EXPECT_TRUE(f.view.applyPendingCountChange());
    EXPECT_EQ(f.view.getSelectedBlock(), f.view.getBlock(2));
    EXPECT_TRUE(f.opened.empty());

    f.view.removeSlot(0);
    EXPECT_EQ(f.selections.back(), -1) << "the selection is cleared at once";
    EXPECT_TRUE(f.view.applyPendingCountChange());
    EXPECT_EQ(f.view.getNumBlocks(), 4);
    EXPECT_EQ(f.view.getSelectedBlock(), f.view.getBlock(0));
    EXPECT_FALSE(f.view.applyPendingCountChange()) << "nothing new";

    // An insert whose count never grows (the host set it back first) opens nothing.
    f.view.insertSlot(4, true);
    // The count goes up to 5 and back to 4 before the poll, so the poll sees no growth. The
    // waiting index must still be dropped, or a later, unrelated insert would open the selector.
    f.c.setPlain("activeSlotCount", 4.0f);
    f.view.applyPendingCountChange();
    EXPECT_TRUE(f.opened.empty());
    EXPECT_EQ(f.view.getPendingOpenIndex(), -1);
}

TEST(SignalFlowView, AHostCountChangeRebuildsAndKeepsTheSelectionUnlessItsBlockGoes)
{
    FlowFixture f(6);
    f.view.selectSlot(2);
    // Drops the entry that selectSlot(2) made, so that the list shows only what the rebuilds
    // report.
    f.selections.clear();
    auto* count = f.c.p.apvts.getParameter("activeSlotCount");
    std::thread host([count] { count->setValueNotifyingHost(count->convertTo0to1(4.0f)); });
    // Joining first means the parameter change is complete before the checks, so the unchanged
    // block count is no accident of timing.
    host.join();
    EXPECT_EQ(f.view.getNumBlocks(), 6) << "nothing is rebuilt on the host's thread";
    EXPECT_TRUE(f.view.applyPendingCountChange());
    EXPECT_EQ(f.view.getNumBlocks(), 4);
    EXPECT_EQ(f.view.getSelectedBlock(), f.view.getBlock(2));
    // Block 2 survives the cut to four, so the selection is kept and no callback fires. With two
    // blocks left it is gone, and one -1 is reported.
    EXPECT_TRUE(f.selections.empty());

    std::thread host2([count] { count->setValueNotifyingHost(count->convertTo0to1(2.0f)); });
    host2.join();
    EXPECT_TRUE(f.view.applyPendingCountChange());
    EXPECT_EQ(f.view.getNumBlocks(), 2);
    EXPECT_EQ(f.view.getSelectedBlock(), nullptr);
    EXPECT_EQ(f.selections, std::vector<int>{-1});
}

// The lifted block follows the pointer while the others glide to show the order a drop would give.
// The view reports the move through onReorder and only moves its components; each block keeps its
// index in the view.
TEST(SignalFlowView, ALongPressLiftsABlockAndADropReportsTheMove)
{
    FlowFixture f(6);
    // Held 300 ms (the timer fires), dragged over block 4's cell.
    f.pressBlock(1);
    EXPECT_EQ(f.view.getPressIndex(), 1);
    EXPECT_FALSE(f.view.isDragging());
    // Stands for the end of the 300 ms hold: until the timer fires, a press is only remembered.
    f.view.timerCallback();
    ASSERT_TRUE(f.view.isDragging());
    EXPECT_NEAR(f.view.getBlock(1)->getAlpha(), 0.7f, 0.01f);

    f.dragTo(f.cellCentre(4));
    EXPECT_EQ(f.view.getHoverIndex(), 4);
    EXPECT_EQ(f.view.getBlock(1)->getBounds().getCentre(), f.cellCentre(4).toInt());
    // Pairs of block and position: with block 1 lifted to cell 4, blocks 2 to 4 each move one cell
    // left to close the hole, while 0 and 5 stay.
    const std::pair<int, int> glides[] = {{0, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 5}};
    for (const auto& [block, position] : glides)
        EXPECT_EQ(destinationOf(*f.view.getBlock(block)), f.view.blockBoundsFor(position)) << block;

    f.release(f.cellCentre(4));
    EXPECT_EQ(f.reorders, (std::vector<std::pair<int, int>>{{1, 4}}));
    EXPECT_FALSE(f.view.isDragging());
    // After the drop the bounds themselves are compared, not the destinations: the blocks must
    // already be in place and fully opaque.
    const std::pair<int, int> placed[] = {{0, 0}, {1, 4}, {2, 1}, {3, 2}, {4, 3}, {5, 5}};
    for (const auto& [block, position] : placed)
    {
        EXPECT_EQ(f.view.getBlock(block)->getBounds(), f.view.blockBoundsFor(position)) << block;
        EXPECT_FLOAT_EQ(f.view.getBlock(block)->getAlpha(), 1.0f) << block;
    }

    // Dropped back over its own cell: nothing is reported and the blocks glide home.
    f.view.resized();
    f.pressBlock(2);
    f.view.timerCallback();
    f.dragTo(f.cellCentre(3));
    // The detour over cell 3 makes the other blocks give way first, so the return has something to
    // undo. The block's own cell does not count as a target.
    f.dragTo(f.cellCentre(2));
    EXPECT_EQ(f.view.getHoverIndex(), -1);
    f.release(f.cellCentre(2));
    EXPECT_EQ(f.reorders.size(), 1u);
    for (int b = 0; b < 6; ++b)
        EXPECT_EQ(destinationOf(*f.view.getBlock(b)), f.view.blockBoundsFor(b)) << b;
}

// The release clears the press index, and that is what keeps a timer firing late from lifting a
// block nobody holds.
TEST(SignalFlowView, AShortPressSelectsAndLiftsNothing)
{
    FlowFixture f(6);
    auto& block = *f.view.getBlock(3);
    // Released before the 300 ms timer fired: the view and the block both hear the press.
    f.pressBlock(3);
    sorvane::test::click(block, {60.0f, 60.0f});
    f.release(f.cellCentre(3));
    EXPECT_FALSE(f.view.isDragging());
    EXPECT_EQ(f.view.getPressIndex(), -1);
    f.view.timerCallback(); // a late timer finds no press
    EXPECT_FALSE(f.view.isDragging());
    EXPECT_TRUE(f.reorders.empty());
    EXPECT_EQ(f.view.getSelectedBlock(), &block);
    EXPECT_EQ(f.selections, std::vector<int>{3});

    // A double click asks for the gear selector; clicking the selected block again reports it again.
    sorvane::test::doubleClick(block, {60.0f, 60.0f});
    EXPECT_EQ(f.opened, std::vector<int>{3});
    EXPECT_EQ(f.selections.back(), 3);
    EXPECT_TRUE(block.isSelected());
    // An index beyond the last block is no error: it clears the selection.
    f.view.selectSlot(9);
    EXPECT_FALSE(block.isSelected());
    EXPECT_EQ(f.selections.back(), -1);
}

// Closing block 2 follows the same path as removeSlot(2): the count drops at once, and the next
// poll selects block 1, the one before it.
TEST(SignalFlowView, ABlocksCloseButtonRemovesItsSlot)
{
    FlowFixture f(5);
    auto& close = f.view.getBlock(2)->getCloseButton();
    close.setVisible(true); // as while the pointer is over the block
    sorvane::test::click(close, {5.0f, 5.0f});
    EXPECT_EQ(f.c.raw("activeSlotCount"), 4.0f);
    f.view.applyPendingCountChange();
    EXPECT_EQ(f.view.getNumBlocks(), 4);
    EXPECT_EQ(f.view.getSelectedBlock(), f.view.getBlock(1));
}
