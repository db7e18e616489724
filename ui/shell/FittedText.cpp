#include "ui/shell/FittedText.h"

#include <cmath>
#include <vector>

namespace halvek
{
namespace
{
constexpr float shrinkStep = 0.5f;

bool fitsAt(const juce::String& text, const juce::Font& font, float width)
{
    return font.getStringWidthFloat(text) <= width;
}

// A piece of a name between two places where it may break, as indices into the text: a line is
// the text from its first piece's start to its last piece's end, spaces between pieces included.
struct Piece
{
    int start = 0, end = 0;
};

// A dash or an underscore breaks after itself when it stands inside a word: something before it
// in the same word and a letter or digit after it ("-12 dB" and "Amp - Clean" do not break there).
bool breaksAfter(const juce::String& text, int i)
{
    const auto c = text[i];
    return (c == '-' || c == '_') && i > 0 && !juce::CharacterFunctions::isWhitespace(text[i - 1]) &&
           juce::CharacterFunctions::isLetterOrDigit(text[i + 1]);
}

std::vector<Piece> piecesOf(const juce::String& text)
{
    std::vector<Piece> pieces;
    const int length = text.length();
    int start = -1;
    for (int i = 0; i <= length; ++i)
    {
        const bool space = i == length || juce::CharacterFunctions::isWhitespace(text[i]);
        if (space || (start >= 0 && breaksAfter(text, i - 1)))
        {
            if (start >= 0)
                pieces.push_back({start, i});
            start = -1;
        }
        if (!space && start < 0)
            start = i;
    }
    return pieces;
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

FittedText::Lines FittedText::wrap(const juce::String& text, const juce::Font& font, float width, int maxLines)
{
    Lines result;
    const auto pieces = piecesOf(text);
    if (pieces.empty() || maxLines < 1)
        return result;

    const auto span = [&](size_t first, size_t last) // the text of pieces first..last on one line
    { return text.substring(pieces[first].start, pieces[last].end); };
    const auto fitsLine = [&](const juce::String& line) { return fitsAt(line, font, width); };

    size_t first = 0;
    for (size_t i = 1; i <= pieces.size(); ++i)
    {
        if (i < pieces.size() && fitsLine(span(first, i)))
            continue;
        // Pieces first..i-1 make a line; the last line allowed takes what is left.
        if (result.lines.size() + 1 == maxLines && i < pieces.size())
        {
            result.lines.add(span(first, pieces.size() - 1));
            result.whole = false;
            return result;
        }
        const auto line = span(first, i - 1);
        result.whole = result.whole && fitsLine(line);
        result.lines.add(line);
        first = i;
    }
    return result;
}

bool FittedText::wrapsWithin(const juce::String& text, const juce::Font& font, juce::Rectangle<int> area, int maxLines)
{
    const int lines = juce::jmin(maxLines, (int) ((float) area.getHeight() / font.getHeight()));
    return lines >= 1 && wrap(text, font, (float) area.getWidth(), lines).whole;
}

void FittedText::drawWrapped(juce::Graphics& g, const juce::String& text, const juce::Font& font,
                             juce::Rectangle<int> area, juce::Justification justification, int maxLines)
{
    const auto wrapped = wrap(text, font, (float) area.getWidth(), maxLines);
    const float lineHeight = font.getHeight();
    const float height = lineHeight * (float) wrapped.lines.size();
    auto top = (float) area.getY();
    if (justification.testFlags(juce::Justification::bottom))
        top = (float) area.getBottom() - height;
    else if (!justification.testFlags(juce::Justification::top))
        top += ((float) area.getHeight() - height) / 2.0f;
    const auto lineJustification =
        juce::Justification(justification.getOnlyHorizontalFlags() | juce::Justification::verticallyCentred);
    g.setFont(font);
    for (int i = 0; i < wrapped.lines.size(); ++i)
        g.drawText(wrapped.lines[i],
                   juce::Rectangle<float>((float) area.getX(), top + lineHeight * (float) i, (float) area.getWidth(),
                                          lineHeight),
                   lineJustification, true);
}

void FittedText::draw(juce::Graphics& g, juce::Rectangle<int> area, juce::Justification justification) const
{
    g.setFont(font);
    g.drawText(text, area, justification, true);
}
} // namespace halvek
