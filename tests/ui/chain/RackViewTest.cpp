/*
 * Checks how the rack lays out its columns, shows the plus of a gap, lifts and drops a column, and
 * follows the slot count and the gear. The tests build a real processor with a rack on top of it,
 * then drive the view by hand: synthetic mouse events go into its handlers, and timerCallback() is
 * called directly, so a long press needs no waiting. What the rack reports through its callbacks
 * ends up in the fixture's vectors, which the tests compare with the expected calls. Gear changed
 * directly in a slot shows up after rebuildAll().
 */
#include "ui/chain/RackView.h"

#include "ChainTestSupport.h"
#include "support/GuiTestSupport.h"
#include "support/ManifestModule.h"
#include "ui/shell/ParameterKnob.h"

#include <gtest/gtest.h>
#include <thread>

using halvek::RackView;
using sorvane::test::ChainProcessor;
namespace t = sorvane::test;

namespace
{
// Callbacks append to vectors instead of acting on the chain, so a test can check the order and
// number of calls as well as their arguments.
struct RackFixture
{
    explicit RackFixture(int count, int w = 966, int h = 550)
        : c(count), rack(&c.p.slotChain, &c.p.apvts, &c.p.eqStores)
    {
        rack.setBounds(0, 0, w, h);
        rack.onSelect = [this](int s) { selects.push_back(s); };
        rack.onOpenSelector = [this](int s) { opened.push_back(s); };
        rack.onRemove = [this](int s) { removed.push_back(s); };
        rack.onInsert = [this](int gap) { inserts.push_back(gap); };
        rack.onReorder = [this](int from, int to) { reorders.emplace_back(from, to); };
    }

    // The one gap button shown, -1 for none.
    int shownButton() const
    {
        // 99 stands for two or more visible buttons. It matches no gap in these tests, so an extra
        // button fails the comparison instead of hiding behind the first one found.
        int shown = -1;
        for (int k = 0; k < rack.getNumInsertButtons(); ++k)
            if (rack.getInsertButton(k)->isVisible())
                shown = shown < 0 ? k : 99;
        return shown;
    }

    // An event of `source` at a point given in the rack's coordinates, as the rack hears it.
    juce::MouseEvent at(juce::Component& source, juce::Point<int> rackPoint, bool dragged = false)
    {
        // The rack receives events from its child components in the child's own coordinates.
        // Converting the point here lets a test think in rack positions while the handler still
        // has to translate back.
        const auto local = source.getLocalPoint(&rack, rackPoint).toFloat();
        return t::makeMouseEvent(source, local, t::leftButton, 1, {-1.0f, -1.0f}, dragged);
    }

    // Declared before the rack, because the rack is built from pointers into the processor.
    // Members are destroyed in reverse order, so the rack goes first and never outlives what it
    // points to.
    ChainProcessor c;
    RackView rack;
    std::vector<int> selects, opened, removed, inserts;
    std::vector<std::pair<int, int>> reorders;
};

// Where a moving component will end up, or its present bounds when it is not being animated. This
// lets a test check a glide without running the animation.
juce::Rectangle<int> destinationOf(juce::Component& c)
{
    return juce::Desktop::getInstance().getAnimator().getComponentDestination(&c);
}

// Gear of ten cells (five rows of two): tall enough to need smaller knobs in a 550 high rack.
sorvane::test::ManifestModule tallGear()
{
    auto m = sorvane::test::fakeManifest("test.rack.tall", "Tall", "amp");
    for (int i = 0; i < 5; ++i)
    {
        m.model_parameters.add(sorvane::test::fakeParameter("k" + juce::String(i), "knob"));
        m.model_parameters.add(sorvane::test::fakeParameter("s" + juce::String(i), "switch", 0.0f, 2));
    }
    return sorvane::test::ManifestModule(m);
}
} // namespace

// The expected width is what is left after 8 px at both ends and 6 px between columns, rounded
// down: six columns in 966 give (966 - 16 - 30) / 6 = 153. The knob size follows as (width - 17) /
// 2, held between 22 and 58, so 153 gives 68 and is cut to 58, while 113 gives 48. Gaps lie 3 px
// outside the column edges, the second at 8 + 153 + 3 = 164. With eight columns no gap is offered.
TEST(RackView, LaysColumnsGapsAndOneKnobSizeOut)
{
    struct Case
    {
        int w, h, n;
        int columnWidth, knobSize;
        std::vector<int> gaps;
    };
    const Case cases[] = {
        {966, 550, 6, 153, 58, {5, 164, 323, 482, 641, 800, 959}},
        {966, 550, 8, 113, 48, {}},
        {274, 550, 4, 60, 22, {5, 71, 137, 203, 269}}, // (60 - 17) / 2 = 21 is below the smallest size
        {966, 550, 1, 950, 58, {5, 961}},
    };
    for (const auto& k : cases)
    {
        RackFixture f(k.n, k.w, k.h);
        const juce::String what = juce::String(k.n) + " columns in " + juce::String(k.w);
        EXPECT_EQ(f.rack.getColumnWidth(), k.columnWidth) << what;
        EXPECT_EQ(f.rack.getColumnHeight(), k.h - 16) << what;
        EXPECT_EQ(f.rack.getKnobSize(), k.knobSize) << what;
        EXPECT_EQ(f.rack.getGapPositions(), k.gaps) << what;
        for (int j = 0; j < k.n; ++j)
        {
            auto* column = f.rack.getColumn(j);
            EXPECT_EQ(column->getBounds(),
                      juce::Rectangle<int>(8 + j * (k.columnWidth + 6), 8, k.columnWidth, k.h - 16));
            EXPECT_EQ(column->knobSize, k.knobSize);
            EXPECT_EQ(column->cellsPerRow, 2);
        }
        for (size_t g = 0; g < k.gaps.size(); ++g)
        {
            auto* b = f.rack.getInsertButton((int) g);
            EXPECT_EQ(b->getBounds(), juce::Rectangle<int>(k.gaps[g] - 12, (8 + k.h - 8) / 2 - 12, 24, 24)) << what;
            EXPECT_FALSE(b->isVisible());
            EXPECT_FALSE(b->getWantsKeyboardFocus());
            EXPECT_EQ(b->getName(), "rackInsert");
        }
    }
}

TEST(RackView, TheTallestColumnSetsTheKnobSizeOfAll)
{
    auto gear = tallGear(); // outlives the processor, whose parameter-model thread reads the slots
    RackFixture f(6);
    f.c.p.slotChain.getSlot(4).setModule(&gear);
    f.rack.rebuildAll();
    // Five rows below the header must fit in 550 - 165 = 385: 5 x (s + 43) <= 385.
    EXPECT_EQ(f.rack.getKnobSize(), 34);
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(f.rack.getColumn(j)->knobSize, 34) << j;
    // Control 8 is the first cell of the fifth row, two cells to a row. Rows are 34 + 43 = 77 px
    // apart, so it starts at 141 + 308 = 449 and ends at 519, inside the 534 px column.
    EXPECT_EQ(f.rack.getColumn(4)->getControl(8)->getBounds(), juce::Rectangle<int>(6, 141 + 4 * 77, 68, 70));

    f.c.p.slotChain.getSlot(4).setModule(nullptr);
    f.rack.rebuildAll();
    EXPECT_EQ(f.rack.getKnobSize(), 58);
}

TEST(RackView, AGapsPlusShowsWhileThePointerIsNearIt)
{
    RackFixture f(6);
    struct Case
    {
        juce::Point<int> pointer;
        int shown;
    };
    // The reach is 26 px to either side of a gap and 10 px beyond the columns' top and bottom,
    // limits included. The columns span 8 to 542, so y may run from -2 to 552.
    const Case cases[] = {
        {{323 + 26, 100}, 2}, {{323 - 26, 100}, 2}, {{323 + 27, 100}, -1}, {{5, 300}, 0},         {{959, 300}, 6},
        {{323, -2}, 2},       {{323, -3}, -1},      {{323, 534 + 18}, 2},  {{323, 534 + 19}, -1},
    };
    for (const auto& k : cases)
    {
        t::mouseMove(f.rack, k.pointer.toFloat());
        EXPECT_EQ(f.shownButton(), k.shown) << k.pointer.toString();
    }

    // Moves over a column's controls reach the view too.
    auto* column = f.rack.getColumn(1);
    f.rack.mouseMove(f.at(*column, {164 + 10, 300}));
    EXPECT_EQ(f.shownButton(), 1);
    t::click(*f.rack.getInsertButton(1), {5.0f, 5.0f});
    EXPECT_EQ(f.inserts, std::vector<int>{1});
    // The point is just 9 px from gap 0 at x = 5, near enough to show its plus by distance alone.
    // Leaving the view has to hide the buttons regardless.
    f.rack.mouseExit(f.at(f.rack, {-4, 300}));
    EXPECT_EQ(f.shownButton(), -1);
}

TEST(RackView, ALongPressOnAColumnLiftsItAndADropReportsTheMove)
{
    RackFixture f(6);
    auto* first = f.rack.getColumn(0);
    f.rack.mouseDown(f.at(*first, {40, 60}));
    EXPECT_EQ(f.rack.getPressIndex(), 0);
    // Stands in for the long-press timer running out. Until then the press is merely remembered
    // and the column stays in place.
    f.rack.timerCallback();
    ASSERT_TRUE(f.rack.isDragging());
    EXPECT_NEAR(first->getAlpha(), 0.78f, 0.01f);

    // Over column 2's cell: columns 1 and 2 close up one place to the left.
    const juce::Point<int> overSecond{326 + 70, 200};
    f.rack.mouseDrag(f.at(*first, overSecond, true));
    EXPECT_EQ(f.rack.getHoverIndex(), 2);
    // The column was grabbed at x = 40, which is 32 px from its left edge at 8, and that offset is
    // kept: 396 - 32 = 364. Its y stays 8 although the pointer went down to 200.
    EXPECT_EQ(first->getBounds(), juce::Rectangle<int>(326 + 70 - 32, 8, 153, 534)) << "it follows sideways only";
    EXPECT_EQ(destinationOf(*f.rack.getColumn(1)), f.rack.homeBoundsFor(0));
    EXPECT_EQ(destinationOf(*f.rack.getColumn(2)), f.rack.homeBoundsFor(1));
    EXPECT_EQ(destinationOf(*f.rack.getColumn(3)), f.rack.homeBoundsFor(3));

    f.rack.mouseUp(f.at(*first, overSecond));
    EXPECT_EQ(f.reorders, (std::vector<std::pair<int, int>>{{0, 2}}));
    EXPECT_FALSE(f.rack.isDragging());
    // The drop is checked with getBounds(), not the animation target: the columns must already sit
    // at their new places when the button is released.
    EXPECT_EQ(first->getBounds(), f.rack.homeBoundsFor(2));
    EXPECT_EQ(f.rack.getColumn(1)->getBounds(), f.rack.homeBoundsFor(0));
    EXPECT_NEAR(first->getAlpha(), 1.0f, 0.01f);

    // A drop outside the other cells glides back and reports nothing.
    f.rack.resized();
    auto* fourth = f.rack.getColumn(3);
    f.rack.mouseDown(f.at(*fourth, {500, 60}));
    f.rack.timerCallback();
    // y = 3 is above the columns, which start at 8, so no cell is hovered even though x is still
    // within column 3.
    f.rack.mouseDrag(f.at(*fourth, {500, 3}, true));
    EXPECT_EQ(f.rack.getHoverIndex(), -1);
    f.rack.mouseUp(f.at(*fourth, {500, 3}));
    EXPECT_EQ(f.reorders.size(), 1u);
    EXPECT_EQ(destinationOf(*fourth), f.rack.homeBoundsFor(3));
}

TEST(RackView, PressesOnControlsOrWithTheMenuButtonLiftNothing)
{
    auto gear = tallGear(); // outlives the processor, whose parameter-model thread reads the slots
    RackFixture f(3);
    f.c.p.slotChain.getSlot(1).setModule(&gear);
    f.rack.rebuildAll();
    auto* column = f.rack.getColumn(1);
    auto* knob = dynamic_cast<halvek::ParameterKnob*>(column->getControl(0));
    ASSERT_NE(knob, nullptr);

    f.rack.mouseDown(t::makeMouseEvent(knob->getSlider(), {10.0f, 10.0f}));
    EXPECT_EQ(f.rack.getPressIndex(), -1);
    f.rack.mouseDown(t::makeMouseEvent(*column, {40.0f, 40.0f}, t::rightButton));
    EXPECT_EQ(f.rack.getPressIndex(), -1);
    // With no press remembered, a timer call must not lift anything.
    f.rack.timerCallback();
    EXPECT_FALSE(f.rack.isDragging());

    // A short press on the header selects through the column.
    f.rack.mouseDown(t::makeMouseEvent(*column, {40.0f, 40.0f}));
    // The rack and the column both hear the same press. The column does the selecting, and a
    // single entry in selects shows that the rack does not report it a second time.
    t::click(*column, {40.0f, 40.0f});
    f.rack.mouseUp(t::makeMouseEvent(*column, {40.0f, 40.0f}));
    EXPECT_FALSE(f.rack.isDragging());
    EXPECT_EQ(f.selects, std::vector<int>{1});
    t::doubleClick(*column, {40.0f, 40.0f});
    EXPECT_EQ(f.opened, std::vector<int>{1});
    t::click(column->getCloseButton(), {5.0f, 5.0f});
    EXPECT_EQ(f.removed, std::vector<int>{1});

    f.c.p.slotChain.getSlot(1).setModule(nullptr);
    f.rack.rebuildAll();
}

TEST(RackView, FollowsTheCountAndKeepsTheSelectedColumnMarked)
{
    RackFixture f(3);
    f.rack.setSelectedColumn(1);
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(f.rack.getColumn(j)->isSelected(), j == 1);
    EXPECT_TRUE(f.selects.empty()) << "the setter calls nothing back";

    auto* count = f.c.p.apvts.getParameter("activeSlotCount");
    // The host may change a parameter from its own thread, and listeners then run on that thread,
    // where components must not be rebuilt. The rack therefore still has three columns after the
    // join; applyPendingCountChange() does the rebuild on the caller's thread and returns false
    // once nothing is pending.
    std::thread host([count] { count->setValueNotifyingHost(count->convertTo0to1(5.0f)); });
    host.join();
    EXPECT_EQ(f.rack.getNumColumns(), 3);
    EXPECT_TRUE(f.rack.applyPendingCountChange());
    ASSERT_EQ(f.rack.getNumColumns(), 5);
    EXPECT_EQ(f.rack.getColumnWidth(), (966 - 30 - 10) / 5);
    // The mark set before the change has to survive the rebuild from three columns to five.
    for (int j = 0; j < 5; ++j)
        EXPECT_EQ(f.rack.getColumn(j)->isSelected(), j == 1);
    EXPECT_FALSE(f.rack.applyPendingCountChange());

    // A column follows its slot's gear when the rack rebuilds.
    EXPECT_TRUE(f.rack.getColumn(4)->getModuleId().isEmpty());
    f.c.setPlain(slotModuleParamId(4), (float) ChainProcessor::indexOf("builtin.chorus"));
    ASSERT_TRUE(f.c.settle());
    f.c.setPlain("activeSlotCount", 5.0f);
    f.rack.rebuildColumns();
    EXPECT_EQ(f.rack.getColumn(4)->getModuleId(), "builtin.chorus");
}
