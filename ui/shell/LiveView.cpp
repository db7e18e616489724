#include "ui/shell/LiveView.h"

#include <cmath>

namespace halvek
{
namespace
{
// The text as glyph outlines fitted into its box on one line, under a soft shadow drawn twice.
void drawFittedText(juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<int> box,
                    juce::Justification justification, juce::Colour colour)
{
    if (text.isEmpty() || box.isEmpty())
        return;
    // A row squeezed below its font's height (a short display) takes a smaller font rather than
    // spilling over the next row.
    const auto fitted = font.getHeight() > (float) box.getHeight() ? font.withHeight((float) box.getHeight()) : font;
    if (fitted.getHeight() < 6.0f)
        return;
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText(fitted, text, (float) box.getX(), (float) box.getY(), (float) box.getWidth(),
                         (float) box.getHeight(), justification, 1, 0.5f);
    juce::Path outline;
    glyphs.createPath(outline);

    int radius = (int) (0.22f * fitted.getHeight());
    if (radius < 4)
        radius = 3;
    const juce::DropShadow shadow(juce::Colours::black.withAlpha(0.55f), radius, {});
    shadow.drawForPath(g, outline);
    shadow.drawForPath(g, outline);
    g.setColour(colour);
    g.fillPath(outline);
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
    drawFittedText(g, bankName, juce::Font(b.bankHeight, juce::Font::bold), b.bank, juce::Justification::topLeft,
                   juce::Colour(0xff8b929c));
    drawFittedText(g, songName, medium, b.song, juce::Justification::centred, juce::Colour(0xffb9c0ca));
    drawFittedText(g, presetName, juce::Font(b.presetHeight, juce::Font::bold), b.preset, juce::Justification::centred,
                   juce::Colours::white);
}
} // namespace halvek
