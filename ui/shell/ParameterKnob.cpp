/*
 * Lays out a named rotary slider and translates between its value and the text in its value box.
 * DisplayMapping does the translation in two steps: plainValue turns a 0..1 position into the
 * parameter's own quantity and toText words it, while fromText reads typed text and normalised
 * leads back to 0..1. The two directions must stay inverse to each other, or typing the shown text
 * would move the knob. setDisplayMapping installs a mapping on the slider. The geometry is
 * computed separately in getRotaryBounds, KnobSlider::hitTest and resized, which have to agree.
 */
#include "ui/shell/ParameterKnob.h"

#include "core/TypedNumber.h"

#include <cmath>
#include <cstdio>

namespace halvek
{
namespace
{
const juce::Colour nameColour{0xffcccccc};
const juce::Colour valueTextColour{0xffaaaaaa};
constexpr float nameFontHeight = 12.0f;
constexpr float smallestNameFont = 9.0f;
constexpr int labelHeight = 18;
// The value box takes the slider's whole width (the slider limits it to that).
constexpr int valueBoxWidth = 1 << 16;
constexpr int valueBoxHeight = 18;
const char* const defaultFormat = "%.2f";

// A display format reaches snprintf: anything but a single floating conversion (flags, width,
// precision) would read arguments that are not there, so such a format is replaced.
bool isSingleFloatFormat(const juce::String& format)
{
    // "%.1f" passes, and so does "%.0f%%", as a doubled percent sign reads no argument. "%d",
    // "%.*f", "%f %f" and a text without any conversion are refused.
    int conversions = 0;
    for (auto p = format.getCharPointer(); !p.isEmpty();)
    {
        if (p.getAndAdvance() != '%')
            continue;
        if (*p == '%')
        {
            ++p;
            continue;
        }
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0')
            ++p;
        while (juce::CharacterFunctions::isDigit(*p))
            ++p;
        if (*p == '.')
        {
            ++p;
            while (juce::CharacterFunctions::isDigit(*p))
                ++p;
        }
        const auto conversion = *p;
        // A format that ends in a lone percent sign gives 0 here and is refused before p could
        // step past the terminator.
        if (juce::String("eEfFgG").indexOfChar(conversion) < 0 || conversion == 0)
            return false;
        ++p;
        ++conversions;
    }
    return conversions == 1;
}

juce::String formatValue(const juce::String& format, double value)
{
    // snprintf cuts longer output to 63 characters and the terminator, so a large width in the
    // format cannot overrun the buffer.
    char text[64];
    std::snprintf(text, sizeof(text), format.toRawUTF8(), value);
    return juce::String::fromUTF8(text);
}
} // namespace

// The format is checked once, here, so formatValue can hand it to snprintf unchecked. The hint and
// the unit are turned into flags that select the special cases below.
ParameterKnob::DisplayMapping::DisplayMapping(float minValue, float maxValue, float skewFactor,
                                              const juce::String& unitText, const juce::String& displayFormat,
                                              const juce::String& hint)
    : min(minValue), max(maxValue), skew(skewFactor), unit(unitText),
      format(isSingleFloatFormat(displayFormat) ? displayFormat : juce::String(defaultFormat)), rt60(hint == "rt60"),
      abRatio(hint == "abratio"), milliseconds(unitText == "ms")
{
}

double ParameterKnob::DisplayMapping::plainValue(double value) const
{
    const double v = juce::jlimit(0.0, 1.0, value);
    // Exponential from 0.25 at 0 to 10 at 1, with about 1.58 in the middle; min, max and skew play
    // no part.
    if (rt60)
        return 0.25 * std::pow(40.0, v);
    // The skew is an exponent on the position: with 0..100 and a skew of 2, a position of 0.5
    // gives 25.
    return min + (max - min) * (skew == 1.0f ? v : std::pow(v, (double) skew));
}

// Inverse of plainValue, with anything outside the range held at the nearer end. For 0..100 and a
// skew of 2, 25 becomes 0.25 and its square root 0.5.
double ParameterKnob::DisplayMapping::normalised(double plain) const
{
    if (rt60)
    {
        if (plain < 0.25)
            return 0.0;
        return juce::jlimit(0.0, 1.0, std::log(4.0 * juce::jmin(plain, 10.0)) / std::log(40.0));
    }
    // An empty range has no position to find, and the division below would be by zero.
    if (max == min)
        return 0.0;
    double v = juce::jlimit(0.0, 1.0, (plain - min) / ((double) max - min));
    if (skew != 1.0f && v > 0.0)
        v = std::pow(v, 1.0 / skew);
    return v;
}

juce::String ParameterKnob::DisplayMapping::millisecondsText(double ms)
{
    // 1500 reads "1.50 s" and 250 reads "250 ms". The absolute value lets negative times switch to
    // seconds as well.
    return std::abs(ms) >= 1000.0 ? juce::String(ms / 1000.0, 2) + " s" : juce::String(juce::roundToInt(ms)) + " ms";
}

juce::String ParameterKnob::DisplayMapping::toText(double value) const
{
    const double p = plainValue(value);
    const int n = juce::roundToInt(p);
    if (abRatio)
    {
        // The plain value is the second share in percent: 30 reads "70:30".
        const int share = juce::jlimit(0, 100, n);
        return juce::String(100 - share) + ":" + juce::String(share);
    }
    if (milliseconds)
        return millisecondsText(p);
    // A percentage reads the same on every control, whatever the gear's display format says: a
    // whole number with the sign attached (as a 0..1 control shows it below).
    if (unit == "%")
        return juce::String(n) + "%";
    if (unit.isNotEmpty())
        return formatValue(format, p) + " " + unit;
    // Without a unit the plain value is taken as a fraction, so 0.5 reads "50%"; fromText
    // multiplies by 0.01 to match.
    return juce::String(juce::roundToInt(p * 100.0)) + "%";
}

double ParameterKnob::DisplayMapping::fromText(const juce::String& text) const
{
    const auto t = text.trim();
    // Drops units and other letters, so "3.5 dB" leaves "3.5". For a ratio such as "70:30" this
    // would run both numbers together, which is why the colon case below reads the text again.
    const double number = typedNumber(t.retainCharacters("0123456789.+-eE").trim());
    const bool seconds = t.containsIgnoreCase("s") && !t.containsIgnoreCase("ms");

    double p = number;
    // With a colon the second share counts; a single number is taken as the first one. "70:30" and
    // "70" both give 30.
    if (abRatio)
        p = t.containsChar(':') ? typedNumber(t.fromFirstOccurrenceOf(":", false, false)) : 100.0 - number;
    else if (milliseconds)
        p = seconds ? number * 1000.0 : number;
    else if (unit.isEmpty())
        p = number * 0.01;
    return normalised(p);
}

ParameterKnob::ParameterKnob(const juce::String& name, float min, float max, float defaultValue)
{
    nameLabel.setText(name, juce::dontSendNotification);
    nameLabel.setJustificationType(juce::Justification::centred);
    nameLabel.setColour(juce::Label::textColourId, nameColour);
    nameLabel.setFont(juce::Font(nameFontHeight));
    // A knob's cell in a narrow rack column: its name may take all of it, smaller or on two lines.
    nameLabel.setBorderSize({0, 1, 0, 1});
    nameLabel.smallestFont = smallestNameFont;
    addAndMakeVisible(nameLabel);

    slider.setLookAndFeel(&knobLook);
    slider.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, valueBoxWidth, valueBoxHeight);
    slider.setRange(min, max, 0.01);
    slider.setValue(defaultValue, juce::dontSendNotification);
    slider.setColour(juce::Slider::textBoxTextColourId, valueTextColour);
    slider.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    slider.onValueChange = [this]
    {
        if (onValueChange)
            onValueChange((float) slider.getValue());
    };
    addAndMakeVisible(slider);
}

ParameterKnob::~ParameterKnob()
{
    // Takes the look-and-feel off before the members are destroyed, as JUCE expects no component
    // to be using one when it is deleted.
    slider.setLookAndFeel(nullptr);
}

void ParameterKnob::setDisplayMapping(float min, float max, float skew, const juce::String& unit,
                                      const juce::String& displayFormat, const juce::String& hint)
{
    const DisplayMapping mapping(min, max, skew, unit, displayFormat, hint);
    // Both functions own a copy of the mapping, so they stay valid after this call. The min and
    // max given here belong to the displayed quantity; the slider keeps the range from the
    // constructor.
    slider.textFromValueFunction = [mapping](double value) { return mapping.toText(value); };
    slider.valueFromTextFunction = [mapping](const juce::String& text) { return mapping.fromText(text); };
    // The value has not changed, so the box would go on showing the old wording without this.
    slider.updateText();
}

juce::Rectangle<int> ParameterKnob::getRotaryBounds() const
{
    const int w = getWidth();
    const int h = getHeight();
    const int nameHeight = juce::jmin(labelHeight, h);
    // The largest square that fits the width and the height left between name and value box. At 80
    // by 100 it is 100 - 18 - 18 = 64 wide and starts at x = 8; in a knob too low for both rows it
    // is 0.
    const int d = juce::jlimit(0, juce::jmax(w, 0), h - nameHeight - valueBoxHeight);
    return {(w - d) / 2, nameHeight, d, d};
}

FittedText ParameterKnob::getShownValue()
{
    // JUCE's Slider offers no access to its text box, so the box is found as the slider's Label
    // child. Without one the result is empty.
    for (auto* child : slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*>(child))
            return KnobLookAndFeel::fitValueText(*box);
    return {};
}

// Points beside the dial are not part of the slider, so presses there go to what lies behind. In a
// slider of 80 by 82 the dial covers x 8 to 71 above row 64, and from that row down the whole
// width belongs to the value box.
bool ParameterKnob::KnobSlider::hitTest(int x, int y)
{
    // The rotary square (centred above the value box) and the value box row.
    const int d = juce::jlimit(0, juce::jmax(getWidth(), 0), getHeight() - valueBoxHeight);
    const auto rotary = juce::Rectangle<int>((getWidth() - d) / 2, 0, d, d);
    return rotary.contains(x, y) || y >= getHeight() - valueBoxHeight;
}

void ParameterKnob::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // The same split as in getRotaryBounds. A knob lower than the label gives all its height to
    // the name and none to the slider.
    const int nameHeight = juce::jmin(labelHeight, h);
    nameLabel.setBounds(0, 0, w, nameHeight);
    slider.setBounds(0, nameHeight, juce::jmax(w, 0), juce::jmax(h - nameHeight, 0));
}
} // namespace halvek
