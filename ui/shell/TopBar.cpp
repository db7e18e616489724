/*
 * Fills its whole area with a vertical gradient, lays the glass highlight over it and rules a
 * one-pixel line along the top and bottom edges, reading the skin's glass amount afresh on each
 * paint.
 */
#include "ui/shell/TopBar.h"

#include "ui/shell/GlassHighlight.h"

namespace halvek
{
namespace
{
const juce::Colour gradientTop{0xff2d2f36};
const juce::Colour gradientBottom{0xff232529};
const juce::Colour topLine{0x22ffffff};
const juce::Colour bottomLine{0xff3a3f48};
} // namespace

TopBar::TopBar()
{
    setInterceptsMouseClicks(false, false);
}

void TopBar::paint(juce::Graphics& g)
{
    const float glass = activeSkinGlassAmount();
    // A glass amount of 0 gives alpha 1, 0.5 gives 0.775 and 1 gives 0.55.
    const float alpha = 1.0f - 0.45f * glass;

    const auto bounds = getLocalBounds().toFloat();
    g.setGradientFill(juce::ColourGradient(gradientTop.withAlpha(alpha), 0.0f, bounds.getY(),
                                           gradientBottom.withAlpha(alpha), 0.0f, bounds.getBottom(), false));
    g.fillRect(bounds);

    drawGlassHighlight(g, bounds, 0.0f, glass);

    const int w = getWidth();
    g.setColour(topLine);
    g.fillRect(0, 0, w, 1);
    g.setColour(bottomLine);
    g.fillRect(0, getHeight() - 1, w, 1);
}
} // namespace halvek
