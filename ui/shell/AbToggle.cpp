#include "ui/shell/AbToggle.h"

namespace halvek
{
namespace
{
const juce::Colour outlineColour{0xff4a5160};
const juce::Colour currentFill{0xff3a4250};
const juce::Colour hoverFill{0x18ffffff};
const juce::Colour dividerColour{0x22ffffff};
const juce::Colour otherTextColour{0xff9aa0aa};
constexpr float cornerSize = 7.0f;
} // namespace

AbToggle::AbToggle()
{
    setInterceptsMouseClicks(true, false);
}

void AbToggle::setSide(int newSide)
{
    const int s = newSide > 0 ? 1 : 0;
    if (s == side)
        return;
    side = s;
    repaint();
}

int AbToggle::sideAt(juce::Point<int> p) const noexcept
{
    if (!getLocalBounds().contains(p))
        return -1;
    const int h = juce::jmax(1, getHeight());
    return 2 * p.y >= h ? 1 : 0;
}

void AbToggle::setHover(int newHover)
{
    if (newHover == hoverSide)
        return;
    hoverSide = newHover;
    repaint();
}

void AbToggle::mouseMove(const juce::MouseEvent& e)
{
    setHover(sideAt(e.getPosition()));
}

void AbToggle::mouseExit(const juce::MouseEvent&)
{
    setHover(-1);
}

void AbToggle::mouseUp(const juce::MouseEvent& e)
{
    const int s = sideAt(e.getPosition());
    if (s < 0 || s == side)
        return;
    side = s;
    repaint();
    if (onChange)
        onChange(side);
}

void AbToggle::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float halfHeight = bounds.getHeight() * 0.5f;

    g.setColour(outlineColour);
    g.drawRoundedRectangle(bounds.reduced(0.5f), cornerSize, 1.0f);

    for (int s = 0; s < 2; ++s)
    {
        const bool current = s == side;
        const bool hovered = !current && s == hoverSide;
        if (!current && !hovered)
            continue;
        const bool top = s == 0;
        const auto half = bounds.withHeight(halfHeight).withY(bounds.getY() + (top ? 0.0f : halfHeight));
        juce::Path shape;
        shape.addRoundedRectangle(half.getX(), half.getY(), half.getWidth(), half.getHeight(), cornerSize, cornerSize,
                                  top, top, !top, !top);
        g.setColour(current ? currentFill : hoverFill);
        g.fillPath(shape);
    }

    g.setColour(dividerColour);
    g.fillRect(juce::Rectangle<float>(bounds.getX() + 3.0f, bounds.getY() + std::floor(halfHeight),
                                      juce::jmax(0.0f, bounds.getWidth() - 6.0f), 1.0f));

    g.setFont(juce::Font(12.0f, juce::Font::bold));
    const char* letters[] = {"A", "B"};
    for (int s = 0; s < 2; ++s)
    {
        g.setColour(s == side ? juce::Colours::white : otherTextColour);
        const auto half = bounds.withHeight(halfHeight).withY(bounds.getY() + (s == 0 ? 0.0f : halfHeight));
        g.drawText(letters[s], half, juce::Justification::centred, false);
    }
}
} // namespace halvek
