/*
 * Drives a row of equal segments, one of them selected, through its setters, synthetic mouse
 * events and snapshots. Selection changes are checked both in the control's own index and in the
 * list of onChange calls that Recorded collects, so a change that should be silent shows up as a
 * missing entry. Layout and drawing are checked by position, on a control 200 px wide.
 */
#include "ui/shell/SegmentedControl.h"

#include "support/GuiTestSupport.h"

#include <gtest/gtest.h>

using halvek::SegmentedControl;

namespace
{
// The callback holds a pointer to this object, which must therefore stay where it was built. It is
// installed last, so nothing from the setup gets into the list.
struct Recorded
{
    SegmentedControl control;
    std::vector<int> calls;

    explicit Recorded(const juce::StringArray& options)
    {
        control.setOptions(options);
        control.setBounds(0, 0, 200, 24);
        control.onChange = [this](int index) { calls.push_back(index); };
    }
};

const juce::StringArray four{"A", "B", "C", "D"};
} // namespace

TEST(SegmentedControl, SettersClampAndOnlyNotifyWhenAsked)
{
    struct Case
    {
        int start;
        int requested;
        bool notify;
        int selected;
        std::vector<int> calls;
    };
    // The change is judged after clamping: from 0, a request for -1 becomes 0 and notifies nobody,
    // while from 2 a request for -3 becomes 0 and is reported as 0, not as -3.
    const Case cases[] = {
        {2, -3, true, 0, {0}}, {2, 99, true, 3, {3}}, {2, 2, true, 2, {}},
        {2, 1, false, 1, {}},  {0, -1, true, 0, {}},  {1, 3, true, 3, {3}},
    };
    for (const auto& c : cases)
    {
        Recorded r(four);
        r.control.setSelectedIndex(c.start, false);
        r.control.setSelectedIndex(c.requested, c.notify);
        EXPECT_EQ(r.control.getSelectedIndex(), c.selected) << c.start << " -> " << c.requested;
        EXPECT_EQ(r.calls, c.calls) << c.start << " -> " << c.requested;
    }

    Recorded r(four);
    // Replacing the options clamps the selection without a call: 3 becomes 1 with two options and
    // 0 with one. With none it stays 0, even when 5 is requested with notification.
    r.control.setSelectedIndex(3, false);
    r.control.setOptions({"LITE", "PRO"});
    EXPECT_EQ(r.control.getSelectedIndex(), 1);
    r.control.setOptions({"Only"});
    EXPECT_EQ(r.control.getSelectedIndex(), 0);
    r.control.setOptions({});
    EXPECT_EQ(r.control.getSelectedIndex(), 0);
    r.control.setSelectedIndex(5, true);
    EXPECT_EQ(r.control.getSelectedIndex(), 0);
    EXPECT_TRUE(r.calls.empty());
}

TEST(SegmentedControl, ClicksSelectAndAlwaysNotify)
{
    Recorded r(four); // segments 50 px wide
    sorvane::test::mouseDown(r.control, {120, 12});
    EXPECT_EQ(r.control.getSelectedIndex(), 2);
    // 100 / 50 is exactly 2, so an edge belongs to the segment on its right. That one is already
    // selected, and the list below shows no second call.
    sorvane::test::mouseDown(r.control, {100, 12}); // the selected segment's left edge
    sorvane::test::mouseDown(r.control, {210, 12}); // outside
    sorvane::test::mouseDown(r.control, {20, -1});
    sorvane::test::mouseDown(r.control, {199.5f, 23.5f});
    EXPECT_EQ(r.calls, (std::vector<int>{2, 3}));

    sorvane::test::mouseMove(r.control, {60, 12});
    EXPECT_EQ(r.control.getHoverIndex(), 1);
    sorvane::test::mouseMove(r.control, {260, 12});
    EXPECT_EQ(r.control.getHoverIndex(), -1);

    // With no options there is no segment to hit, so a click has nothing to select or report.
    Recorded empty({});
    EXPECT_EQ(empty.control.segmentAt({10, 10}), -1);
    sorvane::test::mouseDown(empty.control, {10, 10});
    EXPECT_TRUE(empty.calls.empty());
}

TEST(SegmentedControl, SelectedSegmentHasNoDividers)
{
    Recorded r(four);
    r.control.setSelectedIndex(1, false);
    const auto image = sorvane::test::snapshot(r.control);
    const juce::Colour divider(0xff3a3f48), accent(0xff5a9fd4), background(0xff2a2a2a);
    // Dividers at x = 50, 100, 150; only the one at 150 is drawn.
    EXPECT_EQ(image.getPixelAt(50, 5), accent);
    // x 100 is the first pixel after the selected segment, which covers 50 to 99; a divider here
    // would touch the selection.
    EXPECT_EQ(image.getPixelAt(100, 5), background);
    EXPECT_EQ(image.getPixelAt(150, 5), divider);
    EXPECT_EQ(image.getPixelAt(149, 5), background);
    EXPECT_EQ(image.getPixelAt(150, 1), background); // dividers keep 2 px off the edges

    sorvane::test::mouseMove(r.control, {170, 12});
    const auto hovered = sorvane::test::snapshot(r.control);
    // x 160 lies in the last segment, 150 to 199, under the pointer at 170. The shade is white at
    // alpha 20 of 255, which lifts red from 42 to about 58; the 1 allows for rounding.
    EXPECT_NEAR(hovered.getPixelAt(160, 5).getRed(), background.overlaidWith(juce::Colour(0x14ffffff)).getRed(), 1);
    sorvane::test::mouseMove(r.control, {60, 12});
    EXPECT_EQ(sorvane::test::snapshot(r.control).getPixelAt(60, 5), accent); // no hover shade over the selection

    // Without options not even the background is drawn.
    Recorded empty({});
    const auto blank = sorvane::test::snapshot(empty.control);
    for (int y = 0; y < blank.getHeight(); ++y)
        for (int x = 0; x < blank.getWidth(); ++x)
            ASSERT_EQ(blank.getPixelAt(x, y).getAlpha(), 0);
}
