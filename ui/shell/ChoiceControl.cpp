/*
 * Lays out, draws and hit-tests a named strip of choices whose selection is mirrored in a hidden
 * slider running from 0 to 1. A click goes from segmentAt to takeSelection, which sets the index
 * and then the slider; a value set from elsewhere arrives through the slider's onValueChange,
 * which sets the index. Both paths meet in selectedIndex, and comparing against it stops one from
 * setting off the other. Painting and hit testing share the geometry from strip.
 */
#include "ui/shell/ChoiceControl.h"

#include "ui/shell/SegmentFill.h"

namespace halvek
{
namespace
{
const juce::Colour nameColour{0xffcccccc};
const juce::Colour stripColour{0xff2a2a2a};
const juce::Colour outlineColour{0xff444444};
const juce::Colour selectedColour{0xff5a9fd4};
const juce::Colour hoverColour{0xff3a3a3a};
const juce::Colour textColour{0xffaaaaaa};
const juce::Colour selectedTextColour{0xffffffff};
constexpr float nameFontHeight = 12.0f;
constexpr float smallestNameFont = 9.0f;
constexpr float choiceFontHeight = 11.0f;
constexpr float cornerRadius = 4.0f;
constexpr int labelHeight = 18;
constexpr int maxStripHeight = 44;
constexpr int margin = 2;
constexpr int verticalTop = 20;
} // namespace

ChoiceControl::ChoiceControl(const juce::String& name, const juce::StringArray& choiceTexts, int initialIndex)
    : choices(choiceTexts), selectedIndex(initialIndex)
{
    nameLabel.setText(name, juce::dontSendNotification);
    nameLabel.setJustificationType(juce::Justification::centred);
    nameLabel.setColour(juce::Label::textColourId, nameColour);
    nameLabel.setFont(juce::Font(nameFontHeight));
    // A narrow rack column: the name may take the control's width, smaller or on two lines.
    nameLabel.setBorderSize({0, 1, 0, 1});
    nameLabel.smallestFont = smallestNameFont;
    addAndMakeVisible(nameLabel);

    valueSlider.setRange(0.0, 1.0, 0.01);
    // Set silently and before the callback exists, so construction reports no change to anyone.
    valueSlider.setValue(valueForIndex(initialIndex), juce::dontSendNotification);
    valueSlider.setVisible(false);
    valueSlider.setInterceptsMouseClicks(false, false);
    valueSlider.onValueChange = [this]
    {
        // After a click the index already matches, so this returns early and
        // selectionFollowedValue runs just for changes that came from the value. The index is
        // updated before the hook, which can therefore read the new selection.
        const int index = indexForValue(valueSlider.getValue());
        if (index == selectedIndex)
            return;
        selectedIndex = index;
        selectionFollowedValue(index);
        repaint();
    };
    addChildComponent(valueSlider);
}

ChoiceControl::~ChoiceControl() = default;

double ChoiceControl::valueForIndex(int index) const
{
    // Three choices give 0, 0.5 and 1. With fewer than two there is nothing to divide by, so the
    // value is 0.
    return choices.size() >= 2 ? (double) index / (double) (choices.size() - 1) : 0.0;
}

int ChoiceControl::indexForValue(double value) const
{
    const int n = choices.size();
    if (n == 0)
        return 0;
    // Rounding absorbs the slider's 0.01 steps: with four choices, index 1 is 0.333, is stored as
    // 0.33, and 3 * 0.33 = 0.99 rounds back to 1. The clamp keeps out-of-range values on a real
    // choice.
    return juce::jlimit(0, n - 1, juce::roundToInt((n - 1) * value));
}

ChoiceControl::Strip ChoiceControl::strip() const
{
    const int w = getWidth();
    const int h = getHeight();
    // At least one, so the segment size never divides by zero when there are no choices.
    const int n = juce::jmax(choices.size(), 1);
    Strip s;
    s.vertical = isVertical();
    const int width = juce::jmax(w - 2 * margin, 0);
    if (s.vertical)
    {
        // The 22 px are the 20 above the strip and a 2 px margin below it.
        const int d = juce::jmax(h - 22, 0);
        s.area = juce::Rectangle<int>(margin, verticalTop, width, d).toFloat();
        s.segment = (float) d / (float) n;
    }
    else
    {
        const int d = juce::jmin(juce::jmax(h - 20, 0), maxStripHeight);
        // Centres the strip in the space under the label. At a height of 80, d is capped at 44 and
        // top is 18 + (80 - 18 - 44) / 2 = 27.
        const int top = labelHeight + (juce::jmax(h, labelHeight) - labelHeight - d) / 2;
        s.area = juce::Rectangle<int>(margin, top, width, d).toFloat();
        s.segment = (float) width / (float) n;
    }
    return s;
}

juce::Rectangle<float> ChoiceControl::segmentBounds(int index) const
{
    const auto s = strip();
    if (s.vertical)
        return {s.area.getX(), s.area.getY() + (float) index * s.segment, s.area.getWidth(), s.segment};
    return {s.area.getX() + (float) index * s.segment, s.area.getY(), s.segment, s.area.getHeight()};
}

int ChoiceControl::segmentAt(juce::Point<float> position) const
{
    const int n = choices.size();
    const auto s = strip();
    if (n == 0 || position.x < margin || position.x >= (float) (getWidth() - margin) || position.y < s.area.getY() ||
        position.y >= s.area.getBottom() || s.segment <= 0.0f)
        return -1;
    const float offset = s.vertical ? position.y - s.area.getY() : position.x - s.area.getX();
    // The clamp catches a quotient that float rounding lifts to n at the far edge. In a strip 96
    // px wide with three choices, an offset of 68 gives 68 / 32, so segment 2.
    return juce::jlimit(0, n - 1, (int) (offset / s.segment));
}

void ChoiceControl::setHover(int index)
{
    if (index == hoverIndex)
        return;
    hoverIndex = index;
    repaint();
}

void ChoiceControl::mouseMove(const juce::MouseEvent& e)
{
    setHover(segmentAt(e.position));
}

void ChoiceControl::mouseExit(const juce::MouseEvent&)
{
    setHover(-1);
}

void ChoiceControl::takeSelection(int index)
{
    // The index must change before the slider does, or the synchronous callback would treat the
    // click as an outside change.
    selectedIndex = index;
    selectionClicked(index);
    // Synchronous, so the attachment writes the host parameter within the click.
    valueSlider.setValue(valueForIndex(index), juce::sendNotificationSync);
    repaint();
}

void ChoiceControl::mouseDown(const juce::MouseEvent& e)
{
    if (!showsSegments())
        return;
    const int index = segmentAt(e.position);
    // Clicking the selected segment again writes nothing to the slider.
    if (index < 0 || index == selectedIndex)
        return;
    takeSelection(index);
}

void ChoiceControl::paint(juce::Graphics& g)
{
    if (!showsSegments() || choices.isEmpty())
        return;

    const auto s = strip();
    g.setColour(stripColour);
    g.fillRoundedRectangle(s.area, cornerRadius);
    g.setColour(outlineColour);
    g.drawRoundedRectangle(s.area, cornerRadius, 1.0f);

    g.setFont(juce::Font(choiceFontHeight));
    for (int i = 0; i < choices.size(); ++i)
    {
        const auto segment = segmentBounds(i);
        if (i == selectedIndex)
            fillSegment(g, segment, cornersOf(i), cornerRadius, selectedColour);
        else if (i == hoverIndex)
            fillSegment(g, segment, cornersOf(i), cornerRadius, hoverColour);

        // Each divider is drawn after the fills on both its sides, so neither covers it; the first
        // segment has none before it.
        if (i > 0)
        {
            g.setColour(outlineColour);
            if (s.vertical)
                g.drawHorizontalLine((int) segment.getY(), 4.0f, (float) getWidth() - 4.0f);
            else
                g.drawVerticalLine((int) segment.getX(), s.area.getY() + 2.0f, s.area.getBottom() - 2.0f);
        }

        g.setColour(i == selectedIndex ? selectedTextColour : textColour);
        g.drawText(choices[i], segment.toNearestInt(), juce::Justification::centred, true);
    }
}

void ChoiceControl::resized()
{
    nameLabel.setBounds(0, 0, getWidth(), juce::jmin(getHeight(), labelHeight));
    // Empty bounds, as the slider just carries the value.
    valueSlider.setBounds({});
}
} // namespace halvek
