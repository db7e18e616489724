/*
 * Checks a small component that shares its space between a tuner strip, a metronome square and an
 * editable tempo label. A fixture places the chip at its design size and hooks its three callbacks
 * to counters and a list. The tests then drive it with pointer events, setters and label text, and
 * compare the recorded calls, the layout and the painted pixels. GoogleTest builds a new fixture
 * for each test, so no clicks, tempos or hover state carry over.
 */
#include "ui/shell/TunerBpmChip.h"

#include "support/GuiTestSupport.h"

#include <gtest/gtest.h>

using sorvane::test::mouseDown;
using sorvane::test::mouseExit;
using sorvane::test::mouseMove;

namespace
{
struct Chip : ::testing::Test
{
    Chip()
    {
        chip.setBounds(745, 7, 70, 36);
        chip.onTunerClick = [this] { ++tunerClicks; };
        chip.onMetronomeClick = [this] { ++metronomeClicks; };
        chip.onBpmChanged = [this](double bpm) { typed.push_back(bpm); };
    }

    halvek::TunerBpmChip chip;
    int tunerClicks = 0;
    int metronomeClicks = 0;
    std::vector<double> typed;
};
} // namespace

TEST_F(Chip, AreasOfTheDesignSize)
{
    // The lower band starts 2 px under the strip (2 + 15 + 2 = 19), and the label starts 2 px
    // right of the square (4 + 15 + 2 = 21).
    EXPECT_EQ(chip.bpmLabel.getBounds(), juce::Rectangle<int>(21, 19, 45, 15));
    EXPECT_EQ(chip.getTunerStripBounds(), juce::Rectangle<float>(4, 2, 62, 15));
    EXPECT_EQ(chip.getMetronomeBounds(), juce::Rectangle<float>(4, 19, 15, 15));

    // Too small for a lower band: the square and the label shrink to nothing.
    chip.setSize(10, 12);
    // Margins of 4 at the sides and 2 above and below leave 10 - 8 = 2 by 12 - 4 = 8.
    EXPECT_EQ(chip.getTunerStripBounds(), juce::Rectangle<float>(4, 2, 2, 8));
    EXPECT_TRUE(chip.getMetronomeBounds().isEmpty());
    EXPECT_TRUE(chip.bpmLabel.getBounds().isEmpty());
}

TEST_F(Chip, ClicksAndHoverByArea)
{
    struct Case
    {
        juce::Point<float> p;
        int area;
    };
    // Points are relative to the chip's own corner, not its position at 745, 7. The strip ends at
    // y 17 and the square starts at 19, so 17.5 hits neither.
    const Case cases[] = {
        {{30, 8}, 0},  {{4, 2}, 0},         {{65.5f, 16.5f}, 0}, // the tuner strip
        {{10, 25}, 1}, {{18.5f, 33.5f}, 1},                      // the metronome square
        {{2, 25}, -1}, {{30, 35}, -1},      {{30, 17.5f}, -1},   // margins and the gap
    };
    for (const auto& c : cases)
    {
        // The counters run on through the table, so each row checks only its own increase.
        const int tunerBefore = tunerClicks, metronomeBefore = metronomeClicks;
        mouseDown(chip, c.p);
        EXPECT_EQ(tunerClicks - tunerBefore, c.area == 0 ? 1 : 0) << c.p.toString();
        EXPECT_EQ(metronomeClicks - metronomeBefore, c.area == 1 ? 1 : 0) << c.p.toString();
        mouseMove(chip, c.p);
        EXPECT_EQ(chip.getHoverArea(), c.area) << c.p.toString();
    }
    mouseMove(chip, {10, 25});
    mouseExit(chip, {100, 100});
    EXPECT_EQ(chip.getHoverArea(), -1);
}

TEST_F(Chip, TempoTextAndEditability)
{
    struct Case
    {
        double bpm;
        bool editable;
        const char* text;
        juce::uint32 colour;
    };
    const Case cases[] = {
        {120.0, true, "120 BPM", 0xffb2b7bf},
        {87.5, false, "87.5 BPM", 0xff777777},
        {99.94, true, "99.9 BPM", 0xffb2b7bf},
        {300.0, false, "300 BPM", 0xff777777},
    };
    for (const auto& c : cases)
    {
        chip.setBpm(c.bpm, c.editable);
        EXPECT_EQ(chip.bpmLabel.getText(), c.text);
        EXPECT_EQ(chip.bpmLabel.isEditableOnSingleClick(), c.editable) << c.text;
        EXPECT_EQ(chip.bpmLabel.findColour(juce::Label::textColourId), juce::Colour(c.colour)) << c.text;
    }
    // Setting the tempo from code must not come back as a typed one.
    EXPECT_TRUE(typed.empty());
}

TEST_F(Chip, TypedTempoKeepsDigitsAndPointAndNeedsAPositiveNumber)
{
    for (const char* text : {"90 bpm", "abc", "0", "", "-", "132.5", "1.2.3", "00"})
        chip.bpmLabel.setText(text, juce::sendNotificationSync);
    // "1.2.3" reads as 1.2, as a number parser stops at the second point.
    EXPECT_EQ(typed, (std::vector<double>{90.0, 132.5, 1.2}));
}

TEST_F(Chip, RunningMetronomeIconKeepsItsColourWhileHovered)
{
    chip.setTopLeftPosition(0, 0);
    const auto weightPixel = [this]
    {
        // Inside the pendulum weight (4.4 x 2.6 at x 11.06, y 25.5 for this size).
        return sorvane::test::snapshot(chip).getPixelAt(13, 26);
    };
    EXPECT_EQ(weightPixel(), juce::Colour(0xff8b909a));
    mouseMove(chip, {10, 25});
    EXPECT_EQ(weightPixel(), juce::Colours::white);
    // The pointer still rests on the square, so the running colour has to win over the hover
    // white.
    chip.setMetronomeOn(true);
    EXPECT_TRUE(chip.isMetronomeOn());
    EXPECT_EQ(weightPixel(), juce::Colour(0xff4dd0e1));
}
