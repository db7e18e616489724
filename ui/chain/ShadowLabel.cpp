#include "ui/chain/ShadowLabel.h"

namespace halvek
{
void ShadowLabel::paint(juce::Graphics& g)
{
    if (!drawsShadow)
    {
        juce::Label::paint(g);
        return;
    }
    const auto text = getText();
    if (text.isEmpty())
        return;

    g.setFont(getFont());
    const auto area = getLocalBounds();
    const auto justification = getJustificationType();
    g.setColour(juce::Colours::black.withAlpha(0.6f));
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx != 0 || dy != 0)
                g.drawText(text, area.translated(dx, dy), justification, true);
    g.setColour(findColour(juce::Label::textColourId));
    g.drawText(text, area, justification, true);
}
} // namespace halvek
