#include "ui/shell/FittedText.h"

#include <cmath>

namespace halvek
{
namespace
{
constexpr float shrinkStep = 0.5f;

bool fitsAt(const juce::String& text, const juce::Font& font, float width)
{
    return font.getStringWidthFloat(text) <= width;
}

// A hyphen between letters becomes a place where a line may break.
juce::String breakableAtHyphens(const juce::String& text)
{
    juce::String result;
    const int length = text.length();
    for (int i = 0; i < length; ++i)
    {
        result += text[i];
        if (text[i] == '-' && i > 0 && i + 1 < length && juce::CharacterFunctions::isLetter(text[i - 1]) &&
            juce::CharacterFunctions::isLetter(text[i + 1]))
            result += ' ';
    }
    return result;
}

// The smallest shrink of `font` (not below the floor) at which `text` fits, or the floor itself.
juce::Font shrunk(const juce::String& text, const juce::Font& font, float width, float floorHeight)
{
    auto f = font;
    while (!fitsAt(text, f, width) && f.getHeight() - shrinkStep >= floorHeight)
        f = f.withHeight(f.getHeight() - shrinkStep);
    return f;
}
} // namespace

FittedText FittedText::fit(const juce::String& text, const juce::Font& font, float width, float floorHeight,
                           bool mayDropDecimals)
{
    const float floor = juce::jmin(floorHeight, font.getHeight());
    auto shown = text;
    for (;;)
    {
        const auto f = shrunk(shown, font, width, floor);
        const bool fits = fitsAt(shown, f, width);
        if (fits || !mayDropDecimals)
            return {shown, f, fits};
        const auto shorter = dropOneDecimal(shown);
        if (shorter == shown)
            return {shown, f, false};
        shown = shorter;
    }
}

juce::String FittedText::dropOneDecimal(const juce::String& text)
{
    // The first run of digits with a point and at least one digit after it.
    const int length = text.length();
    for (int point = text.indexOfChar('.'); point >= 0; point = text.indexOfChar(point + 1, '.'))
    {
        int start = point;
        while (start > 0 && juce::CharacterFunctions::isDigit(text[start - 1]))
            --start;
        int end = point + 1;
        while (end < length && juce::CharacterFunctions::isDigit(text[end]))
            ++end;
        const int decimals = end - point - 1;
        if (start == point || decimals == 0)
            continue;
        if (start > 0 && text[start - 1] == '-')
            --start;
        const double value = text.substring(start, end).getDoubleValue();
        auto number = decimals > 1 ? juce::String(value, decimals - 1) : juce::String(juce::roundToInt(value));
        if (number == "-0")
            number = "0";
        return text.substring(0, start) + number + text.substring(end);
    }
    return text;
}

bool FittedText::wrapsWithin(const juce::String& text, const juce::Font& font, juce::Rectangle<int> area, int maxLines)
{
    const int lines = juce::jmin(maxLines, (int) ((float) area.getHeight() / font.getHeight()));
    if (lines < 1)
        return false;
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText(font, breakableAtHyphens(text), 0.0f, 0.0f, (float) area.getWidth(),
                            juce::Justification::centred);
    // A single word wider than the area is broken inside the word, which does not read whole.
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (glyphs.getGlyph(i).getRight() > (float) area.getWidth() + 0.5f)
            return false;
    const float height = glyphs.getBoundingBox(0, -1, true).getHeight();
    return juce::roundToInt(height / font.getHeight()) <= lines;
}

void FittedText::drawWrapped(juce::Graphics& g, const juce::String& text, const juce::Font& font,
                             juce::Rectangle<int> area, juce::Justification justification, int maxLines)
{
    g.setFont(font);
    g.drawFittedText(breakableAtHyphens(text), area, justification, maxLines, 1.0f);
}

void FittedText::draw(juce::Graphics& g, juce::Rectangle<int> area, juce::Justification justification) const
{
    g.setFont(font);
    g.drawText(text, area, justification, true);
}
} // namespace halvek
