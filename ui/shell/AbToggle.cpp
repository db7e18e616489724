/*
 * Hit-tests and draws a switch of two stacked halves. Segment 0 is the top and 1 the bottom in the
 * hit test, the fills and the letters alike, so that numbering must stay the same in each. The
 * inherited current and hover values pick the colours at every paint.
 */
#include "ui/shell/AbToggle.h"

#include <cmath>

namespace halvek
{
int AbToggle::segmentAt(juce::Point<int> p) const noexcept
{
    if (!getLocalBounds().contains(p))
        return -1;
    const int h = juce::jmax(1, getHeight());
    // Doubling y avoids halving an odd height: at 25 px, y 12 gives 24 and stays in A, while y 13
    // gives 26 and falls in B.
    return 2 * p.y >= h ? 1 : 0;
}

void AbToggle::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float halfHeight = bounds.getHeight() * 0.5f;
    const auto half = [&](int s)
    { return bounds.withHeight(halfHeight).withY(bounds.getY() + (float) s * halfHeight); };

    g.setColour(juce::Colour(outlineColour));
    g.drawRoundedRectangle(bounds.reduced(0.5f), cornerSize, 1.0f);

    for (int s = 0; s < 2; ++s)
    {
        const bool isCurrent = s == current;
        if (!isCurrent && s != hover)
            continue;
        const bool top = s == 0;
        const auto area = half(s);
        // Rounds just the two outer corners, so the fill meets the divider with a straight edge.
        juce::Path shape;
        shape.addRoundedRectangle(area.getX(), area.getY(), area.getWidth(), area.getHeight(), cornerSize, cornerSize,
                                  top, top, !top, !top);
        g.setColour(juce::Colour(isCurrent ? currentFill : hoverFill));
        g.fillPath(shape);
    }

    g.setColour(juce::Colour(dividerColour));
    g.fillRect(juce::Rectangle<float>(bounds.getX() + 3.0f, bounds.getY() + std::floor(halfHeight),
                                      juce::jmax(0.0f, bounds.getWidth() - 6.0f), 1.0f));

    g.setFont(juce::Font(12.0f, juce::Font::bold));
    const char* const letters[] = {"A", "B"};
    for (int s = 0; s < 2; ++s)
    {
        g.setColour(s == current ? juce::Colours::white : juce::Colour(otherSegmentColour));
        g.drawText(letters[s], half(s), juce::Justification::centred, false);
    }
}
} // namespace halvek
