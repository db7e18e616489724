/*
 * Draws a tuner dial above a metronome and an editable tempo label, and reports clicks and typed
 * tempos through callbacks. Layout, hit testing and painting all take their rectangles from
 * computeAreas, so what is drawn and what answers the mouse stay aligned. The chip does not decide
 * the tempo or the metronome state: a click or a typed number only goes out, and the display
 * follows when the owner calls setBpm or setMetronomeOn.
 */
#include "ui/shell/TunerBpmChip.h"

#include "core/TypedNumber.h"

#include <cmath>

namespace halvek
{
namespace
{
const juce::Colour chipFill{0xff262a33};
const juce::Colour separatorColour{0x26ffffff};
const juce::Colour editableText{0xffb2b7bf};
const juce::Colour fixedText{0xff777777};
const juce::Colour tunerIconColour{0xffb2b7bf};
const juce::Colour metronomeRunning{0xff4dd0e1};
const juce::Colour metronomeIdle{0xff8b909a};
constexpr float arcHalfAngle = 0.80285f; // 46 degrees either side of the vertical
const juce::String bpmTooltip{"Tempo for delay sync + metronome. Editable in Standalone; follows the host in a DAW."};

juce::String tempoText(double bpm)
{
    // A whole tempo shows no decimals and others show one: 120 gives "120 BPM", 92.5 gives "92.5
    // BPM".
    const bool whole = std::floor(bpm) == bpm;
    return juce::String(bpm, whole ? 0 : 1) + " BPM";
}
} // namespace

TunerBpmChip::TunerBpmChip()
{
    bpmLabel.setJustificationType(juce::Justification::centred);
    bpmLabel.setFont(juce::Font(12.0f));
    bpmLabel.setColour(juce::Label::textColourId, editableText);
    bpmLabel.setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    bpmLabel.setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
    bpmLabel.setColour(juce::Label::textWhenEditingColourId, juce::Colours::white);
    // One click opens the field, a double click adds nothing, and losing focus keeps what was
    // typed.
    bpmLabel.setEditable(true, false, false);
    bpmLabel.setTooltip(bpmTooltip);
    bpmLabel.onTextChange = [this] { handleTypedText(); };
    bpmLabel.onEditorShow = [this] { fitFieldToTempo(); };
    addAndMakeVisible(bpmLabel);
}

void TunerBpmChip::fitFieldToTempo()
{
    // The field is only 15 px high and 45 px wide: with a text editor's usual margins the tempo ran
    // under its edges. Only the number is typed over, so the field shows just that, centred.
    auto* field = bpmLabel.getCurrentTextEditor();
    if (field == nullptr)
        return;
    field->setBorder({});
    field->setIndents(0, 0);
    field->setJustification(juce::Justification::centred);
    // "120 BPM" becomes "120"; false keeps this rewrite from being announced as a text change.
    field->setText(bpmLabel.getText().upToFirstOccurrenceOf(" ", false, false), false);
    field->selectAll();
}

void TunerBpmChip::handleTypedText()
{
    // Dropping all but digits and points lets "120 BPM" and "120" both read as 120. A result of
    // zero is not reported.
    const auto digits = bpmLabel.getText().retainCharacters("0123456789.");
    const double bpm = typedNumber(digits);
    if (bpm > 0.0 && onBpmChanged)
        onBpmChanged(bpm);
}

void TunerBpmChip::setBpm(double bpm, bool editable)
{
    // A tempo arriving while the user types is dropped, since it would replace the unfinished
    // entry.
    if (bpmLabel.isBeingEdited())
        return;
    // Without dontSendNotification the label would run handleTypedText and send the owner's own
    // tempo back to it as if typed.
    bpmLabel.setText(tempoText(bpm), juce::dontSendNotification);
    bpmLabel.setEditable(editable, false, false);
    bpmLabel.setColour(juce::Label::textColourId, editable ? editableText : fixedText);
}

void TunerBpmChip::setMetronomeOn(bool on)
{
    if (on == metronomeOn)
        return;
    metronomeOn = on;
    repaint();
}

// Splits the chip, inside margins of 4 px at the sides and 2 px above and below, into a strip and
// a lower band whose left end is the metronome's square. At 70 by 36 the strip is 62 by 15, the
// band starts at y 19 and is 15 high, and the square is 15 by 15.
TunerBpmChip::Areas TunerBpmChip::computeAreas() const noexcept
{
    const auto b = getLocalBounds().toFloat();
    const float w = juce::jmax(b.getWidth() - 8.0f, 0.0f);
    const float inner = juce::jmax(b.getHeight() - 4.0f, 0.0f);
    // The strip takes height first, up to 15 px, then the gap, and the band gets the rest. With
    // only 10 px inside, the strip is 10 and both others are 0, so no size turns negative.
    const float t = juce::jmin(inner, 15.0f);
    const float gap = juce::jmin(inner - t, 2.0f);
    const float lower = inner - t - gap;
    const float lowerTop = b.getY() + 2.0f + t + gap;
    const float side = juce::jmin(w, lower);
    return {{b.getX() + 4.0f, b.getY() + 2.0f, w, t},
            {b.getX() + 4.0f, lowerTop, w, lower},
            {b.getX() + 4.0f, lowerTop, side, side},
            w};
}

juce::Rectangle<float> TunerBpmChip::getTunerStripBounds() const noexcept
{
    return computeAreas().strip;
}

juce::Rectangle<float> TunerBpmChip::getMetronomeBounds() const noexcept
{
    return computeAreas().square;
}

// Returns 0 for the tuner strip, 1 for the metronome square and -1 elsewhere, including the gap
// between them; hoverArea uses the same numbers.
int TunerBpmChip::areaAt(juce::Point<float> p) const noexcept
{
    const auto a = computeAreas();
    if (a.strip.contains(p))
        return 0;
    if (a.square.contains(p))
        return 1;
    return -1;
}

void TunerBpmChip::resized()
{
    const auto a = computeAreas();
    const float side = a.square.getWidth();
    // The square is never wider than the inner width, so this gap cannot be negative. At 70 by 36
    // the label gets 62 - 15 - 2 = 45 px.
    const float gap = juce::jmin(a.innerWidth - side, 2.0f);
    const auto label = a.lowerBand.withTrimmedLeft(side + gap);
    bpmLabel.setBounds(label.toNearestInt());
}

void TunerBpmChip::setHover(int newHover)
{
    if (newHover == hoverArea)
        return;
    hoverArea = newHover;
    repaint();
}

void TunerBpmChip::mouseMove(const juce::MouseEvent& e)
{
    setHover(areaAt(e.position));
}

void TunerBpmChip::mouseExit(const juce::MouseEvent&)
{
    setHover(-1);
}

// Acts on the press, not the release. Clicks on the tempo go to the label, a child component, and
// do not arrive here.
void TunerBpmChip::mouseDown(const juce::MouseEvent& e)
{
    const int area = areaAt(e.position);
    if (area == 0 && onTunerClick)
        onTunerClick();
    else if (area == 1 && onMetronomeClick)
        onMetronomeClick();
}

void TunerBpmChip::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const auto a = computeAreas();
    const float w = a.innerWidth;

    g.setColour(chipFill);
    g.fillRoundedRectangle(b, 4.0f);
    g.setColour(separatorColour);
    // At y 18 the line runs through the middle of the 2 px gap, which spans 17 to 19 once the
    // strip has its full 15 px.
    g.fillRect(juce::Rectangle<float>(b.getX() + 4.0f, b.getY() + 18.0f, w, 1.0f));

    // Tuner: an arc of a dial with five ticks and a needle standing on a dot.
    {
        const float cx = b.getX() + 4.0f + w / 2.0f;
        // The arc reaches r times sin 46°, about 0.45 of the width, to each side, so it stays
        // inside the strip. Adding r to cy keeps its top at y 4 for any radius.
        const float r = juce::jmin(44.0f, 0.62f * w);
        const float cy = b.getY() + 4.0f + r;
        g.setColour(hoverArea == 0 ? juce::Colours::white : tunerIconColour);

        juce::Path arc;
        arc.addCentredArc(cx, cy, r, r, 0.0f, -arcHalfAngle, arcHalfAngle, true);
        g.strokePath(arc, juce::PathStrokeType(1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        const float tickAngles[] = {-46.0f, -23.0f, 0.0f, 23.0f, 46.0f};
        for (const float deg : tickAngles)
        {
            const float angle = juce::degreesToRadians(deg);
            // Angles run clockwise from straight up and y grows downwards, hence the minus: 0
            // degrees gives (0, -1).
            const float sx = std::sin(angle), sy = -std::cos(angle);
            const juce::Line<float> tick(cx + (r - 3.0f) * sx, cy + (r - 3.0f) * sy, cx + r * sx, cy + r * sy);
            g.drawLine(tick, deg == 0.0f ? 1.5f : 1.0f);
        }

        // With a full strip the foot is at y 16, and the dot's 1.8 px radius ends at 17.8, just
        // above the separator.
        const float foot = b.getY() + 2.0f + a.strip.getHeight() - 1.0f;
        g.drawLine(cx, foot, cx, b.getY() + 5.5f, 1.5f);
        g.fillEllipse(cx - 1.8f, foot - 1.8f, 3.6f, 3.6f);
    }

    // Metronome: a trapezoid body with a pendulum and its weight.
    {
        const float v = juce::jmax(a.square.getWidth() - 4.0f, 0.0f);
        const float left = b.getX() + 6.0f;
        const float top = a.lowerBand.getY() + 2.0f;
        const float height = juce::jmax(a.lowerBand.getHeight() - 4.0f, 0.0f);
        const float c = left + v / 2.0f;
        // The running colour wins over hover, so pointing at a running metronome does not change
        // it.
        g.setColour(metronomeOn ? metronomeRunning : (hoverArea == 1 ? juce::Colours::white : metronomeIdle));

        juce::Path body;
        body.startNewSubPath(c - 0.17f * v, top);
        body.lineTo(c + 0.17f * v, top);
        body.lineTo(left + v, top + height);
        body.lineTo(left, top + height);
        body.closeSubPath();
        g.strokePath(body, juce::PathStrokeType(1.3f));
        // The pendulum leans right, from the middle of the base to 0.16 of the body's width past
        // the centre, just inside the top edge's half width of 0.17.
        g.drawLine(c, top + height - 2.0f, c + 0.16f * v, top + 2.5f, 1.3f);
        g.fillRect(juce::Rectangle<float>(c + 0.16f * v - 2.2f, top + height / 2.0f - 1.0f, 4.4f, 2.6f));
    }
}
} // namespace halvek
