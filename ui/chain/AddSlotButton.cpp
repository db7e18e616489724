/*
 * Draws a round button with a plus sign entirely from its current size, with no images or cached
 * paths. The hover and press flags only change colours, so the shape stays put under the mouse.
 */
#include "ui/chain/AddSlotButton.h"

namespace halvek
{
namespace
{
const juce::Colour fillColour{0xff2c313a};
const juce::Colour outlineColour{0xff6b7280};
const juce::Colour plusColour{0xffb6bcc6};
} // namespace

AddSlotButton::AddSlotButton(const juce::String& componentName) : juce::Button(componentName)
{
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
}

void AddSlotButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    auto fill = fillColour;
    if (highlighted)
        fill = fill.brighter(0.35f);
    // Applied on top of the hover step, so a button both hovered and pressed is brightened twice.
    if (down)
        fill = fill.brighter(0.55f);
    const juce::Rectangle<float> disc{1.0f, 1.0f, juce::jmax(w - 2.0f, 0.0f), juce::jmax(h - 2.0f, 0.0f)};
    g.setColour(fill);
    g.fillEllipse(disc);

    g.setColour(highlighted ? juce::Colours::white : outlineColour);
    g.drawEllipse(1.6f, 1.6f, juce::jmax(w - 3.2f, 0.0f), juce::jmax(h - 3.2f, 0.0f), 1.3f);

    const float cx = disc.getCentreX();
    const float cy = disc.getCentreY();
    // Half the length of a bar. A 32 by 32 button has a disc of 30, so a is 6.9 and each bar is
    // 13.8 long and 1.8 thick.
    const float a = 0.46f * juce::jmin(disc.getWidth(), disc.getHeight()) / 2.0f;
    g.setColour(highlighted ? juce::Colours::white : plusColour);
    g.fillRoundedRectangle(cx - a, cy - 0.9f, 2.0f * a, 1.8f, 0.9f);
    g.fillRoundedRectangle(cx - 0.9f, cy - a, 1.8f, 2.0f * a, 0.9f);
}
} // namespace halvek
