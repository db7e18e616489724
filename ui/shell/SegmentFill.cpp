/*
 * Fills a rectangle through a clip path whose flagged corners are rounded, then restores the clip.
 */
#include "ui/shell/SegmentFill.h"

namespace halvek
{
void fillSegment(juce::Graphics& g, juce::Rectangle<float> segment, int corners, float radius, juce::Colour colour)
{
    juce::Path shape;
    shape.addRoundedRectangle(segment.getX(), segment.getY(), segment.getWidth(), segment.getHeight(), radius, radius,
                              (corners & topLeftCorner) != 0, (corners & topRightCorner) != 0,
                              (corners & bottomLeftCorner) != 0, (corners & bottomRightCorner) != 0);
    // Without the saved state the narrowed clip would stay on g for whatever the caller draws
    // next.
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(shape);
    g.setColour(colour);
    g.fillRect(segment);
}
} // namespace halvek
