/*
 * Turns each frequency reading into the nearest note, its octave and an offset in cents, and draws
 * them on the card. setPitch stores a reading and runs updateNote; a move of the reference slider
 * runs updateNote again on the stored frequency, and both then ask for a repaint. paint only reads
 * those fields, so a changed field shows up only once a repaint follows. paint and resized both
 * lay out from innerArea, which derives from getCardBounds, so the drawing and the controls move
 * together.
 */
#include "ui/shell/TunerPanel.h"

#include <cmath>

namespace halvek
{
namespace
{
// In semitone order from C, because updateNote's index is the note number modulo 12. The
// two-character names are the sharps, which paint relies on when it decides whether to draw a #.
const char* const noteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

constexpr double referenceMin = 415.0;
constexpr double referenceMax = 465.0;
// Counted in setPitch calls, not in time, so the owner's call rate decides how long a note
// lingers.
constexpr int holdUpdates = 8;
constexpr float inTuneCents = 3.0f;

const juce::Colour dimColour = juce::Colours::black.withAlpha(0.74f);
const juce::Colour cardFill{0xff16181b};
const juce::Colour cardOutline{0xff313640};
const juce::Colour inTuneColour{0xff4dd0e1};
const juce::Colour offColour{0xffe0a13a};
const juce::Colour mutedText{0xff6b7078};
const juce::Colour idleShape{0xff3a3f47};
const juce::Colour noteText{0xffe8eaed};
const juce::Colour barFill{0xff23262b};
const juce::Colour tickColour{0xff363b42};
const juce::Colour centreTickColour{0xff7a828c};
const juce::Colour scaleText{0xff595f66};
const juce::Colour tickBoxColour{0xff4dd0e1};

const juce::String emDash = juce::String::charToString((juce::juce_wchar) 0x2014);
} // namespace

TunerPanel::TunerPanel()
{
    // The panel takes clicks on its own surface as well as on its controls; mouseDown needs those
    // on the dimmed surround.
    setInterceptsMouseClicks(true, true);

    referenceSlider.setSliderStyle(juce::Slider::IncDecButtons);
    // The range has to be set before the value, since setValue clamps to the range in force.
    referenceSlider.setRange(referenceMin, referenceMax, 1.0);
    referenceSlider.setValue(440.0, juce::dontSendNotification);
    referenceSlider.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 44, 20);
    referenceSlider.setColour(juce::Slider::textBoxTextColourId, mutedText);
    referenceSlider.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    referenceSlider.setColour(juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    referenceSlider.onValueChange = [this]
    {
        // The stored frequency outlives the shown note, so a hidden note is recomputed too. Before
        // the first reading it is 0, which has no finite logarithm.
        if (frequency > 0.0f)
        {
            updateNote();
            repaint();
        }
    };
    addAndMakeVisible(referenceSlider);

    referenceLabel.setJustificationType(juce::Justification::centredRight);
    referenceLabel.setColour(juce::Label::textColourId, mutedText);
    referenceLabel.setFont(juce::Font(11.0f));
    addAndMakeVisible(referenceLabel);

    muteToggle.setButtonText("Mute");
    muteToggle.setColour(juce::ToggleButton::textColourId, mutedText);
    muteToggle.setColour(juce::ToggleButton::tickColourId, tickBoxColour);
    // No notification is sent for this starting state, so the owner has to read it through
    // isMuteEnabled; onMuteChanged reports only clicks.
    muteToggle.setToggleState(true, juce::dontSendNotification);
    muteToggle.onClick = [this]
    {
        if (onMuteChanged)
            onMuteChanged(muteToggle.getToggleState());
    };
    addAndMakeVisible(muteToggle);

    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    addAndMakeVisible(closeButton);
}

void TunerPanel::setPitch(bool found, float hz)
{
    if (found)
    {
        pitchShown = true;
        frequency = hz;
        // Each pitch refills the count, so scattered misses do not add up; only an unbroken run of
        // them clears the note.
        holdCount = holdUpdates;
        if (hz > 0.0f)
            updateNote();
    }
    else if (holdCount <= 0)
        pitchShown = false;
    else
        --holdCount;
    repaint();
}

void TunerPanel::updateNote()
{
    const double reference = juce::jlimit(referenceMin, referenceMax, referenceSlider.getValue());
    // Twelve steps per octave, with the reference at note 69. At 446 Hz against 440, m is about
    // 69.23, so n is 69 and cents about 23.4; 69 % 12 gives index 9 (A) and 69 / 12 - 1 gives
    // octave 4.
    const double m = 12.0 * std::log2((double) frequency / reference) + 69.0;
    const double n = std::round(m); // halves away from zero
    cents = (float) ((m - n) * 100.0);
    const int note = (int) n;
    // C++ gives a negative remainder for a negative note, so 12 is added before the second modulo:
    // -1 becomes 11, a valid index into noteNames.
    noteIndex = ((note % 12) + 12) % 12;
    octave = note / 12 - 1;
}

juce::String TunerPanel::getNoteName() const
{
    return noteNames[juce::jlimit(0, 11, noteIndex)];
}

bool TunerPanel::isInTune() const noexcept
{
    // The limit is exclusive: 2.9 cents either way is in tune, 3.0 is not.
    return pitchShown && std::abs(cents) < inTuneCents;
}

juce::String TunerPanel::getStatusText() const
{
    if (isInTune())
        return "IN TUNE";
    if (pitchShown)
        return juce::String(frequency, 1) + " Hz";
    return "Play a single note";
}

juce::Rectangle<int> TunerPanel::getCardBounds() const noexcept
{
    // At least 20 pixels stay free on each side, and the card stops growing at 480 x 360. An 800 x
    // 600 window puts it at (160, 120).
    const int cw = juce::jmin(getWidth(), 520) - 40;
    const int ch = juce::jmin(getHeight(), 400) - 40;
    return {getWidth() / 2 - cw / 2, getHeight() / 2 - ch / 2, cw, ch};
}

TunerPanel::Inner TunerPanel::innerArea() const noexcept
{
    const auto card = getCardBounds();
    // The 26-pixel margins can exceed a small card, so the sizes stop at zero and the layout code
    // never sees a negative one.
    return {card.getX() + 26, card.getY() + 26, juce::jmax(card.getWidth() - 52, 0),
            juce::jmax(card.getHeight() - 52, 0)};
}

void TunerPanel::paint(juce::Graphics& g)
{
    g.fillAll(dimColour);

    const auto card = getCardBounds();
    g.setColour(cardFill);
    g.fillRoundedRectangle(card.toFloat(), 12.0f);
    g.setColour(cardOutline);
    g.drawRoundedRectangle(card.toFloat(), 12.0f, 1.5f);

    const bool inTune = isInTune();
    const bool flat = pitchShown && cents < 0.0f;
    const bool sharp = pitchShown && cents > 0.0f;
    const auto stateColour = inTune ? inTuneColour : offColour;

    // The names bind by position, so they must follow the order of Inner's members: left, top,
    // width, height.
    const auto [L, T, iw, ih] = innerArea();

    const int th = juce::jmin(ih, 18);
    g.setColour(mutedText);
    g.setFont(juce::Font(12.0f, juce::Font::bold));
    g.drawText("TUNER", L, T, iw, th, juce::Justification::centred, false);

    // rest is the height still unclaimed. Each row takes at most its wanted size from it, so on a
    // short card the lower rows shrink to nothing first.
    int rest = ih - th;
    const int gap = juce::jmin(rest, 6);
    rest -= gap;
    const int NT = T + th + gap;
    const int NH = juce::jmin(rest, 150);
    rest -= NH;
    const int xc = L + iw / 2;
    const int yc = NT + NH / 2;

    if (pitchShown && !inTune)
    {
        const juce::PathStrokeType stroke(3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        for (const int side : {-1, 1})
        {
            // Out of tune means at least 3 cents off, so exactly one side lights up: left when
            // flat, right when sharp. The side factor also mirrors the arrows to point outwards.
            g.setColour((side < 0 ? flat : sharp) ? stateColour : idleShape);
            for (const int offset : {118, 133, 148})
            {
                const float x = (float) (xc + side * offset);
                juce::Path chevron;
                chevron.startNewSubPath(x, (float) yc - 12.0f);
                chevron.lineTo(x + (float) side * 12.0f, (float) yc);
                chevron.lineTo(x, (float) yc + 12.0f);
                g.strokePath(chevron, stroke);
            }
        }
    }

    if (pitchShown)
    {
        const auto name = getNoteName();
        const auto letterColour = inTune ? inTuneColour : noteText;
        g.setColour(letterColour);
        g.setFont(juce::Font(104.0f, juce::Font::bold));
        // The letter is drawn alone so that it stays centred whether or not the note is a sharp.
        g.drawText(name.substring(0, 1), xc - 60, NT, 120, NH, juce::Justification::centred, false);
        if (name.length() > 1)
        {
            g.setFont(juce::Font(34.0f, juce::Font::bold));
            g.drawText("#", xc + 44, yc - 46, 34, 40, juce::Justification::centredLeft, false);
        }
        g.setColour(mutedText);
        g.setFont(juce::Font(26.0f, juce::Font::bold));
        g.drawText(juce::String(octave), xc + 44, yc + 8, 40, 34, juce::Justification::centredLeft, false);
    }
    else
    {
        g.setColour(idleShape);
        g.setFont(juce::Font(104.0f, juce::Font::bold));
        g.drawText(emDash, L, NT, iw, NH, juce::Justification::centred, false);
    }

    const int MH = juce::jmin(rest, 34);
    const int y3 = NT + NH;
    rest -= MH;
    const int BL = card.getX() + 28;
    const int BT = y3 + 6;
    // Four pixels narrower than the inner area, matching the bar's start 2 pixels inside its left
    // edge.
    const int BW = juce::jmax(iw, 4) - 4;
    const int BH = juce::jmax(MH, 12) - 12;
    g.setColour(barFill);
    g.fillRoundedRectangle((float) BL, (float) BT, (float) BW, (float) BH, 4.0f);
    const int bx = BL + BW / 2;
    const float hw = (float) BW * 0.5f;

    g.setColour(tickColour);
    // One tick per 10 cents; zero is left out because the wider centre tick marks it.
    for (const float t : {-1.0f, -0.8f, -0.6f, -0.4f, -0.2f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f})
        g.fillRect(juce::Rectangle<float>((float) bx + t * hw - 0.5f, (float) BT, 1.0f, (float) BH));
    g.setColour(centreTickColour);
    g.fillRect(juce::Rectangle<float>((float) bx - 1.5f, (float) BT, 3.0f, (float) BH));

    if (pitchShown)
    {
        // Maps ±50 cents to ±1 and pins anything beyond to the bar's ends. 23.4 cents gives about
        // 0.47, so with a 424-pixel bar the needle sits about 99 pixels right of centre.
        const float p = cents < -50.0f ? -1.0f : juce::jmin(cents, 50.0f) / 50.0f;
        const float x = (float) bx + p * hw;
        g.setColour(stateColour);
        g.fillRoundedRectangle(x - 3.0f, (float) BT - 3.0f, 6.0f, (float) BH + 6.0f, 3.0f);
    }

    g.setColour(scaleText);
    g.setFont(juce::Font(10.0f));
    g.drawText("-50", BL, y3 + 8 + BH, 30, 12, juce::Justification::centredLeft, false);
    g.drawText("+50", BL + BW - 30, y3 + 8 + BH, 30, 12, juce::Justification::centredRight, false);

    const int statusGap = juce::jmin(rest, 16);
    rest -= statusGap;
    const juce::Rectangle<int> status(L, y3 + MH + statusGap, iw, juce::jmin(rest, 18));
    g.setColour(inTune ? inTuneColour : mutedText);
    g.setFont(juce::Font(13.0f, inTune ? juce::Font::bold : juce::Font::plain));
    g.drawText(getStatusText(), status, juce::Justification::centred, false);
}

void TunerPanel::resized()
{
    const auto [L, T, iw, ih] = innerArea();
    const int rh = juce::jmin(ih, 28);
    const int top = T + ih - rh;

    // Close claims its width first, then the rest is dealt out from the left. With 200 pixels
    // inside, Close gets 76, the label 24 and the slider the last 100, leaving the mute toggle no
    // width.
    const int closeWidth = juce::jmin(iw, 76);
    closeButton.setBounds(L + iw - closeWidth, top, closeWidth, rh);

    int x = L;
    int remaining = iw - closeWidth;
    const int labelWidth = juce::jmin(remaining, 24);
    referenceLabel.setBounds(x, top, labelWidth, rh);
    x += labelWidth;
    remaining -= labelWidth;
    const int sliderWidth = juce::jmin(remaining, 110);
    referenceSlider.setBounds(x, top, sliderWidth, rh);
    x += sliderWidth;
    remaining -= sliderWidth;
    const int gap = juce::jmin(remaining, 16);
    x += gap;
    remaining -= gap;
    muteToggle.setBounds(x, top, juce::jmin(remaining, 90), rh);
}

void TunerPanel::mouseDown(const juce::MouseEvent& e)
{
    // An event's position is relative to its own component, so only the panel's own clicks can be
    // compared with the card.
    if (e.eventComponent != this)
        return;
    if (!getCardBounds().contains(e.getPosition()) && onClose)
        onClose();
}

bool TunerPanel::keyPressed(const juce::KeyPress& key)
{
    if (!key.isKeyCode(juce::KeyPress::escapeKey))
        return false;
    if (onClose)
        onClose();
    // Escape counts as handled even when onClose is empty, so it does not travel on to the parent.
    return true;
}
} // namespace halvek
