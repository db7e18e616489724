// EqCurveEditor: drawing.

#include "core/EqBankStore.h"
#include "modules/fx/EqDesign.h"
#include "ui/chain/EqCurveEditor.h"

#include <cmath>

namespace halvek
{
namespace
{
const juce::Colour backgroundColour{0xff232323};
const juce::Colour backgroundOutline{0x26ffffff};
// The leading byte is the alpha: minor lines are white at about 8 percent, major ones at 19 and
// the 0 dB line at 28.
const juce::Colour majorLineColour{0x30ffffff};
const juce::Colour minorLineColour{0x14ffffff};
const juce::Colour zeroLineColour{0x48ffffff};
const juce::Colour labelColour{0x70ffffff};
const juce::Colour spectrumFill{0x24aac4d8};
const juce::Colour spectrumLine{0x40aac4d8};
const juce::Colour responseFill{0x224fa8e0};
const juce::Colour accent{0xff4fa8e0};
const juce::Colour helpTextColour{0x66ffffff};

// Fades the curves, the response and the nodes of a switched-off slot; the grid, spectrum and
// scale labels keep their strength.
constexpr float bypassedAlpha = 0.3f;
constexpr float labelPlateAlpha = 0.85f;
// In pixels of editor width. Below it the gain labels are dropped and only the major frequencies
// keep theirs.
constexpr int wideEnoughForAllLabels = 380;

struct GridLine
{
    float hz;
    const char* label; // null: no label
    bool major;
};

// The major lines are the decades 100 Hz, 1 kHz and 10 kHz.
constexpr GridLine gridLines[] = {
    {30, "30", false},      {40, nullptr, false},   {50, "50", false},       {60, nullptr, false},
    {80, nullptr, false},   {100, "100", true},     {150, nullptr, false},   {200, "200", false},
    {300, "300", false},    {400, nullptr, false},  {500, "500", false},     {600, nullptr, false},
    {800, nullptr, false},  {1000, "1k", true},     {1500, nullptr, false},  {2000, "2k", false},
    {3000, "3k", false},    {4000, nullptr, false}, {5000, "5k", false},     {6000, nullptr, false},
    {8000, nullptr, false}, {10000, "10k", true},   {15000, nullptr, false}, {20000, nullptr, false},
};

// The lines stop at 18 dB either way because -24 and +24 are the plot's own edges.
constexpr float gainLines[] = {-18, -12, -6, 0, 6, 12, 18};

struct GainLabel
{
    float db;
    const char* text;
};

// 0 dB needs no label: its line is the brighter one.
constexpr GainLabel gainLabels[] = {{-18, "-18"}, {-12, "-12"}, {-6, "-6"}, {6, "+6"}, {12, "+12"}, {18, "+18"}};
} // namespace

// Paints back to front, so the order of calls matters: the gain labels' plates cover the curves,
// and the nodes stay on top of both. The slot's state is read once, so all parts of one repaint
// agree on it.
void EqCurveEditor::paint(juce::Graphics& g)
{
    const bool enabled = isSlotEnabled();
    const float alpha = enabled ? 1.0f : bypassedAlpha;
    const auto p = plotArea();

    if (!transparentBackground)
    {
        const float w = (float) getWidth(), h = (float) getHeight();
        g.setColour(backgroundColour);
        g.fillRoundedRectangle(0.0f, 0.0f, w - 1.0f, h - 1.0f, 6.0f);
        g.setColour(backgroundOutline);
        g.drawRoundedRectangle(0.5f, 0.5f, w - 1.0f, h - 1.0f, 6.0f, 1.0f);
    }
    paintGrid(g, p);
    if (hasSpectrum)
        paintSpectrum(g, p);
    paintBandCurves(g, p, alpha);
    paintResponse(g, p, alpha);
    paintGainLabels(g, p);
    paintNodes(g, alpha);
    paintAddMarker(g);
    paintPowerButton(g, enabled);
    paintTexts(g, p, enabled);
}

void EqCurveEditor::paintGrid(juce::Graphics& g, const PlotArea& p) const
{
    const bool allLabels = getWidth() >= wideEnoughForAllLabels;
    g.setFont(juce::Font(9.5f));
    for (const auto& line : gridLines)
    {
        const float x = p.xForFrequency(line.hz);
        g.setColour(line.major ? majorLineColour : minorLineColour);
        g.drawLine(x, p.top, x, p.bottom(), 1.0f);
        if (line.label != nullptr && (allLabels || line.major))
        {
            g.setColour(labelColour);
            // The label sits below the plot in a box 28 wide around its line, with x cut to a
            // whole pixel: a line at 200.7 gives a box from 186 to 214.
            g.drawText(line.label, juce::Rectangle<float>((float) (int) x - 14.0f, p.bottom() + 1.0f, 28.0f, 11.0f),
                       juce::Justification::centred, false);
        }
    }

    for (const float db : gainLines)
    {
        const float y = p.yForGain(db);
        // The exact comparison holds because the value is the table's own 0, not a computed one.
        g.setColour(db == 0.0f ? zeroLineColour : minorLineColour);
        g.drawLine(p.left, y, p.right(), y, 1.0f);
    }
}

void EqCurveEditor::paintGainLabels(juce::Graphics& g, const PlotArea& p) const
{
    if (getWidth() < wideEnoughForAllLabels)
        return;
    // A label whose box comes within 4 pixels of the power button is left out rather than moved.
    const auto keepClear = powerButtonArea().expanded(4.0f);
    g.setFont(juce::Font(9.0f));
    for (const auto& label : gainLabels)
    {
        const float y = p.yForGain(label.db);
        // The box ends 1 pixel above its line and 2 pixels before the plot's right edge, snapped
        // to whole pixels: a line at y 100 gives 89 to 99.
        const juce::Rectangle<float> box((float) juce::roundToInt(p.right() - 24.0f),
                                         (float) juce::roundToInt(y - 11.0f), 22.0f, 10.0f);
        if (box.intersects(keepClear))
            continue;
        // The curves and the spectrum pass anywhere, so each label sits on a plate of its own.
        g.setColour(backgroundColour.withAlpha(labelPlateAlpha));
        g.fillRoundedRectangle(box.withRight(p.right()), 2.0f);
        g.setColour(labelColour);
        g.drawText(label.text, box, juce::Justification::centredRight, false);
    }
}

// Draws the spectrum as a closed shape standing on the plot's bottom edge, sampled every second
// pixel. Each x is turned back into a frequency, so the points are evenly spaced on the
// logarithmic axis.
void EqCurveEditor::paintSpectrum(juce::Graphics& g, const PlotArea& p) const
{
    juce::Path path;
    path.startNewSubPath(p.left, p.bottom());
    // At least 1, so that a plot without width still yields a valid path.
    const int last = std::max((int) p.width, 1);
    for (int k = 0; k <= last; k += 2)
    {
        const float x = p.left + (float) k;
        const float level = spectrumLevelAt(p.frequencyForX(x));
        // The spectrum has its own scale, apart from the gain axis: -84 dB maps to 0 at the
        // bottom, -42 to 0.5 and 0 dB to 1 at the top. Levels beyond either end are clamped, which
        // keeps the shape inside the plot.
        const float c = juce::jlimit(0.0f, 1.0f, (level - spectrumFloorDb) / -spectrumFloorDb);
        path.lineTo(x, p.bottom() - c * p.height);
    }
    path.lineTo(p.right(), p.bottom());
    path.closeSubPath();
    g.setColour(spectrumFill);
    g.fillPath(path);
    g.setColour(spectrumLine);
    g.strokePath(path, juce::PathStrokeType(1.0f));
}

void EqCurveEditor::paintBandCurves(juce::Graphics& g, const PlotArea& p, float alpha) const
{
    const int width = (int) p.width;
    if (width <= 2)
        return;
    for (int b = 0; b < eqBandCount; ++b)
    {
        const auto& band = store->bands[(size_t) b];
        // A band that is off has no curve, though paintNodes() still shows its node.
        if (!band.on.load(std::memory_order_relaxed))
            continue;
        // With a gain this close to 0 dB the curve would just lie on the zero line, so 0.04 dB
        // draws nothing. The cuts are exempt because they shape the sound whatever their gain
        // says.
        if (!isCutBand(b) && std::abs(band.gainDb.load(std::memory_order_relaxed)) < 0.05f)
            continue;
        // Designed once per paint, not once per point of the curve.
        const auto section = bandCoefficients(b);
        juce::Path path;
        // Every third pixel is enough for these thin curves: a plot 300 wide takes 101 points.
        for (int k = 0; k <= width; k += 3)
        {
            const float x = p.left + (float) k;
            const float y = p.yForGain(sectionDb(section, p.frequencyForX(x)));
            if (k == 0)
                path.startNewSubPath(x, y);
            else
                path.lineTo(x, y);
        }
        g.setColour(eqBandColour(b).withAlpha(0.55f * alpha));
        g.strokePath(path, juce::PathStrokeType(1.2f));
    }
}

// Draws the total response at every pixel, finer than the band curves, with its fill beneath the
// line.
void EqCurveEditor::paintResponse(juce::Graphics& g, const PlotArea& p, float alpha) const
{
    juce::Path curve;
    const int last = std::max((int) p.width, 1);
    for (int k = 0; k <= last; ++k)
    {
        const float x = p.left + (float) k;
        const float y = p.yForGain(responseDbAt(p.frequencyForX(x)));
        if (k == 0)
            curve.startNewSubPath(x, y);
        else
            curve.lineTo(x, y);
    }
    // A copy, so that closing it along the 0 dB line leaves the stroked curve open. The fill lies
    // between curve and zero line: boosts fill upwards, cuts downwards.
    auto area = curve;
    const float zeroY = p.yForGain(0.0f);
    area.lineTo(p.right(), zeroY);
    area.lineTo(p.left, zeroY);
    area.closeSubPath();
    // Multiplied, not replaced: the fill's own low alpha must survive, and withAlpha() would make
    // it nearly opaque in an enabled slot.
    g.setColour(responseFill.withMultipliedAlpha(alpha));
    g.fillPath(area);
    g.setColour(accent.withMultipliedAlpha(alpha));
    g.strokePath(curve, juce::PathStrokeType(2.0f));
}

void EqCurveEditor::paintNodes(juce::Graphics& g, float alpha) const
{
    // One node at most is lit. The dragged one comes first, so it stays lit even if the pointer
    // passes over another node; then the hovered one, then the selected one.
    const int highlighted = dragBand >= 0 ? dragBand : hoverBand >= 0 ? hoverBand : selectedBand;
    g.setFont(juce::Font(10.0f, juce::Font::bold));
    for (int b = 0; b < eqBandCount; ++b)
    {
        if (!eqBandExists(*store, b))
            continue;
        const bool on = store->bands[(size_t) b].on.load(std::memory_order_relaxed);
        const bool lit = b == highlighted;
        const float radius = lit ? 8.5f : 7.0f;
        const auto centre = nodePosition(b);
        const auto circle = juce::Rectangle<float>(2 * radius, 2 * radius).withCentre(centre);

        // An off band is drawn faintly instead of left out, so it can still be found and clicked
        // on again. The two fades multiply: off in a bypassed slot gives 0.35 * 0.3, about 0.1.
        g.setColour(eqBandColour(b).withMultipliedAlpha(on ? alpha : 0.35f * alpha));
        g.fillEllipse(circle);
        g.setColour(juce::Colours::white.withAlpha((on ? 0.9f : 0.45f) * alpha));
        g.drawEllipse(circle, lit ? 1.8f : 1.4f);
        g.setColour(juce::Colours::black.withAlpha((on ? 0.75f : 0.5f) * alpha));
        g.drawText(juce::String(b + 1), circle, juce::Justification::centred, false);
    }
}

void EqCurveEditor::paintAddMarker(juce::Graphics& g) const
{
    // The marker takes no alpha from paint(), so it looks the same over a bypassed slot.
    if (!addHintVisible)
        return;
    const auto circle = juce::Rectangle<float>(12.0f, 12.0f).withCentre(hintPoint);
    g.setColour(accent.withAlpha(0.35f));
    g.fillEllipse(circle);
    const auto white = juce::Colours::white.withAlpha(0.7f);
    g.setColour(white);
    g.drawEllipse(circle, 1.2f);
    g.drawLine(hintPoint.x - 3.0f, hintPoint.y, hintPoint.x + 3.0f, hintPoint.y, 1.2f);
    g.drawLine(hintPoint.x, hintPoint.y - 3.0f, hintPoint.x, hintPoint.y + 3.0f, 1.2f);
}

void EqCurveEditor::paintPowerButton(juce::Graphics& g, bool enabled) const
{
    if (powerHover)
    {
        g.setColour(juce::Colours::white.withAlpha(0.08f));
        g.fillEllipse(powerButtonArea());
    }
    // The icon's centre is set here and not taken from powerButtonArea(), so moving the button
    // means changing both.
    const float cx = (float) getWidth() - 19.0f, cy = 19.0f;
    juce::Path icon;
    // Angles run clockwise from the top, so 35 to 325 degrees leaves a gap of 70 degrees there for
    // the bar. The bar starts at y 12, 1 pixel above the ring's top at 13.
    icon.addCentredArc(cx, cy, 6.0f, 6.0f, 0.0f, juce::degreesToRadians(35.0f), juce::degreesToRadians(325.0f), true);
    icon.startNewSubPath(cx, 12.0f);
    icon.lineTo(cx, 18.0f);
    g.setColour(enabled ? accent : juce::Colours::white.withAlpha(0.35f));
    g.strokePath(icon, juce::PathStrokeType(1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Shows one text at most: the help while the slot is on and has no bands, or the bypassed notice
// while it is off, whatever bands it has.
void EqCurveEditor::paintTexts(juce::Graphics& g, const PlotArea& p, bool enabled) const
{
    if (enabled)
    {
        if (eqBandMask(*store) != 0)
            return;
        g.setColour(helpTextColour);
        g.setFont(juce::Font(12.0f));
        const auto area = juce::Rectangle<float>(p.left, p.top, p.width, p.height).reduced(6.0f);
        g.drawText(helpText, area, juce::Justification::centredTop, true);
        return;
    }
    g.setColour(juce::Colours::white.withAlpha(0.45f));
    g.setFont(juce::Font(11.0f, juce::Font::bold));
    // On an owner's card the notice goes left of the power icon: it ends at 36 pixels from the
    // right edge, the ring starts at 25, and both are centred on y 19. Otherwise it sits in the
    // plot's top left corner.
    if (transparentBackground)
        g.drawText(bypassedText, juce::Rectangle<float>((float) getWidth() - 116.0f, 12.0f, 80.0f, 14.0f),
                   juce::Justification::centredRight, false);
    else
        g.drawText(bypassedText, juce::Rectangle<float>(p.left + 4.0f, p.top + 2.0f, 80.0f, 14.0f),
                   juce::Justification::centredLeft, false);
}
} // namespace halvek
