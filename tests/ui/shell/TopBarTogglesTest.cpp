#include "support/GuiTestSupport.h"
#include "ui/shell/AbToggle.h"
#include "ui/shell/ViewModeToggle.h"

#include <gtest/gtest.h>

using sorvane::test::click;
using sorvane::test::mouseExit;
using sorvane::test::mouseMove;

namespace
{
juce::Point<float> at(int x, int y)
{
    return {(float) x, (float) y};
}

// One step of a sequence: what goes in and what the control then shows.
struct Step
{
    int input, expect;
};
} // namespace

TEST(AbToggle, ReleasingOverTheOtherHalfSwitchesAndReportsOnce)
{
    halvek::AbToggle toggle;
    toggle.setBounds(0, 0, 30, 32);
    std::vector<int> reported;
    toggle.onChange = [&](int side) { reported.push_back(side); };

    struct Case
    {
        int y;
        int expectSide;
        std::vector<int> expectReported;
    };
    const Case cases[] = {
        {16, 1, {1}},    // 2y == h is already B
        {31, 1, {1}},    // B again: nothing
        {15, 0, {1, 0}}, // just above the middle is A
        {40, 0, {1, 0}}, // released outside: nothing
    };
    for (const auto& c : cases)
    {
        click(toggle, at(10, c.y));
        EXPECT_EQ(toggle.getSide(), c.expectSide) << "y " << c.y;
        EXPECT_EQ(reported, c.expectReported) << "y " << c.y;
    }
}

TEST(AbToggle, SetSideNeverReportsAndHoverFollowsThePointer)
{
    halvek::AbToggle toggle;
    toggle.setBounds(0, 0, 30, 32);
    int calls = 0;
    toggle.onChange = [&](int) { ++calls; };

    const Step sides[] = {{5, 1}, {-3, 0}};
    for (const auto& c : sides)
    {
        toggle.setSide(c.input);
        EXPECT_EQ(toggle.getSide(), c.expect) << "setSide " << c.input;
    }
    EXPECT_EQ(calls, 0);

    const Step hovers[] = {{25, 1}, {40, -1}, {2, 0}}; // pointer y
    for (const auto& c : hovers)
    {
        mouseMove(toggle, at(10, c.input));
        EXPECT_EQ(toggle.getHoverSide(), c.expect) << "y " << c.input;
    }
    mouseExit(toggle, at(10, 2));
    EXPECT_EQ(toggle.getHoverSide(), -1);
}

TEST(AbToggle, PaintsTheCurrentHalfFilledAndTheOtherClear)
{
    halvek::AbToggle toggle;
    toggle.setBounds(0, 0, 30, 32);
    toggle.setSide(1);
    const auto image = sorvane::test::snapshot(toggle);
    // Away from the letters, the outline and the divider.
    EXPECT_EQ(image.getPixelAt(5, 24), juce::Colour(0xff3a4250));
    EXPECT_EQ(image.getPixelAt(5, 8).getAlpha(), 0);

    toggle.setSide(0);
    mouseMove(toggle, at(5, 24)); // hovering B while A is current
    const auto hovered = sorvane::test::snapshot(toggle);
    EXPECT_EQ(hovered.getPixelAt(5, 8), juce::Colour(0xff3a4250));
    EXPECT_NEAR(hovered.getPixelAt(5, 24).getAlpha(), 0x18, 2);
}

TEST(ViewModeToggle, SegmentsAreThirdsByIntegerDivision)
{
    halvek::ViewModeToggle toggle;
    toggle.setBounds(0, 0, 102, 28);
    struct Case
    {
        int x, y, segment;
    };
    const Case cases[] = {
        {0, 10, 0},  {33, 10, 0}, {34, 10, 1}, // exactly w/3 is Rack
        {67, 10, 1}, {68, 10, 2}, {101, 27, 2}, {102, 10, -1}, {50, -1, -1}, {-1, 10, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toggle.segmentAt({c.x, c.y}), c.segment) << c.x << "," << c.y;

    halvek::ViewModeToggle narrow;
    narrow.setBounds(0, 0, 2, 10); // a width below three still lands in 0..2
    EXPECT_EQ(narrow.segmentAt({1, 5}), 1);
}

TEST(ViewModeToggle, ClicksSwitchAndReportWhileSetModeClampsSilently)
{
    halvek::ViewModeToggle toggle;
    toggle.setBounds(0, 0, 102, 28);
    std::vector<int> reported;
    toggle.onChange = [&](int mode) { reported.push_back(mode); };

    click(toggle, at(90, 14));
    click(toggle, at(80, 14)); // the current segment again
    click(toggle, at(34, 14));
    EXPECT_EQ(reported, (std::vector<int>{2, 1}));
    EXPECT_EQ(toggle.getMode(), 1);

    const Step modes[] = {{5, 2}, {-1, 0}};
    for (const auto& c : modes)
    {
        toggle.setMode(c.input);
        EXPECT_EQ(toggle.getMode(), c.expect) << "setMode " << c.input;
    }
    EXPECT_EQ(reported.size(), 2u);

    mouseMove(toggle, at(60, 14));
    EXPECT_EQ(toggle.getHoverSegment(), 1);
    mouseExit(toggle, at(60, 14));
    EXPECT_EQ(toggle.getHoverSegment(), -1);
}

TEST(ViewModeToggle, TheCurrentIconIsWhiteAndTheOthersGrey)
{
    halvek::ViewModeToggle toggle;
    toggle.setBounds(0, 0, 102, 28);
    toggle.setMode(1);
    const auto image = sorvane::test::snapshot(toggle);
    // Box of segment i: left i * 34 + 7, top 6; the middle rack column covers box x 7.75..12.25,
    // the flow icon's lower panel box y 10..14.5.
    EXPECT_EQ(image.getPixelAt(34 + 7 + 10, 6 + 8), juce::Colours::white);
    EXPECT_EQ(image.getPixelAt(7 + 10, 6 + 12), juce::Colour(0xff9aa0aa));
    // Between the rack columns the current segment's fill shows.
    EXPECT_EQ(image.getPixelAt(34 + 7 + 6, 6 + 8), juce::Colour(0xff3a4250));
}
