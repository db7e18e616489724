#include "ui/shell/ParameterKnob.h"

#include "support/GuiTestSupport.h"
#include "support/LayoutProcessor.h"

#include <cmath>
#include <gtest/gtest.h>

using halvek::FittedText;
using halvek::KnobLookAndFeel;
using halvek::ParameterKnob;

namespace
{
struct Mapping
{
    float min, max, skew;
    const char* unit;
    const char* format;
    const char* hint;

    ParameterKnob::DisplayMapping make() const { return {min, max, skew, unit, format, hint}; }
};

const Mapping percent{0.0f, 1.0f, 1.0f, "", "", ""};
const Mapping percentSkewed{0.0f, 1.0f, 2.0f, "", "", ""};
const Mapping milliseconds{0.0f, 2000.0f, 1.0f, "ms", "%.0f", ""};
const Mapping reverbTime{0.0f, 1.0f, 1.0f, "s", "%.1f", "rt60"};
const Mapping blend{0.0f, 100.0f, 1.0f, "", "%.2f", "abratio"};
const Mapping hertz{20.0f, 20000.0f, 1.0f, "Hz", "%.2f", ""};
const Mapping flat{5.0f, 5.0f, 1.0f, "", "", ""};
} // namespace

TEST(ParameterKnobMapping, ValueToTextPerDisplayMode)
{
    struct Case
    {
        Mapping mapping;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {percent, 0.25, "25%"},
        {percent, 1.7, "100%"}, // clamped to the travel
        {percent, -0.3, "0%"},
        {percentSkewed, 0.5, "25%"},
        {milliseconds, 0.1, "200 ms"},
        {milliseconds, 0.4998, "1000 ms"}, // 999.6 ms: the seconds rule looks before rounding
        {milliseconds, 0.5, "1.00 s"},
        {milliseconds, 0.75, "1.50 s"},
        {reverbTime, 0.5, "1.6 s"},
        {reverbTime, 1.0, "10.0 s"},
        {blend, 0.3, "70:30"},
        {blend, 0.0, "100:0"},
        {hertz, 0.0, "20.00 Hz"},
        {{0.0f, 10.0f, 1.0f, "dB", "%.1f", ""}, 0.25, "2.5 dB"},
        {{0.0f, 10.0f, 1.0f, "dB", "", ""}, 0.25, "2.50 dB"}, // empty format: two decimals
        // A format that is not one floating conversion would read arguments that are not there.
        {{0.0f, 10.0f, 1.0f, "dB", "%s", ""}, 0.25, "2.50 dB"},
        {{0.0f, 10.0f, 1.0f, "dB", "%.1f %.1f", ""}, 0.25, "2.50 dB"},
        {{0.0f, 10.0f, 1.0f, "dB", "%n", ""}, 0.25, "2.50 dB"},
        {{0.0f, 10.0f, 1.0f, "dB", "%.0f%%", ""}, 0.25, "2% dB"},
        // A gear's percentage (the IR player's Mix) reads as a 0..1 control's does, whatever its format.
        {{0.0f, 100.0f, 1.0f, "%", "%.2f", ""}, 1.0, "100%"},
        {{0.0f, 100.0f, 1.0f, "%", "%.2f", ""}, 0.4, "40%"},
        {{0.0f, 10.0f, 1.0f, "%", "%.0f%%", ""}, 0.25, "2%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.mapping.make().toText(c.value), c.text) << c.mapping.unit << " " << c.value;
}

TEST(ParameterKnobMapping, TextToValuePerDisplayMode)
{
    struct Case
    {
        Mapping mapping;
        const char* text;
        double value;
    };
    const Case cases[] = {
        {blend, "30:70", 0.7},          {blend, "30", 0.7},
        {blend, " 0:100 ", 1.0},        {milliseconds, "1.5 s", 0.75},
        {milliseconds, "1.5S", 0.75},   {milliseconds, "1500", 0.75},
        {milliseconds, "250ms", 0.125}, {milliseconds, "250 MS", 0.125},
        {milliseconds, "9 s", 1.0},     {percent, "50", 0.5},
        {percent, "50%", 0.5},          {percent, "loud", 0.0},
        {percent, "150", 1.0},          {percent, "-20", 0.0},
        {percentSkewed, "25", 0.5},     {reverbTime, "0.1", 0.0},
        {reverbTime, "20", 1.0},        {hertz, "10 Hz", 0.0},
        {hertz, "20000", 1.0},          {flat, "5", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.mapping.make().fromText(c.text), c.value, 1e-6) << c.mapping.unit << " '" << c.text << "'";

    EXPECT_NEAR(reverbTime.make().fromText("1.58"), 0.5, 0.002);
}

TEST(ParameterKnobMapping, NoTypedTextLeavesTheKnobsTravel)
{
    // The value box hands the result to the slider and on to the host parameter unchecked.
    const Mapping mappings[] = {percent, percentSkewed, milliseconds, reverbTime, blend, hertz, flat};
    const char* texts[] = {"nan",    "-nan",   "30:nan", "nan:nan", "inf", "-inf", "30:inf", "1e400",
                           "-1e400", "1e-400", "",       "abc",     ":",   "-0",   "2,5",    " 3 "};
    for (const auto& m : mappings)
        for (const auto* text : texts)
        {
            const double v = m.make().fromText(text);
            EXPECT_TRUE(std::isfinite(v) && v >= 0.0 && v <= 1.0)
                << m.unit << " " << m.hint << " '" << text << "' gives " << v;
        }
    EXPECT_DOUBLE_EQ(blend.make().fromText("30:nan"), 0.0) << "a share that is not a number reads as 0, as text does";
}

TEST(ParameterKnob, ValueBoxShowsAndReadsTheMapping)
{
    ParameterKnob knob("Mix", 0.0f, 1.0f, 0.3f);
    knob.setBounds(0, 0, 80, 100);
    auto& slider = knob.getSlider();
    EXPECT_EQ(knob.getNameLabel().getText(), "Mix");
    EXPECT_EQ(slider.getTextFromValue(slider.getValue()), "0.30"); // no mapping: the slider's own two decimals

    knob.setDisplayMapping(0.0f, 2000.0f, 1.0f, "ms", "%.0f", "");
    EXPECT_EQ(slider.getTextFromValue(slider.getValue()), "600 ms");

    // Typing into the value box reads through the mapping.
    juce::Label* valueBox = nullptr;
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            valueBox = label;
    ASSERT_NE(valueBox, nullptr);
    std::vector<float> reported;
    knob.onValueChange = [&](float v) { reported.push_back(v); };
    valueBox->setText("1.5 s", juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ(slider.getValue(), 0.75);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_FLOAT_EQ(reported[0], 0.75f);
    EXPECT_EQ(valueBox->getText(), "1.50 s");
}

TEST(ParameterKnob, LayoutKeepsTheRotaryAreaSquareAndTheValueBoxFullWidth)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> label, rotary, valueBox;
    };
    const Case cases[] = {
        {80, 100, {0, 0, 80, 18}, {8, 18, 64, 64}, {0, 82, 80, 18}},
        {40, 100, {0, 0, 40, 18}, {0, 18, 40, 40}, {0, 82, 40, 18}},
        {30, 10, {0, 0, 30, 10}, {15, 10, 0, 0}, {0, 10, 30, 0}},
    };
    for (const auto& c : cases)
    {
        ParameterKnob knob("K", 0.0f, 1.0f, 0.5f);
        knob.setBounds(0, 0, c.w, c.h);
        EXPECT_EQ(knob.getNameLabel().getBounds(), c.label) << c.w << "x" << c.h;
        EXPECT_EQ(knob.getRotaryBounds(), c.rotary) << c.w << "x" << c.h;
        auto& slider = knob.getSlider();
        juce::Label* box = nullptr;
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                box = label;
        ASSERT_NE(box, nullptr);
        // The value box spans the knob's width below the rotary, so a value is not cut to the dial.
        EXPECT_EQ(box->getBounds().translated(slider.getX(), slider.getY()), c.valueBox) << c.w << "x" << c.h;
    }

    // The slider takes the mouse on the rotary square and the value box, not beside the dial.
    ParameterKnob knob("K", 0.0f, 1.0f, 0.5f);
    knob.setBounds(0, 0, 80, 100);
    knob.setVisible(true);
    EXPECT_EQ(sorvane::test::componentAt(knob, {40.0f, 50.0f}), &knob.getSlider());
    EXPECT_EQ(sorvane::test::componentAt(knob, {3.0f, 50.0f}), &knob);
    EXPECT_NE(sorvane::test::componentAt(knob, {3.0f, 90.0f}), &knob);
}

// Values are read whole in their box: a smaller font first, then fewer decimals, never below the
// smallest font; only a value that fits in no way is cut.
TEST(ParameterKnob, TheValueFitsItsBox)
{
    ParameterKnob knob("K", 0.0f, 1.0f, 0.5f);
    juce::String text = "-55.20 dB";
    knob.getSlider().textFromValueFunction = [&](double) { return text; };
    knob.getSlider().updateText();

    // Narrowing the knob from 80 px: the font gets smaller, then the decimals go one by one.
    juce::StringArray readings;
    float lastFont = 100.0f;
    for (int w = 80; w >= 28; --w)
    {
        knob.setBounds(0, 0, w, 100);
        const auto shown = knob.getShownValue();
        ASSERT_TRUE(shown.fits) << w << " " << shown.text;
        EXPECT_GE(shown.font.getHeight(), KnobLookAndFeel::smallestValueFont) << w;
        if (readings.isEmpty() || readings[readings.size() - 1] != shown.text)
        {
            readings.add(shown.text);
            lastFont = 100.0f;
        }
        EXPECT_LE(shown.font.getHeight(), lastFont) << w; // never larger while narrowing
        lastFont = shown.font.getHeight();
    }
    EXPECT_EQ(readings, juce::StringArray({"-55.20 dB", "-55.2 dB", "-55 dB"}));

    // Text with no decimals to drop that fits in no way is cut, at the smallest font.
    text = "4Bars";
    knob.getSlider().updateText();
    knob.setBounds(0, 0, 12, 100);
    EXPECT_FALSE(knob.getShownValue().fits);
    EXPECT_EQ(knob.getShownValue().font.getHeight(), KnobLookAndFeel::smallestValueFont);
    knob.setBounds(0, 0, 60, 100);
    EXPECT_TRUE(knob.getShownValue().fits);
    EXPECT_EQ(knob.getShownValue().text, "4Bars");

    EXPECT_EQ(FittedText::dropOneDecimal("-0.04 dB"), "-0.0 dB");
    EXPECT_EQ(FittedText::dropOneDecimal("-0.4 dB"), "0 dB");
    EXPECT_EQ(FittedText::dropOneDecimal("1.50 s"), "1.5 s");
    EXPECT_EQ(FittedText::dropOneDecimal("350 ms"), "350 ms");
    EXPECT_EQ(FittedText::dropOneDecimal("v1. 2.95 Hz"), "v1. 3.0 Hz");
}

// Drag, wheel and double-click go through the slider as a user's mouse does, with the slider
// attached to a host parameter as the panels attach it.
class AttachedKnob : public ::testing::Test
{
protected:
    sorvane::test::LayoutProcessor processor;
    ParameterKnob knob{"Drive", 0.0f, 1.0f, 0.5f};
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    juce::RangedAudioParameter* parameter = processor.apvts.getParameter("slot0_k0");

    void SetUp() override
    {
        knob.setBounds(0, 0, 80, 100);
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(processor.apvts, "slot0_k0",
                                                                                            knob.getSlider());
        knob.setDisplayMapping(0.0f, 1.0f, 1.0f, "", "", "");
    }
    void TearDown() override { attachment.reset(); }

    float hostValue() const { return parameter->getValue(); }
};

TEST_F(AttachedKnob, DraggingUpTurnsItUpAndWritesTheParameter)
{
    auto& slider = knob.getSlider();
    slider.setValue(0.2, juce::sendNotificationSync);
    const juce::Point<float> start(32.0f, 30.0f);
    // The slider's default: 250 px of vertical travel span the whole range.
    sorvane::test::drag(slider, start, start.translated(0.0f, -100.0f));
    EXPECT_NEAR(slider.getValue(), 0.6, 1e-6);
    EXPECT_NEAR(hostValue(), 0.6f, 1e-6f);

    sorvane::test::drag(slider, start, start.translated(0.0f, 400.0f));
    EXPECT_EQ(slider.getValue(), 0.0);
    EXPECT_EQ(hostValue(), 0.0f);
}

TEST_F(AttachedKnob, WheelStepsAndStopsAtTheEnds)
{
    auto& slider = knob.getSlider();
    slider.setValue(0.5, juce::sendNotificationSync);
    const juce::Point<float> at(32.0f, 30.0f);
    sorvane::test::wheel(slider, at, 1.0f);
    EXPECT_NEAR(hostValue(), 0.65f, 1e-6f);
    for (int i = 0; i < 4; ++i)
        sorvane::test::wheel(slider, at, 1.0f);
    EXPECT_EQ(hostValue(), 1.0f);
    sorvane::test::wheel(slider, at, -0.5f);
    EXPECT_NEAR(hostValue(), 0.93f, 1e-6f); // 7.5 % down, on the 0.01 grid
}

TEST_F(AttachedKnob, DoubleClickReturnsToTheParameterDefault)
{
    auto& slider = knob.getSlider();
    slider.setValue(0.9, juce::sendNotificationSync);
    ASSERT_NEAR(hostValue(), 0.9f, 1e-6f);
    sorvane::test::doubleClick(slider, {32.0f, 30.0f});
    EXPECT_NEAR(slider.getValue(), 0.5, 1e-6);
    EXPECT_NEAR(hostValue(), 0.5f, 1e-6f);
}

namespace
{
struct RotaryPicture
{
    juce::Image image;

    RotaryPicture(int size, float sliderPos) : image(juce::Image::ARGB, size, size, true)
    {
        juce::Slider slider;
        const auto angles = slider.getRotaryParameters();
        halvek::KnobLookAndFeel look;
        juce::Graphics g(image);
        look.drawRotarySlider(g, 0, 0, size, size, sliderPos, angles.startAngleRadians, angles.endAngleRadians, slider);
        start = angles.startAngleRadians;
        end = angles.endAngleRadians;
        radius = (float) size * 0.5f - 4.0f;
    }

    // The pixel on the track at a fraction of the travel.
    juce::Colour onTrack(float fraction) const
    {
        const float a = start + fraction * (end - start) - juce::MathConstants<float>::halfPi;
        const float c = (float) image.getWidth() * 0.5f;
        return image.getPixelAt((int) (c + std::cos(a) * radius), (int) (c + std::sin(a) * radius));
    }

    float start = 0, end = 0, radius = 0;
};

bool isBlue(juce::Colour c)
{
    return c.getAlpha() > 200 && c.getBlue() > 150 && c.getRed() < 140;
}

bool isTrackGrey(juce::Colour c)
{
    return c.getAlpha() > 200 && std::abs(c.getRed() - 0x33) < 12 && std::abs(c.getBlue() - 0x33) < 12;
}
} // namespace

TEST(KnobLookAndFeel, ValueArcCoversTheTravelUpToTheValue)
{
    const RotaryPicture zero(100, 0.0f), half(100, 0.5f), full(100, 1.0f);
    for (float f : {0.05f, 0.5f, 0.95f})
        EXPECT_TRUE(isTrackGrey(zero.onTrack(f))) << f;
    EXPECT_TRUE(isBlue(half.onTrack(0.05f)));
    EXPECT_TRUE(isTrackGrey(half.onTrack(0.95f)));
    for (float f : {0.02f, 0.5f, 0.98f})
        EXPECT_TRUE(isBlue(full.onTrack(f))) << f;

    // Nothing blue at all at the start.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_FALSE(isBlue(zero.image.getPixelAt(x, y))) << x << "," << y;
}

TEST(KnobLookAndFeel, SmallKnobsHaveNoBody)
{
    // Pointer straight up at the half-way value; below the centre lies only body, if any.
    const RotaryPicture small(32, 0.5f), larger(33, 0.5f);
    EXPECT_EQ(small.image.getPixelAt(16, 18).getAlpha(), 0);
    EXPECT_TRUE(isBlue(small.onTrack(0.25f)));
    const auto body = larger.image.getPixelAt(16, 18);
    EXPECT_EQ(body.getAlpha(), 255);
    EXPECT_EQ(body, juce::Colour(0xff2a2a2a));
}
