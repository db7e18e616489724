#include "ui/shell/LiveView.h"

#include "ui/shell/FittedText.h"

#include <cmath>

namespace halvek
{
namespace
{
const juce::Colour shadowColour = juce::Colours::black.withAlpha(0.55f);

// The text as glyph outlines fitted into its box on one line, and its soft shadow: the outline
// filled in white and blurred, over `area` (the display) widened by the blur. Empty when nothing is
// drawn: an empty text, an empty box, or a font too small to read. `whole` tells whether all of the
// text is drawn.
void renderText(const juce::String& text, const juce::Font& font, juce::Rectangle<int> box,
                juce::Justification justification, juce::Rectangle<int> area, juce::Path& outline, juce::Image& shadow,
                juce::Point<int>& shadowOrigin, bool& whole)
{
    outline.clear();
    shadow = {};
    whole = true;
    if (text.isEmpty() || box.isEmpty())
        return;
    // A row squeezed below its font's height (a short display) takes a smaller font rather than
    // spilling over the next row.
    const auto rowFont = font.getHeight() > (float) box.getHeight() ? font.withHeight((float) box.getHeight()) : font;
    if (rowFont.getHeight() < 6.0f)
        return;
    // A long name gets smaller, never narrower: its letters keep their shape down to the size the
    // rack's names go to, and only a name longer still is cut.
    const auto fitted = FittedText::fit(text, rowFont, (float) box.getWidth(), FittedText::smallestName, false);
    whole = fitted.fits;
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText(fitted.font, text, (float) box.getX(), (float) box.getY(), (float) box.getWidth(),
                         (float) box.getHeight(), justification, 1, 1.0f);
    glyphs.createPath(outline);

    int radius = (int) (0.22f * fitted.font.getHeight());
    if (radius < 4)
        radius = 3;
    // As juce::DropShadow::drawForPath makes it (no offset), over the whole display.
    const auto shadowArea = outline.getBounds()
                                .getSmallestIntegerContainer()
                                .expanded(radius + 1)
                                .getIntersection(area.expanded(radius + 1));
    if (shadowArea.getWidth() <= 2 || shadowArea.getHeight() <= 2)
        return;
    juce::Image rendered(juce::Image::SingleChannel, shadowArea.getWidth(), shadowArea.getHeight(), true);
    {
        juce::Graphics g(rendered);
        g.setColour(juce::Colours::white);
        g.fillPath(outline, juce::AffineTransform::translation((float) -shadowArea.getX(), (float) -shadowArea.getY()));
    }
    // juce::DropShadow's own blur (which JUCE keeps private): 2 x radius passes of a three-tap
    // average along each row, then each column, so that the kept shadow is the one it draws.
    {
        const juce::Image::BitmapData data(rendered, juce::Image::BitmapData::readWrite);
        auto blurLine = [](juce::uint8* d, int num, int delta)
        {
            juce::uint32 last = d[0];
            d[0] = (juce::uint8)((d[0] + d[delta] + 1) / 3);
            d += delta;
            num -= 2;
            do
            {
                const juce::uint32 newLast = d[0];
                d[0] = (juce::uint8)((last + d[0] + d[delta] + 1) / 3);
                d += delta;
                last = newLast;
            } while (--num > 0);
            d[0] = (juce::uint8)((last + d[0] + 1) / 3);
        };
        for (int y = 0; y < data.height; ++y)
            for (int i = 2 * radius; --i >= 0;)
                blurLine(data.getLinePointer(y), data.width, 1);
        for (int x = 0; x < data.width; ++x)
            for (int i = 2 * radius; --i >= 0;)
                blurLine(data.data + x, data.height, data.lineStride);
    }
    shadow = rendered;
    shadowOrigin = shadowArea.getPosition();
}
} // namespace

LiveView::LiveView()
{
    setInterceptsMouseClicks(true, false);
}

LiveView::Boxes LiveView::computeBoxes() const
{
    const int W = juce::jmax(0, getWidth() - 48);
    const int H = juce::jmax(0, getHeight() - 32);
    const float h = (float) H;

    Boxes b;
    b.bankHeight = juce::jlimit(14.0f, 26.0f, 0.055f * h);
    const int r = juce::jmin(H, (int) juce::jlimit(20.0f, 34.0f, 0.09f * h));
    b.bank = {24, 16, W, r};

    const float s = juce::jlimit(34.0f, 104.0f, 0.22f * h);
    b.songHeight = 0.74f * s;
    b.presetHeight = juce::jlimit(34.0f, 112.0f, 1.1f * s);

    // The song row takes what it needs of the space left first, then the gap, then the preset row.
    int available = H - r;
    const int songRow = juce::jmin(available, (int) (0.74f * s * 1.25f));
    available -= songRow;
    const int gap = juce::jmin(available, (int) (0.16f * s));
    available -= gap;
    const int presetRow = juce::jmin(available, (int) (1.25f * b.presetHeight));

    const int block = songRow + gap + presetRow;
    const int songY = 16 + r + (H - r - block) / 2 - (int) (0.03f * h);
    b.song = {24, songY, W, songRow};
    b.preset = {24, songY + songRow + gap, W, presetRow};
    return b;
}

juce::String LiveView::getTooltip()
{
    return tooltipAt(getMouseXYRelative());
}

juce::String LiveView::tooltipAt(juce::Point<int> position) const
{
    // As paint drew them last: a name cut short there shows whole over its row.
    for (const auto* rendered : {&renderedBank, &renderedSong, &renderedPreset})
        if (!rendered->whole && rendered->box.contains(position))
            return rendered->text;
    return {};
}

void LiveView::mouseDown(const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void LiveView::paint(juce::Graphics& g)
{
    const auto b = computeBoxes();
    juce::Font medium(b.songHeight);
    medium.setTypefaceStyle("Medium");
    drawText(g, renderedBank, bankName, juce::Font(b.bankHeight, juce::Font::bold), b.bank,
             juce::Justification::topLeft, juce::Colour(0xff8b929c));
    drawText(g, renderedSong, songName, medium, b.song, juce::Justification::centred, juce::Colour(0xffb9c0ca));
    drawText(g, renderedPreset, presetName, juce::Font(b.presetHeight, juce::Font::bold), b.preset,
             juce::Justification::centred, juce::Colours::white);
}

void LiveView::drawText(juce::Graphics& g, RenderedText& rendered, const juce::String& text, const juce::Font& font,
                        juce::Rectangle<int> box, juce::Justification justification, juce::Colour colour)
{
    const auto bounds = getLocalBounds();
    if (text != rendered.text || font != rendered.font || box != rendered.box || bounds != rendered.bounds ||
        justification != rendered.justification || (rendered.outline.isEmpty() && text.isNotEmpty()))
    {
        rendered.text = text;
        rendered.font = font;
        rendered.box = box;
        rendered.bounds = bounds;
        rendered.justification = justification;
        renderText(text, font, box, justification, bounds, rendered.outline, rendered.shadow, rendered.shadowOrigin,
                   rendered.whole);
    }
    if (rendered.outline.isEmpty())
        return;
    // The shadow is drawn twice, for a darker halo.
    if (rendered.shadow.isValid())
    {
        g.setColour(shadowColour);
        g.drawImageAt(rendered.shadow, rendered.shadowOrigin.x, rendered.shadowOrigin.y, true);
        g.drawImageAt(rendered.shadow, rendered.shadowOrigin.x, rendered.shadowOrigin.y, true);
    }
    g.setColour(colour);
    g.fillPath(rendered.outline);
}
} // namespace halvek
