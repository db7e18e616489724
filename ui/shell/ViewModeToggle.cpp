/*
 * Splits the control into three equal segments and draws each with its icon, background and
 * divider. segmentAt maps a point to a segment index, and paint uses the same index to pick the
 * icon and to compare with current and hover, which the base class supplies.
 */
#include "ui/shell/ViewModeToggle.h"

namespace halvek
{
namespace
{
struct IconRect
{
    float x, y, w, h, corner;
};

// Each icon in its 20 x 16 box: Flow (two blocks above a wide panel), Rack (three columns), Live
// (a wide display above three squares).
const std::vector<IconRect>& iconFor(int segment)
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<IconRect> icons[3] = {
        {{1.5f, 1.5f, 7.0f, 6.0f, 1.5f}, {11.5f, 1.5f, 7.0f, 6.0f, 1.5f}, {1.5f, 10.0f, 17.0f, 4.5f, 1.5f}},
        {{1.5f, 1.5f, 4.5f, 13.0f, 2.0f}, {7.75f, 1.5f, 4.5f, 13.0f, 2.0f}, {14.0f, 1.5f, 4.5f, 13.0f, 2.0f}},
        {{1.5f, 1.5f, 17.0f, 7.5f, 1.5f},
         {1.5f, 10.5f, 3.5f, 3.5f, 1.0f},
         {8.25f, 10.5f, 3.5f, 3.5f, 1.0f},
         {15.0f, 10.5f, 3.5f, 3.5f, 1.0f}},
    };
    return icons[juce::jlimit(0, 2, segment)];
}
} // namespace

int ViewModeToggle::segmentAt(juce::Point<int> p) const noexcept
{
    if (!getLocalBounds().contains(p))
        return -1;
    const int w = juce::jmax(1, getWidth());
    // At width 100, x = 33 gives 99 / 100 = 0 and x = 34 gives 102 / 100 = 1.
    return juce::jlimit(0, 2, 3 * p.x / w);
}

void ViewModeToggle::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float s = bounds.getWidth() / 3.0f;
    const float h = bounds.getHeight();

    g.setColour(juce::Colour(outlineColour));
    g.drawRoundedRectangle(bounds.reduced(0.5f), cornerSize, 1.0f);

    for (int i = 0; i < 3; ++i)
    {
        const float left = bounds.getX() + (float) i * s;
        const bool isCurrent = i == current;
        if (isCurrent || i == hover)
        {
            juce::Path shape;
            // Only the outer corners are rounded, to follow the outline; the middle segment stays
            // square.
            shape.addRoundedRectangle(left, bounds.getY(), s, h, cornerSize, cornerSize, i == 0, i == 2, i == 0,
                                      i == 2);
            g.setColour(juce::Colour(isCurrent ? currentFill : hoverFill));
            g.fillPath(shape);
        }
        // Drawn after this segment's fill, so the divider stays visible on its left edge.
        if (i > 0)
        {
            g.setColour(juce::Colour(dividerColour));
            g.fillRect(juce::Rectangle<float>(left, bounds.getY() + 3.0f, 1.0f, juce::jmax(0.0f, h - 6.0f)));
        }

        // Centres the fixed-size icon box, which does not scale: a 30-pixel segment leaves 5
        // pixels on each side.
        const float boxX = left + (s - 20.0f) / 2.0f;
        const float boxY = bounds.getY() + (h - 16.0f) / 2.0f;
        g.setColour(isCurrent ? juce::Colours::white : juce::Colour(otherSegmentColour));
        for (const auto& r : iconFor(i))
            g.fillRoundedRectangle(boxX + r.x, boxY + r.y, r.w, r.h, r.corner);
    }
}
} // namespace halvek
