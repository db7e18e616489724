/*
 * Divides the component's width equally among the options, and both hit testing and painting work
 * from that same division. Mouse events pass through segmentAt and isSegmentOffered before they
 * alter the selection or the hover, and a change of either asks for a repaint. Painting layers
 * background, hover, dividers, selection and text in that order. A click reports through onChange,
 * while setSelectedIndex reports only on request, so an owner can mirror its state without a loop.
 */
#include "ui/shell/SegmentedControl.h"

#include "ui/shell/SegmentFill.h"

namespace halvek
{
namespace
{
const juce::Colour backgroundColour{0xff2a2a2a};
const juce::Colour lineColour{0xff3a3f48};
const juce::Colour hoverColour{0x14ffffff};
const juce::Colour textColour{0xff8a909a};
const juce::Colour selectedTextColour{0xffffffff};
const juce::Colour withheldTextColour{0xff4a4f57};
constexpr float cornerRadius = 4.0f;
constexpr float fontHeight = 13.0f;
} // namespace

SegmentedControl::SegmentedControl() = default;

void SegmentedControl::setOptions(const juce::StringArray& newOptions)
{
    options = newOptions;
    offered.clearQuick();
    // One flag for each option, so both lists share their indices.
    offered.insertMultiple(0, true, options.size());
    // With four options and the last one selected, a cut to two turns index 3 into 1.
    selectedIndex = options.size() < 2 ? 0 : juce::jlimit(0, options.size() - 1, selectedIndex);
    if (hoverIndex >= options.size())
        hoverIndex = -1;
    repaint();
}

void SegmentedControl::setSelectedIndex(int index, bool notify)
{
    // The inner jmax keeps the upper limit at 0 for an empty list, where size() - 1 would give
    // jlimit a range ending at -1.
    const int clamped = juce::jlimit(0, juce::jmax(options.size() - 1, 0), index);
    if (clamped == selectedIndex)
        return;
    selectedIndex = clamped;
    repaint();
    if (notify && onChange)
        onChange(selectedIndex);
}

void SegmentedControl::setSegmentOffered(int index, bool isOffered)
{
    if (index < 0 || index >= offered.size() || offered[index] == isOffered)
        return;
    offered.set(index, isOffered);
    // The mouse may be resting on the withheld segment, so its highlight goes now rather than at
    // the next move.
    if (!isOffered && hoverIndex == index)
        hoverIndex = -1;
    repaint();
}

bool SegmentedControl::isSegmentOffered(int index) const
{
    return index >= 0 && index < offered.size() && offered[index];
}

int SegmentedControl::segmentAt(juce::Point<float> position) const
{
    const int n = options.size();
    if (n == 0 || !getLocalBounds().toFloat().contains(position))
        return -1;
    // At a width of 300 with three options a segment is 100 wide, so x = 250 gives index 2. The
    // limit below catches a quotient that rounds up to n near the right edge.
    const float segment = (float) getWidth() / (float) n;
    return juce::jlimit(0, n - 1, (int) (position.x / segment));
}

void SegmentedControl::mouseDown(const juce::MouseEvent& e)
{
    const int index = segmentAt(e.position);
    if (index < 0 || index == selectedIndex || !isSegmentOffered(index))
        return;
    selectedIndex = index;
    repaint();
    if (onChange)
        onChange(index);
}

void SegmentedControl::setHover(int index)
{
    if (index == hoverIndex)
        return;
    hoverIndex = index;
    repaint();
}

void SegmentedControl::mouseMove(const juce::MouseEvent& e)
{
    const int index = segmentAt(e.position);
    // Outside the strip segmentAt gives -1, which isSegmentOffered refuses, so that case clears
    // the hover too.
    setHover(isSegmentOffered(index) ? index : -1);
}

void SegmentedControl::mouseExit(const juce::MouseEvent&)
{
    setHover(-1);
}

int SegmentedControl::cornersOf(int index) const
{
    const int last = options.size() - 1;
    if (last == 0)
        return allCorners;
    return index == 0 ? leftCorners : (index == last ? rightCorners : noCorners);
}

void SegmentedControl::paint(juce::Graphics& g)
{
    const int n = options.size();
    if (n == 0)
        return;

    const auto bounds = getLocalBounds().toFloat();
    const float segment = bounds.getWidth() / (float) n;
    auto segmentBounds = [&](int i)
    { return juce::Rectangle<float>(bounds.getX() + (float) i * segment, bounds.getY(), segment, bounds.getHeight()); };

    g.setColour(backgroundColour);
    g.fillRoundedRectangle(bounds, cornerRadius);
    g.setColour(lineColour);
    g.drawRoundedRectangle(bounds, cornerRadius, 1.0f);

    if (hoverIndex >= 0 && hoverIndex < n && hoverIndex != selectedIndex)
        fillSegment(g, segmentBounds(hoverIndex), cornersOf(hoverIndex), cornerRadius, hoverColour);

    // The selected segment's own edges carry no divider: the fill marks them.
    g.setColour(lineColour);
    for (int i = 1; i < n; ++i)
        if (i != selectedIndex && i != selectedIndex + 1)
            g.drawVerticalLine((int) (bounds.getX() + (float) i * segment), bounds.getY() + 2.0f,
                               bounds.getBottom() - 2.0f);

    if (selectedIndex >= 0 && selectedIndex < n)
        fillSegment(g, segmentBounds(selectedIndex), cornersOf(selectedIndex), cornerRadius, accentColour);

    g.setFont(juce::Font(fontHeight, juce::Font::bold));
    for (int i = 0; i < n; ++i)
    {
        g.setColour(i == selectedIndex ? selectedTextColour : (isSegmentOffered(i) ? textColour : withheldTextColour));
        g.drawText(options[i], segmentBounds(i).toNearestInt(), juce::Justification::centred, true);
    }
}
} // namespace halvek
