/*
 * Draws a latching tempo-sync button. A click flips the toggle state that JUCE keeps, and painting
 * reads that state back to choose the fill and the text colour.
 */
#include "ui/chain/SyncButton.h"

namespace halvek
{
namespace
{
const juce::Colour onColour{0xff5a9fd4};
const juce::Colour offColour{0xff2a2a2a};
const juce::Colour outlineColour{0xff484848};
const juce::Colour offTextColour{0xffb0b0b0};
constexpr float cornerRadius = 4.0f;
constexpr float fontHeight = 12.0f;
} // namespace

SyncButton::SyncButton() : juce::Button("SYNC")
{
    setButtonText("SYNC");
    setClickingTogglesState(true);
    setTooltip("Tempo Sync: Time snaps to note values and follows the host / BPM.");
}

void SyncButton::paintButton(juce::Graphics& g, bool highlighted, bool)
{
    const bool on = getToggleState();
    const auto bounds = getLocalBounds().toFloat();
    auto fill = on ? onColour : offColour;
    if (highlighted)
        fill = fill.brighter(0.08f);
    g.setColour(fill);
    g.fillRoundedRectangle(bounds, cornerRadius);

    // Half a pixel of inset keeps the one-pixel outline inside the bounds. On a button under a
    // pixel wide or high the inset shrinks to half that side.
    const auto outline = bounds.reduced(juce::jmin(0.5f, bounds.getWidth() / 2.0f, bounds.getHeight() / 2.0f));
    g.setColour(outlineColour);
    g.drawRoundedRectangle(outline, cornerRadius, 1.0f);

    g.setColour(on ? juce::Colours::white : offTextColour);
    g.setFont(juce::Font(fontHeight));
    g.drawText(getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}
} // namespace halvek
