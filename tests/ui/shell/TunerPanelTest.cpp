/*
 * Checks how the tuner panel turns a frequency into a note, octave, cents and status text, and how
 * it shows, holds and clears that reading. The tests feed readings through setPitch, move the
 * reference slider or click, then look at the getters, at pixels of a snapshot or at the regions
 * the panel asked to repaint. Each test gets a fresh panel, so the order of calls matters only
 * within a test: a held reading survives eight empty results in a row, and a new reading restarts
 * that count.
 */
#include "ui/shell/TunerPanel.h"

#include "core/PitchDetector.h"
#include "support/GuiTestSupport.h"
#include "support/RepaintRecorder.h"

#include <cmath>
#include <gtest/gtest.h>

using sorvane::test::mouseDown;
using sorvane::test::runPostedMessages;

namespace
{
struct Tuner : ::testing::Test
{
    Tuner()
    {
        // The pixel positions in the painting tests are absolute and hold for this size only.
        panel.setBounds(0, 0, 1066, 600);
        panel.onClose = [this] { ++closes; };
        panel.onMuteChanged = [this](bool m) { mutes.push_back(m); };
    }

    // The synchronous notification runs the slider's listeners before setValue returns, so a test
    // can read the new note on its next line without pumping messages.
    void setReference(double hz) { panel.referenceSlider.setValue(hz, juce::sendNotificationSync); }

    // Distance of each colour channel.
    static int colourDistance(juce::Colour a, juce::Colour b)
    {
        // The largest of the three differences counts and alpha is ignored, so a limit of 3 bounds
        // red, green and blue alike. The idle and card colours of the chevron test differ by 36,
        // 39 and 44, which gives 44 and cannot pass for a match.
        return juce::jmax(std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                          std::abs(a.getBlue() - b.getBlue()));
    }

    halvek::TunerPanel panel;
    int closes = 0;
    // Holds the reported mute states in the order they came, so a missing or doubled report shows
    // as well as a wrong one.
    std::vector<bool> mutes;
};

double centsAbove(double hz, double cents)
{
    // An octave doubles the frequency and has 1200 cents: 1200 above 440 Hz gives 880 Hz, and
    // negative cents give a lower frequency.
    return hz * std::pow(2.0, cents / 1200.0);
}
} // namespace

TEST_F(Tuner, ReadsNoteOctaveAndCentsAgainstTheReference)
{
    // The note is the semitone nearest to the frequency, counted from A4 at the reference, and the
    // cents are what remains. 440 Hz against 415 lies 101.28 cents up: one semitone, so A#4, and
    // 1.28 cents over.
    struct Case
    {
        double hz, reference;
        const char* note;
        int octave;
        double cents;
        bool inTune;
        const char* status;
    };
    // The two rows near 3 cents stay 0.001 off the limit because the panel takes a float: near 440
    // Hz neighbouring floats are about 0.0001 cents apart, so rounding cannot carry a row across.
    const Case cases[] = {
        {440.0, 440, "A", 4, 0.0, true, "IN TUNE"},
        {110.0, 440, "A", 2, 0.0, true, "IN TUNE"},
        {446.0, 440, "A", 4, 23.45, false, "446.0 Hz"},
        {82.41, 440, "E", 2, 0.07, true, "IN TUNE"},
        {440.0, 415, "A#", 4, 1.28, true, "IN TUNE"},
        {430.0, 440, "A", 4, -39.8, false, "430.0 Hz"},
        {261.63, 440, "C", 4, 0.03, true, "IN TUNE"},
        {246.94, 440, "B", 3, 0.0, true, "IN TUNE"},      // the octave turns at C, not at A
        {460.0, 440, "A#", 4, -23.04, false, "460.0 Hz"}, // nearer to A#4 than to A4
        {27.5, 440, "A", 0, 0.0, true, "IN TUNE"},
        {centsAbove(440, 3.001), 440, "A", 4, 3.0, false, "440.8 Hz"}, // |cents| of 3 is out of tune
        {centsAbove(440, -2.999), 440, "A", 4, -3.0, true, "IN TUNE"},
    };
    for (const auto& c : cases)
    {
        setReference(c.reference);
        panel.setPitch(true, (float) c.hz);
        const auto what = juce::String(c.hz) + " Hz at " + juce::String(c.reference);
        EXPECT_TRUE(panel.hasPitch()) << what;
        EXPECT_EQ(panel.getNoteName(), c.note) << what;
        EXPECT_EQ(panel.getOctave(), c.octave) << what;
        EXPECT_NEAR(panel.getCents(), c.cents, 0.05) << what;
        EXPECT_EQ(panel.isInTune(), c.inTune) << what;
        EXPECT_EQ(panel.getStatusText(), c.status) << what;
    }
}

TEST_F(Tuner, ShowsWhatThePitchDetectorHearsInAPlayedNote)
{
    // As the editor's timer does: one detection per tick over the newest input.
    PitchDetector detector;
    constexpr double rate = 48000.0;
    // 2400 samples at 48 kHz are 50 ms, so the ten ticks give the detector half a second of sound.
    std::vector<float> block(2400);
    double phase = 0.0;
    for (int tick = 0; tick < 10; ++tick)
    {
        for (auto& s : block)
        {
            // A low A with some of its second harmonic, as a guitar string gives it.
            s = 0.4f * (float) std::sin(phase) + 0.2f * (float) std::sin(2.0 * phase);
            // The phase runs on from block to block. A block holds 5.5 periods of 110 Hz, so
            // starting each at zero would put a break in the wave at every join.
            phase += juce::MathConstants<double>::twoPi * 110.0 / rate;
        }
        detector.push(block.data(), (int) block.size());
        float hz = 0.0f;
        const bool found = detector.detect(hz, rate);
        // Ticks on which nothing is found are passed on too, as empty results; those before the
        // first reading leave the panel empty.
        panel.setPitch(found, hz);
    }
    ASSERT_TRUE(panel.hasPitch());
    EXPECT_EQ(panel.getNoteName(), "A");
    EXPECT_EQ(panel.getOctave(), 2);
    EXPECT_TRUE(panel.isInTune()) << panel.getCents();
    EXPECT_EQ(panel.getStatusText(), "IN TUNE");
}

TEST_F(Tuner, AReadingIsHeldThroughEightEmptyResultsAndClearedByTheNinth)
{
    EXPECT_FALSE(panel.hasPitch());
    EXPECT_EQ(panel.getStatusText(), "Play a single note");

    panel.setPitch(true, 110.0f);
    for (int i = 1; i <= 8; ++i)
    {
        // Each empty result adds to the count, and the eighth must still leave the note standing.
        panel.setPitch(false, 0.0f);
        ASSERT_TRUE(panel.hasPitch()) << "after " << i;
        EXPECT_EQ(panel.getNoteName(), "A");
    }
    panel.setPitch(false, 0.0f);
    EXPECT_FALSE(panel.hasPitch());
    EXPECT_EQ(panel.getStatusText(), "Play a single note");

    // A new reading restarts the count.
    panel.setPitch(true, 110.0f);
    for (int i = 0; i < 5; ++i)
        panel.setPitch(false, 0.0f);
    // Without the restart the five empty results before this reading and the eight after it would
    // make thirteen, well past the ninth that clears.
    panel.setPitch(true, 220.0f);
    for (int i = 0; i < 8; ++i)
        panel.setPitch(false, 0.0f);
    EXPECT_TRUE(panel.hasPitch());
    EXPECT_EQ(panel.getOctave(), 3);
}

TEST_F(Tuner, AZeroHertzReadingKeepsTheLastNote)
{
    panel.setPitch(true, 446.0f);
    // Zero has no logarithm, so no note can be worked out from it. The note, octave and cents of
    // 446 Hz stay, while the stored frequency does become 0.
    panel.setPitch(true, 0.0f);
    EXPECT_TRUE(panel.hasPitch());
    EXPECT_EQ(panel.getNoteName(), "A");
    EXPECT_EQ(panel.getOctave(), 4);
    EXPECT_NEAR(panel.getCents(), 23.45, 0.05);
    EXPECT_EQ(panel.getFrequency(), 0.0f);
}

TEST_F(Tuner, ReferenceChangesReReadTheHeldFrequencyOnly)
{
    setReference(415);
    EXPECT_EQ(panel.getNoteName(), "A"); // nothing to re-read yet
    setReference(440);
    panel.setPitch(true, 440.0f);
    // The held 440 Hz is read again without a new setPitch: it lies 101.28 cents above 415, hence
    // A#. Against 465 it lies 95.66 cents below, which is nearest to one semitone down, hence G#.
    setReference(415);
    EXPECT_EQ(panel.getNoteName(), "A#");
    setReference(465);
    EXPECT_EQ(panel.getNoteName(), "G#");
    EXPECT_EQ(panel.referenceSlider.getMinimum(), 415.0);
    EXPECT_EQ(panel.referenceSlider.getMaximum(), 465.0);
}

TEST_F(Tuner, MuteStartsOnAndReportsEachClick)
{
    EXPECT_TRUE(panel.isMuteEnabled());
    EXPECT_EQ(panel.muteToggle.getButtonText(), "Mute");
    EXPECT_EQ(panel.muteToggle.getName(), "Mute while tuning");
    panel.muteToggle.triggerClick();
    // triggerClick only posts the click, so the toggle's state is unchanged until the messages
    // have run.
    runPostedMessages();
    EXPECT_FALSE(panel.isMuteEnabled());
    panel.muteToggle.triggerClick();
    runPostedMessages();
    // The callback gets the state after the click: off first, since mute starts on, then on again.
    EXPECT_EQ(mutes, (std::vector<bool>{false, true}));
    EXPECT_EQ(closes, 0);
}

TEST_F(Tuner, CloseButtonAndClicksOnTheDimmedAreaClose)
{
    panel.closeButton.triggerClick();
    runPostedMessages();
    EXPECT_EQ(closes, 1);

    // The card is centred: (1066 - 480) / 2 = 293 and (600 - 360) / 2 = 120. Its right and bottom
    // edges, 773 and 480, are already outside it.
    EXPECT_EQ(panel.getCardBounds(), juce::Rectangle<int>(293, 120, 480, 360));
    struct Case
    {
        juce::Point<float> p;
        bool closes;
    };
    // The points lie on both sides of the card's edges: x 292 is one pixel left of it and y 480
    // the first row below, while (293, 120) and (772, 479) are its first and last pixels.
    const Case cases[] = {
        {{100, 100}, true},  {{292, 300}, true},  {{500, 480}, true},
        {{293, 120}, false}, {{500, 300}, false}, {{772, 479}, false},
    };
    for (const auto& c : cases)
    {
        // The counter already stands at 1 from the button and keeps growing, so each click is
        // judged by the difference.
        const int before = closes;
        mouseDown(panel, c.p);
        EXPECT_EQ(closes - before, c.closes ? 1 : 0) << c.p.toString();
    }
    EXPECT_TRUE(mutes.empty());
}

TEST_F(Tuner, ControlRowLayout)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> label, slider, mute, close;
    };
    // The row keeps 26 pixels from the card's sides and starts 306 below its top: 293 + 26 = 319
    // and 120 + 306 = 426. In the small panel 108 pixels remain; the close button keeps its 76,
    // the label takes 24 of the other 32, the slider 8 and the mute toggle none.
    const Case cases[] = {
        {1066, 600, {319, 426, 24, 28}, {343, 426, 110, 28}, {469, 426, 90, 28}, {671, 426, 76, 28}},
        {2132, 1200, {852, 726, 24, 28}, {876, 726, 110, 28}, {1002, 726, 90, 28}, {1204, 726, 76, 28}},
        // A small panel: the card shrinks and the controls take what is left, from the left.
        {200, 150, {46, 76, 24, 28}, {70, 76, 8, 28}, {78, 76, 0, 28}, {78, 76, 76, 28}},
    };
    for (const auto& c : cases)
    {
        panel.setSize(c.w, c.h);
        EXPECT_EQ(panel.referenceLabel.getBounds(), c.label) << c.w;
        EXPECT_EQ(panel.referenceSlider.getBounds(), c.slider) << c.w;
        EXPECT_EQ(panel.muteToggle.getBounds(), c.mute) << c.w;
        EXPECT_EQ(panel.closeButton.getBounds(), c.close) << c.w;
    }
}

TEST_F(Tuner, PaintsChevronsOnTheSideOfTheError)
{
    // At 1066 x 600 the note area is centred at (533, 245); the innermost chevrons point at
    // (663, 245) on the right and (403, 245) on the left.
    const juce::Colour warn(0xffe0a13a), idle(0xff3a3f47), card(0xff16181b);
    struct Case
    {
        float hz;
        juce::Colour left, right;
    };
    // 446 Hz is sharp and lights the right side, 430 Hz is flat and lights the left; the opposite
    // side is then drawn in the idle colour, not left out.
    const Case cases[] = {
        {446.0f, idle, warn}, {430.0f, warn, idle}, {440.0f, card, card}, // in tune: none
    };
    for (const auto& c : cases)
    {
        panel.setPitch(true, c.hz);
        const auto image = sorvane::test::snapshot(panel);
        EXPECT_LE(colourDistance(image.getPixelAt(403, 245), c.left), 3) << c.hz;
        // Pixel 662 spans 662 to 663, so it is the one inside the right tip and mirrors pixel 403
        // about the centre at 533.
        EXPECT_LE(colourDistance(image.getPixelAt(662, 245), c.right), 3) << c.hz;
    }

    panel.setPitch(false, 0.0f); // held, still in tune
    // With the empty result above these make nine, which clears the reading.
    for (int i = 0; i < 8; ++i)
        panel.setPitch(false, 0.0f);
    const auto idleImage = sorvane::test::snapshot(panel);
    EXPECT_LE(colourDistance(idleImage.getPixelAt(662, 245), card), 3);
    // No needle without a pitch: the meter's bar shows at the centre-right of the scale.
    EXPECT_LE(colourDistance(idleImage.getPixelAt(640, 337), juce::Colour(0xff23262b)), 3);
}

TEST_F(Tuner, NeedleSitsAtTheCentsAndStopsAtTheEnds)
{
    // Bar: x 321..745, centre 533, half width 212; needle rows 323..351.
    struct Case
    {
        float hz;
        int x;
    };
    // 50 cents span the half width of 212, so 25 cents lie 106 pixels from the centre. Just under
    // -50 cents is as far left as a needle gets, since beyond that the nearest note is the next
    // one down.
    const Case cases[] = {
        {440.0f, 533},
        {(float) centsAbove(440, 25), 533 + 106},
        {(float) centsAbove(440, -49.9), 533 - 211},
    };
    for (const auto& c : cases)
    {
        panel.setPitch(true, c.hz);
        const auto image = sorvane::test::snapshot(panel);
        const auto colour = panel.isInTune() ? juce::Colour(0xff4dd0e1) : juce::Colour(0xffe0a13a);
        EXPECT_LE(colourDistance(image.getPixelAt(c.x, 337), colour), 3) << c.hz;
        // Row 337 is the middle of the needle and 324 is close to its top, so a needle drawn too
        // short fails here.
        EXPECT_LE(colourDistance(image.getPixelAt(c.x, 324), colour), 3) << c.hz;
    }
}

TEST_F(Tuner, EveryTextItDrawsHasItsGlyphs)
{
    // The dash is made from its code point because a juce::String built from a plain literal
    // expects ASCII.
    const auto dash = juce::String::charToString((juce::juce_wchar) 0x2014);
    EXPECT_EQ(sorvane::test::missingGlyphs("TUNER IN TUNE Play a single note Hz -50 +50 A4 Mute Close #0123456789."
                                           "CDEFGAB" +
                                           dash),
              "");
}

TEST_F(Tuner, RepaintsOnlyItsCardAndOnlyWhenWhatItShowsChanges)
{
    // The panel covers the whole window: a repaint of all of it repaints every view beneath it.
    panel.setVisible(true);
    sorvane::test::RepaintRecorder recorder(panel);
    const auto card = panel.getCardBounds();
    struct Step
    {
        const char* what;
        bool found;
        float hz;
        bool repaints;
    };
    // The steps build on each other: whether one repaints depends on what the step before left on
    // the card. The two empty results stay far below the nine that clear.
    const Step steps[] = {
        {"no note", false, 0.0f, false},
        {"still none", false, 0.0f, false},
        {"a note", true, 446.0f, true},
        {"the same reading", true, 446.0f, false},
        {"held", false, 0.0f, false},
        {"held again", false, 0.0f, false},
        {"a few cents off", true, 447.0f, true},
        {"0 Hz keeps the note but not the frequency", true, 0.0f, true},
        {"0 Hz again", true, 0.0f, false},
    };
    // Discards what showing the panel has asked for, so the first step is judged by its own
    // request alone.
    recorder.take();
    for (const auto& step : steps)
    {
        panel.setPitch(step.found, step.hz);
        const auto asked = recorder.take();
        EXPECT_EQ(!asked.isEmpty(), step.repaints) << step.what;
        // An empty region has its bounds at (0, 0), outside the card, so it has to be let through
        // first.
        EXPECT_TRUE(asked.isEmpty() || card.contains(asked.getBounds()))
            << step.what << ": " << asked.getBounds().toString();
    }

    // The hold runs out: the ninth empty result clears the reading, and only that one repaints.
    panel.setPitch(true, 440.0f);
    recorder.take();
    int repaints = 0;
    // The three calls after the ninth show that empty results on a cleared panel ask for nothing.
    for (int i = 1; i <= 12; ++i)
    {
        panel.setPitch(false, 0.0f);
        if (!recorder.take().isEmpty())
        {
            ++repaints;
            EXPECT_EQ(i, 9);
        }
    }
    EXPECT_EQ(repaints, 1);

    // A new reference re-reads a held note on the card.
    panel.setPitch(true, 440.0f);
    recorder.take();
    // 440 Hz against 442 is 7.85 cents flat: still an A, but no longer in tune, so the card has to
    // change.
    setReference(442);
    const auto asked = recorder.take();
    EXPECT_FALSE(asked.isEmpty());
    EXPECT_TRUE(card.contains(asked.getBounds())) << asked.getBounds().toString();
}

TEST_F(Tuner, WhatARepaintCoversLooksAsTheWholePanelPaintedAgain)
{
    // The panel repaints only the parts of its card that a reading changes: painting just those
    // over the last picture must give the picture of the whole panel.
    panel.setVisible(true);
    sorvane::test::RepaintRecorder recorder(panel);
    juce::Image frame(juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    // The frame starts transparent, so it needs one full painting before partial ones can be laid
    // over it.
    panel.repaint();
    recorder.paintPending(frame);

    struct Step
    {
        bool found;
        double hz;
    };
    std::vector<Step> steps = {
        {true, 110.0},  {true, 110.3},  {true, 111.5},           {true, 108.9}, {true, centsAbove(110, 2.9)},
        {true, 116.54}, {true, 117.2},  {true, 0.0},             {true, 440.0}, {true, centsAbove(440, -49.9)},
        {true, 27.5},   {true, 4186.0}, {true, centsAbove(82.41, 30)},
    };
    // Eight of these hold the last note and the ninth clears it, so the step after them draws a
    // reading onto an empty card.
    for (int i = 0; i < 9; ++i)
        steps.push_back({false, 0.0});
    steps.push_back({true, 329.63});
    for (const auto& step : steps)
    {
        panel.setPitch(step.found, (float) step.hz);
        // Only the requested regions are painted and the frame is kept between steps, so anything
        // a repaint fails to cover stays as an old pixel and is counted below.
        recorder.paintPending(frame);
        const auto whole = sorvane::test::snapshot(panel);
        int differing = 0;
        juce::Rectangle<int> where;
        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
                if (frame.getPixelAt(x, y) != whole.getPixelAt(x, y))
                {
                    ++differing;
                    where = where.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : where.getUnion({x, y, 1, 1});
                }
        // No colour tolerance here: both pictures come from the same drawing code, so even one
        // differing pixel counts.
        EXPECT_EQ(differing, 0) << step.found << " " << step.hz << " Hz, within " << where.toString();
    }
}
