/*
 * Picks and draws an icon by toggle state and hover, with a tinted circle behind it while hovered
 * or pressed.
 */
#include "ui/shell/CornerIconButton.h"

namespace halvek
{
CornerIconButton::CornerIconButton(const juce::String& name) : juce::Button(name) {}

juce::Drawable* CornerIconButton::imageFor(bool highlighted) const
{
    // Plain icons sit at 0 and 2, with the highlighted one right after. Toggled on and hovered
    // tries 3, then 2, then 0; if that is null too, no icon is drawn.
    const int plain = 2 * (getToggleState() ? 1 : 0);
    if (auto* image = images[(size_t) (plain + (highlighted ? 1 : 0))])
        return image;
    if (auto* image = images[(size_t) plain])
        return image;
    return images[offImage];
}

void CornerIconButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    if (highlighted || down)
    {
        const auto circle = bounds.reduced(1.0f);
        g.setColour(tint.withAlpha(down ? 0.1f : 0.06f));
        g.fillEllipse(circle);
        g.setColour(tint.withAlpha(down ? 0.5f : 0.34f));
        g.drawEllipse(circle, 0.8f);
    }
    if (auto* image = imageFor(highlighted))
        image->drawWithin(g, bounds.reduced(iconInset), juce::RectanglePlacement::centred, iconOpacity);
}
} // namespace halvek
