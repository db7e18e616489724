/*
 * Draws a white sheen over a card that is already painted, with both its parts scaled by one skin
 * amount, and reads that amount from the active skin.
 */
#include "ui/shell/GlassHighlight.h"

#include "storage/SkinManager.h"

namespace halvek
{
void drawGlassHighlight(juce::Graphics& g, juce::Rectangle<float> bounds, float cornerRadius, float amount)
{
    const float a = juce::jlimit(0.0f, 1.0f, amount);
    if (a < 0.02f)
        return;

    // Gives the caller back its own clip region and fill when the function returns.
    juce::Graphics::ScopedSaveState state(g);
    juce::Path card;
    card.addRoundedRectangle(bounds, cornerRadius);
    g.reduceClipRegion(card);

    const float x = bounds.getX(), y = bounds.getY(), width = bounds.getWidth();
    const float top = juce::jmax(bounds.getHeight() * 0.5f, 6.0f);
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.16f * a), x, y,
                                           juce::Colours::white.withAlpha(0.0f), x, y + top, false));
    g.fillRect(x, y, width, top);

    g.setColour(juce::Colours::white.withAlpha(0.22f * a));
    // At 0.6 px down, the 1 px line lies wholly inside the card's clip instead of losing its upper
    // half.
    g.drawLine(x + cornerRadius, y + 0.6f, x + width - cornerRadius, y + 0.6f, 1.0f);
}

float activeSkinGlassAmount()
{
    const auto* skin = SkinManager::getInstance().getActiveSkin();
    return skin != nullptr ? juce::jlimit(0.0f, 1.0f, skin->glassAmount) : 0.0f;
}
} // namespace halvek
