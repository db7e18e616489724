/*
 * Paints one clickable text row and tracks the pointer for its hover look. Entering and leaving
 * set a flag and ask for a repaint, and paint reads the flag.
 */
#include "ui/panels/AddRow.h"

namespace halvek
{
namespace
{
constexpr juce::uint32 separatorColour = 0xff3a3f48;
constexpr juce::uint32 hoverFill = 0xff2e333d;
constexpr juce::uint32 labelColour = 0xff8a909a;
} // namespace

AddRow::AddRow()
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void AddRow::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void AddRow::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void AddRow::mouseDown(const juce::MouseEvent&)
{
    // Acts on the press, not the release. Calling an empty std::function would throw, hence the
    // test.
    if (onClick)
        onClick();
}

void AddRow::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(separatorColour));
    g.fillRect(0, 0, getWidth(), 1);
    if (hovered)
        g.fillAll(juce::Colour(hoverFill));
    g.setColour(juce::Colour(labelColour));
    g.setFont(juce::Font(14.0f, juce::Font::bold));
    // The text area leaves out the top pixel, which belongs to the separator.
    g.drawText(label, getLocalBounds().withTrimmedTop(1), juce::Justification::centred, true);
}
} // namespace halvek
