#pragma once

#include <juce_graphics/juce_graphics.h>

namespace halvek
{
// The skin's glassy sheen on a card: a white gradient over the top half (at least 6 px) and a thin
// bright line along the top edge between the corners, clipped to the rounded card. `amount` is the
// skin's "glassAmount", clamped to 0..1; below 0.02 nothing is drawn.
void drawGlassHighlight(juce::Graphics& g, juce::Rectangle<float> bounds, float cornerRadius, float amount);

// The active skin's "glassAmount", clamped to 0..1; 0 without a skin. Cards also thin their fill by it.
float activeSkinGlassAmount();
} // namespace halvek
