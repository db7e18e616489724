#pragma once

#include <juce_graphics/juce_graphics.h>

namespace halvek
{
// Which corners of a segment follow the rounded outline of its strip.
enum SegmentCorners
{
    noCorners = 0,
    topLeftCorner = 1,
    topRightCorner = 2,
    bottomLeftCorner = 4,
    bottomRightCorner = 8,
    leftCorners = topLeftCorner | bottomLeftCorner,
    rightCorners = topRightCorner | bottomRightCorner,
    topCorners = topLeftCorner | topRightCorner,
    bottomCorners = bottomLeftCorner | bottomRightCorner,
    allCorners = leftCorners | rightCorners
};

// Fills one segment of a rounded strip, clipped to a shape whose given corners have the strip's
// radius and whose others are square, so a highlight never pokes out of the strip's outline.
void fillSegment(juce::Graphics& g, juce::Rectangle<float> segment, int corners, float radius, juce::Colour colour);
} // namespace halvek
