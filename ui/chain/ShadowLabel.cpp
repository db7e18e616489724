/*
 * Paints the label's fitted text and, when drawsShadow is set, first stamps dark copies around it.
 */
#include "ui/chain/ShadowLabel.h"

namespace halvek
{
void ShadowLabel::paint(juce::Graphics& g)
{
    if (getText().isEmpty())
        return;
    const auto area = textArea();
    if (drawsShadow)
    {
        g.setColour(juce::Colours::black.withAlpha(0.6f));
        // The eight neighbouring one-pixel offsets form the outline; the centre offset is skipped.
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (dx != 0 || dy != 0)
                    drawFitted(g, area.translated(dx, dy));
    }
    g.setColour(findColour(juce::Label::textColourId).withMultipliedAlpha(isEnabled() ? 1.0f : 0.5f));
    drawFitted(g, area);
}
} // namespace halvek
