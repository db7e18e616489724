/*
 * Turns mouse positions into segments through the subclass's segmentAt and tracks the hovered and
 * the current one, repainting only when either changes.
 */
#include "ui/shell/TopBarSwitch.h"

namespace halvek
{
TopBarSwitch::TopBarSwitch()
{
    setInterceptsMouseClicks(true, false);
}

void TopBarSwitch::setCurrent(int segment)
{
    if (segment == current)
        return;
    current = segment;
    repaint();
}

void TopBarSwitch::setHover(int segment)
{
    if (segment == hover)
        return;
    hover = segment;
    repaint();
}

void TopBarSwitch::mouseMove(const juce::MouseEvent& e)
{
    setHover(segmentAt(e.getPosition()));
}

void TopBarSwitch::mouseExit(const juce::MouseEvent&)
{
    setHover(-1);
}

void TopBarSwitch::mouseUp(const juce::MouseEvent& e)
{
    const int segment = segmentAt(e.getPosition());
    if (segment < 0 || segment == current)
        return;
    // Current changes before the callback runs, so setting the same segment again from inside it
    // returns early.
    setCurrent(segment);
    if (onChange)
        onChange(segment);
}
} // namespace halvek
