/*
 * Draws a knob from its slider position and the value box beneath it from the label's text. The
 * dial is layered from the back: track, value arc, shadow, body, pointer. For the value box, the
 * border, the fitting and the drawing work on the same text area, so text measured as fitting also
 * fits when drawn. Labels outside a slider go to the base class.
 */
#include "ui/shell/KnobLookAndFeel.h"

namespace halvek
{
namespace
{
const juce::Colour trackColour{0xff333333};
const juce::Colour valueColour{0xff5a9fd4};
const juce::Colour bodyColour{0xff2a2a2a};
const juce::Colour rimColour{0xff444444};
const juce::Colour pointerColour{0xffdddddd};
constexpr float arcThickness = 3.0f;
// Below this body radius a body would be a dot under the pointer; small knobs stay arcs.
constexpr float smallestBodyRadius = 4.0f;
} // namespace

void KnobLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                       float startAngle, float endAngle, juce::Slider&)
{
    // The 4 px margin holds the outer half of the 3 px stroke. A 60 px cell gives radius 26, body
    // 18 and pointer 16; the body appears only above 32 px.
    const float radius = (float) juce::jmin(width, height) * 0.5f - 4.0f;
    const float cx = (float) x + (float) width * 0.5f;
    const float cy = (float) y + (float) height * 0.5f;
    const float angle = startAngle + sliderPos * (endAngle - startAngle);
    const juce::PathStrokeType arcStroke(arcThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc(cx, cy, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour(trackColour);
    g.strokePath(track, arcStroke);

    if (sliderPos > 0.0f)
    {
        juce::Path value;
        value.addCentredArc(cx, cy, radius, radius, 0.0f, startAngle, angle, true);
        g.setColour(valueColour);
        g.strokePath(value, arcStroke);
    }

    const float body = radius - 8.0f;
    if (body > smallestBodyRadius)
    {
        g.setColour(juce::Colours::black.withAlpha(0.06f));
        // The faint discs overlap, so the shadow is about 17% black next to the body and 6% at its
        // outer edge. The 1 px shift makes it fall downwards.
        for (float spread : {4.8f, 3.2f, 1.6f})
            g.fillEllipse(cx - body - spread, cy - body - spread + 1.0f, 2.0f * (body + spread),
                          2.0f * (body + spread));
        g.setColour(bodyColour);
        g.fillEllipse(cx - body, cy - body, 2.0f * body, 2.0f * body);
        g.setColour(rimColour);
        g.drawEllipse(cx - body, cy - body, 2.0f * body, 2.0f * body, 1.0f);
    }

    const float pointerLength = radius - 10.0f;
    // Arc angles start at twelve o'clock, while cos and sin start at three, hence the quarter turn
    // back. Angle 0 becomes -90 degrees, which points up because y grows downwards.
    const float pointerAngle = angle - juce::MathConstants<float>::halfPi;
    g.setColour(pointerColour);
    g.drawLine(cx, cy, cx + std::cos(pointerAngle) * pointerLength, cy + std::sin(pointerAngle) * pointerLength, 2.0f);
}
} // namespace halvek

namespace halvek
{
namespace
{
bool isValueBox(const juce::Label& label)
{
    // A label without a parent gives a null cast and so counts as an ordinary label.
    return dynamic_cast<const juce::Slider*>(label.getParentComponent()) != nullptr;
}
} // namespace

FittedText KnobLookAndFeel::fitValueText(juce::Label& valueBox)
{
    // Asks the box's own look-and-feel for the border, since this static method has no instance: a
    // 50 px box with the 1 px border leaves 48 px for the text.
    const auto area = valueBox.getLookAndFeel().getLabelBorderSize(valueBox).subtractedFrom(valueBox.getLocalBounds());
    return FittedText::fit(valueBox.getText(), valueBox.getFont(), (float) area.getWidth(), smallestValueFont, true);
}

void KnobLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    // During editing the text editor shows the text, so fitted text must not be painted beneath
    // it.
    if (!isValueBox(label) || label.isBeingEdited())
    {
        LookAndFeel_V4::drawLabel(g, label);
        return;
    }
    g.fillAll(label.findColour(juce::Label::backgroundColourId));
    const float alpha = label.isEnabled() ? 1.0f : 0.5f;
    g.setColour(label.findColour(juce::Label::textColourId).withMultipliedAlpha(alpha));
    fitValueText(label).draw(g, getLabelBorderSize(label).subtractedFrom(label.getLocalBounds()),
                             label.getJustificationType());
    g.setColour(label.findColour(juce::Label::outlineColourId).withMultipliedAlpha(alpha));
    g.drawRect(label.getLocalBounds());
}

juce::BorderSize<int> KnobLookAndFeel::getLabelBorderSize(juce::Label& label)
{
    // The value box is as wide as the knob's cell; its text may use all of it.
    if (isValueBox(label))
        return {1, 1, 1, 1};
    return LookAndFeel_V4::getLabelBorderSize(label);
}
} // namespace halvek
