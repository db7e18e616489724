/*
 * Measures and paints a small pill with a word in it; width and drawing share badgeFont, so the
 * measured text is the drawn text.
 */
#include "ui/chain/TroubleBadge.h"

namespace halvek
{
namespace
{
const juce::Colour badgeColour{0xffd99a2b};
constexpr float badgeFontHeight = 9.5f;
constexpr float minimumWidth = 54.0f;

juce::Font badgeFont()
{
    return juce::Font(badgeFontHeight, juce::Font::bold);
}
} // namespace

float troubleBadgeWidth(const juce::String& text)
{
    // Text 30 wide needs 42 and gets the minimum of 54; text 60 wide gets 72.
    return juce::jmax(minimumWidth, badgeFont().getStringWidthFloat(text) + 12.0f);
}

void drawTroubleBadge(juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& text)
{
    g.setColour(badgeColour.withAlpha(0.95f));
    g.fillRoundedRectangle(bounds, bounds.getHeight() / 2.0f);
    g.setColour(juce::Colours::black.withAlpha(0.85f));
    g.setFont(badgeFont());
    g.drawText(text, bounds, juce::Justification::centred, false);
}
} // namespace halvek
