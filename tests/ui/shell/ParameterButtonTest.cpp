/*
 * Tests the two controls for choosing among a parameter's values, the button and the switch,
 * mostly through their common base ChoiceControl. A host value arrives through the value slider
 * and becomes an index; a click or a combo box choice goes back through that slider to the
 * attached parameter. The geometry tests need no host and ask for segments directly, while those
 * with a host use AttachedChoice, which counts the changes of the parameter. Drawing is checked by
 * looking for exact colours in snapshots.
 */
#include "ui/shell/ParameterButton.h"

#include "support/GuiTestSupport.h"
#include "support/LayoutProcessor.h"
#include "ui/shell/ParameterSwitch.h"

#include <gtest/gtest.h>

using halvek::ChoiceControl;
using halvek::ParameterButton;
using halvek::ParameterSwitch;

namespace
{
// Names the choices by letter: choicesOf(3) gives A, B and C. Beyond 26 the names would no longer
// be letters.
juce::StringArray choicesOf(int n)
{
    juce::StringArray choices;
    for (int i = 0; i < n; ++i)
        choices.add(juce::String::charToString((juce::juce_wchar)('A' + i)));
    return choices;
}

// Returns the base type so that one table of cases can drive both kinds of control.
std::unique_ptr<ChoiceControl> make(bool isSwitch, int n, int initial = 0)
{
    if (isSwitch)
        return std::make_unique<ParameterSwitch>("Mode", choicesOf(n), initial);
    return std::make_unique<ParameterButton>("Mode", choicesOf(n), initial);
}

// The match is exact, so a blended edge pixel does not count and a flat area of the accent colour
// is needed.
bool hasAccent(const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y) == juce::Colour(0xff5a9fd4))
                return true;
    return false;
}
} // namespace

TEST(ParameterChoice, HostValueSelectsAChoice)
{
    // A value is scaled to the last index and rounded: with four choices 0.17 * 3 = 0.51 gives 1,
    // and with three 0.76 * 2 = 1.52 gives 2. A button's 0.5 * 3 = 1.5 goes to the even 2. A
    // switch with one choice is on/off as well, so 0.5 gives index 1, while a button with one
    // choice stays at 0.
    struct Case
    {
        bool isSwitch;
        int choices;
        double value;
        int index;
    };
    // On/off: a button rounds 0.5 down to its first choice (halves to even), a switch reads it as on.
    const Case cases[] = {
        {false, 2, 0.5, 0}, {true, 2, 0.5, 1},  {true, 2, 0.49, 0}, {false, 2, 0.51, 1}, {false, 3, 0.5, 1},
        {true, 3, 0.5, 1},  {true, 3, 0.74, 1}, {true, 3, 0.76, 2}, {false, 4, 0.5, 2},  {false, 4, 0.17, 1},
        {false, 4, 1.0, 3}, {true, 4, 0.0, 0},  {true, 1, 0.5, 1},  {false, 1, 0.5, 0},
    };
    for (const auto& c : cases)
    {
        // Start on another choice so that every case is a move.
        auto control = make(c.isSwitch, c.choices, c.index == 0 ? 1 : 0);
        control->getValueSlider().setValue(c.value, juce::sendNotificationSync);
        EXPECT_EQ(control->getSelectedIndex(), c.index)
            << (c.isSwitch ? "switch " : "button ") << c.choices << " at " << c.value;
    }
}

TEST(ParameterChoice, SingleChoiceSwitchOnHighlightsNothing)
{
    ParameterSwitch control("Solo", choicesOf(1), 0);
    control.setBounds(0, 0, 80, 60);
    EXPECT_TRUE(hasAccent(sorvane::test::snapshot(control)));
    control.getValueSlider().setValue(1.0, juce::sendNotificationSync);
    // Index 1 is one past the only choice: it means on, and no segment belongs to it. Code that
    // uses the index to look up a choice must allow for this.
    EXPECT_EQ(control.getSelectedIndex(), 1);
    EXPECT_FALSE(hasAccent(sorvane::test::snapshot(control)));
}

TEST(ParameterChoice, SegmentUnderAPoint)
{
    // 104 x 60, four choices side by side: strip 2..102 wide, y 19..59 (40 high), segments 25 wide.
    struct Case
    {
        float x, y;
        int segment;
    };
    // A segment owns its left and top edge but not its right and bottom one: x = 27 already
    // belongs to segment 1, and x = 102 lies outside.
    const Case sideBySide[] = {
        {1.9f, 30, -1}, {2, 30, 0},      {26.9f, 30, 0}, {27, 30, 1},    {101.9f, 30, 3},
        {102, 30, -1},  {50, 18.9f, -1}, {50, 19, 1},    {50, 58.9f, 1}, {50, 59, -1},
    };
    for (bool isSwitch : {false, true})
    {
        auto control = make(isSwitch, 4);
        control->setBounds(0, 0, 104, 60);
        for (const auto& c : sideBySide)
            EXPECT_EQ(control->segmentAt({c.x, c.y}), c.segment) << c.x << "," << c.y;
    }

    // Taller controls keep the strip at 44 px, centred below the label.
    auto tall = make(false, 2);
    tall->setBounds(0, 0, 60, 100);
    // The area below the 18 px label runs from 18 to 100 with its middle at 59, so a 44 px strip
    // starts at 59 - 22 = 37. The width of 60 less two margins of 2 gives two segments of 28.
    EXPECT_EQ(tall->segmentBounds(0), juce::Rectangle<float>(2, 37, 28, 44));

    // Stacked: 60 high with three choices, strip y 20..58, segments 12.67 high.
    ParameterButton vertical("V", choicesOf(3), 0);
    vertical.setVertical(true);
    vertical.setBounds(0, 0, 80, 60);
    // The first edge lies at 20 + 38 / 3 = 32.67, between the probes at 32.6 and 32.7. The last
    // probe is in the left margin.
    const Case stacked[] = {{40, 19.9f, -1}, {40, 20, 0},    {40, 32.6f, 0}, {40, 32.7f, 1},
                            {40, 40, 1},     {40, 57.9f, 2}, {40, 58, -1},   {1, 40, -1}};
    for (const auto& c : stacked)
        EXPECT_EQ(vertical.segmentAt({c.x, c.y}), c.segment) << c.x << "," << c.y;
    EXPECT_NEAR(vertical.segmentBounds(1).getHeight(), 12.67f, 0.01f);
}

TEST(ParameterChoice, VerticalDividersLieOnTheSegmentEdges)
{
    ParameterButton vertical("V", choicesOf(3), 0);
    vertical.setVertical(true);
    vertical.setBounds(0, 0, 80, 60);
    const auto image = sorvane::test::snapshot(vertical);
    const juce::Colour divider(0xff444444);
    // The inner edges are at 32.67 and 45.33, which fall in pixel rows 32 and 45. Row 38 is inside
    // the middle segment.
    EXPECT_EQ(image.getPixelAt(6, 32), divider);
    EXPECT_EQ(image.getPixelAt(6, 45), divider);
    EXPECT_NE(image.getPixelAt(6, 38), divider);
    EXPECT_EQ(image.getPixelAt(6, 25), juce::Colour(0xff5a9fd4)); // the selected first segment
}

// Clicks write the host parameter through the value slider, as the panels attach it.
class AttachedChoice : public ::testing::Test, private juce::AudioProcessorParameter::Listener
{
protected:
    // The processor must be declared first, because parameter is fetched from it during
    // initialisation. The attachment comes after the control whose slider it refers to, so it is
    // also destroyed before it.
    sorvane::test::LayoutProcessor processor;
    juce::RangedAudioParameter* parameter = processor.apvts.getParameter("slot0_b0");
    std::unique_ptr<ChoiceControl> control;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    int writes = 0;

    // Builds the control and attaches it to the host parameter (which stands at 0).
    template <typename Control> Control& attached(int choices, int initialIndex, int width, int height)
    {
        // The concrete type is kept for the caller. Moving the pointer into control does not move
        // the object, so result stays valid.
        auto made = std::make_unique<Control>("Mode", choicesOf(choices), initialIndex);
        auto& result = *made;
        control = std::move(made);
        control->setBounds(0, 0, width, height);
        // Attaching copies the parameter's current value into the slider, so an initialIndex other
        // than 0 is replaced here.
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(processor.apvts, "slot0_b0",
                                                                                            control->getValueSlider());
        // Listening starts after the attachment is made, so that writes begins at 0 for the clicks
        // of the test.
        parameter->addListener(this);
        return result;
    }
    void TearDown() override
    {
        // Both links are undone while the control and the processor still exist.
        parameter->removeListener(this);
        attachment.reset();
    }

private:
    void parameterValueChanged(int, float) override { ++writes; }
    void parameterGestureChanged(int, bool) override {}
};

TEST_F(AttachedChoice, ClickSelectsAndWritesOnce)
{
    auto& button = attached<ParameterButton>(3, 0, 92, 60); // segments 2..31.3, 31.3..60.7, 60.7..90

    sorvane::test::mouseDown(button, {75, 40});
    EXPECT_EQ(button.getSelectedIndex(), 2);
    // Index 2 of three choices is written as 2 / 2 = 1; index 1 below becomes 1 / 2 = 0.5.
    EXPECT_EQ(parameter->getValue(), 1.0f);
    EXPECT_EQ(writes, 1);

    sorvane::test::mouseDown(button, {75, 40}); // the selected segment again
    for (auto [x, y] : {std::pair{1.0f, 40.0f}, {91.0f, 40.0f}, {45.0f, 10.0f}, {45.0f, 59.5f}})
        sorvane::test::mouseDown(button, {x, y}); // margins, label, below the strip
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(button.getSelectedIndex(), 2);

    sorvane::test::mouseDown(button, {45, 40});
    EXPECT_EQ(button.getSelectedIndex(), 1);
    EXPECT_NEAR(parameter->getValue(), 0.5f, 0.006f);
    EXPECT_EQ(writes, 2);
}

TEST_F(AttachedChoice, HostValueWinsOverTheInitialIndexAndKeepsTheHover)
{
    auto& sw = attached<ParameterSwitch>(3, 2, 92, 60);
    // The control was built with index 2, but attaching it brought in the host's 0.
    EXPECT_EQ(sw.getSelectedIndex(), 0);

    sorvane::test::mouseMove(sw, {75, 40});
    EXPECT_EQ(sw.getHoverIndex(), 2);
    parameter->setValueNotifyingHost(0.5f);
    EXPECT_EQ(sw.getSelectedIndex(), 1);
    EXPECT_EQ(sw.getHoverIndex(), 2);
    sorvane::test::mouseExit(sw, {120, 40});
    EXPECT_EQ(sw.getHoverIndex(), -1);
}

TEST_F(AttachedChoice, ManyChoicesUseTheComboBox)
{
    // Eight choices are still drawn as segments; the ninth brings in the combo box.
    ParameterButton eight("Model", choicesOf(8), 0);
    EXPECT_FALSE(eight.isComboMode());
    EXPECT_FALSE(eight.getComboBox().isVisible());

    auto& nine = attached<ParameterButton>(9, 0, 120, 60);
    EXPECT_TRUE(nine.isComboMode());
    EXPECT_TRUE(nine.getComboBox().isVisible());

    // With nine segments of 116 / 9 = 12.9 px this point would fall on index 7, so a strip that
    // still took clicks would change the selection.
    sorvane::test::mouseDown(nine, {100, 40}); // the undrawn strip takes no clicks
    EXPECT_EQ(nine.getSelectedIndex(), 0);
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(hasAccent(sorvane::test::snapshot(nine)));

    nine.getComboBox().setSelectedItemIndex(4, juce::sendNotificationSync);
    EXPECT_EQ(nine.getSelectedIndex(), 4);
    // Index 4 of nine choices is 4 / 8 = 0.5, and the host's 1.0 below leads back to index 8.
    EXPECT_NEAR(parameter->getValue(), 0.5f, 1e-6f);

    parameter->setValueNotifyingHost(1.0f);
    EXPECT_EQ(nine.getComboBox().getSelectedItemIndex(), 8);
    EXPECT_EQ(nine.getSelectedIndex(), 8);
}

TEST(ParameterChoice, ComboLayout)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> combo;
    };
    // The box is 28 high and centred below the label: (18 + 60) / 2 - 14 = 25. In a lower control
    // it starts at 22 and ends 4 px above the bottom, which leaves 4 at a height of 30 and 0 at
    // 20. The width is that of the control less 4.
    const Case cases[] = {
        {120, 60, {2, 25, 116, 28}},
        {120, 30, {2, 22, 116, 4}},
        {120, 20, {2, 22, 116, 0}},
        {4, 60, {2, 25, 0, 28}},
    };
    for (const auto& c : cases)
    {
        ParameterButton button("Model", choicesOf(12), 0);
        button.setBounds(0, 0, c.w, c.h);
        EXPECT_EQ(button.getComboBox().getBounds(), c.combo) << c.w << "x" << c.h;
    }
}
