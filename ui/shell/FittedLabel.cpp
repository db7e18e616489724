/*
 * Draws a label's text on one line, in a smaller font if needed, or else wrapped, and offers the
 * full text as a tooltip when it cannot be shown whole. Painting and tooltip both start from
 * fitOneLine, so they agree on the one-line case.
 */
#include "ui/shell/FittedLabel.h"

namespace halvek
{
juce::Rectangle<int> FittedLabel::textArea() const
{
    return getBorderSize().subtractedFrom(getLocalBounds());
}

FittedText FittedLabel::fitOneLine() const
{
    return FittedText::fit(getText(), getFont(), (float) textArea().getWidth(), smallestFont, false);
}

bool FittedLabel::showsWholeText() const
{
    return fitOneLine().fits || (maxLines > 1 && FittedText::wrapsWithin(getText(), getFont().withHeight(smallestFont),
                                                                         textArea(), maxLines));
}

juce::String FittedLabel::getTooltip()
{
    const auto own = juce::Label::getTooltip();
    return own.isNotEmpty() || showsWholeText() ? own : getText();
}

void FittedLabel::drawFitted(juce::Graphics& g, juce::Rectangle<int> area) const
{
    const auto justification = getJustificationType();
    const auto oneLine = fitOneLine();
    const auto wrapped = getFont().withHeight(juce::jmin(smallestFont, getFont().getHeight()));
    // The height limits the lines as well as maxLines: with a 12 px font, 30 px gives 2 lines,
    // while 20 px gives 1 and so the one-line drawing.
    const int lines = juce::jmin(maxLines, juce::jmax(1, (int) ((float) area.getHeight() / wrapped.getHeight())));
    if (oneLine.fits || lines < 2)
    {
        oneLine.draw(g, area, justification);
        return;
    }
    FittedText::drawWrapped(g, getText(), wrapped, area, justification, lines);
}

void FittedLabel::paint(juce::Graphics& g)
{
    g.fillAll(findColour(juce::Label::backgroundColourId));
    if (getText().isEmpty() || isBeingEdited())
        return;
    g.setColour(findColour(juce::Label::textColourId).withMultipliedAlpha(isEnabled() ? 1.0f : 0.5f));
    drawFitted(g, textArea());
}
} // namespace halvek
