/*
 * Lays a small triangle over the stock text button, pointing down and centred 16 px in from the
 * right edge at half height.
 */
#include "ui/panels/MenuButton.h"

namespace halvek
{
void MenuButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    juce::TextButton::paintButton(g, highlighted, down);

    const float c = (float) getWidth() - 16.0f;
    const float m = (float) getHeight() * 0.5f;
    juce::Path arrow;
    arrow.addTriangle(c - 5.0f, m - 3.0f, c + 5.0f, m - 3.0f, c, m + 4.0f);
    g.setColour(juce::Colour(arrowColour));
    g.fillPath(arrow);
}
} // namespace halvek
