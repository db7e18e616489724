/*
 * Checks two level meters, an input/output strip with a fader and a gain-reduction bar, by
 * stepping them by hand and then reading their state, their pixels and their repaint requests. A
 * small fixture for each meter fixes its size, stops its timer and feeds it from a plain float, so
 * one call of the timer callback is one frame and no test waits on a clock. The expected pixel
 * rows depend on the fixture sizes, so a change of layout there moves the numbers in the tests. A
 * wrapper around a repaint recorder serves both meters for the tests of when they redraw.
 */
#include "storage/SkinManager.h"
#include "support/GuiTestSupport.h"
#include "support/RepaintRecorder.h"
#include "support/TestSupport.h"
#include "ui/shell/GainMeterStrip.h"
#include "ui/shell/GainReductionMeter.h"

#include <cmath>
#include <gtest/gtest.h>

using halvek::GainMeterStrip;
using halvek::GainReductionMeter;

namespace
{
const juce::Colour dark(0xff111111);
const juce::Colour green(0xff00cc44);

// A strip whose bar is exactly 100 rows high (y 18..117) on the right at x 30..37.
struct Strip
{
    GainMeterStrip strip{"IN", true};
    float source = 0.0f;

    Strip()
    {
        // The layout takes 18 rows above the bar and 28 below it, so 146 - 46 leaves 100 rows and
        // one row stands for one percent of the bar.
        strip.setBounds(0, 0, 40, 146);
        strip.stopTimer(); // ticks are counted by hand
        // The callback holds this fixture's address, so a Strip must stay where it was built: a
        // copy would go on reading the first one's source.
        strip.setLevelSource([this] { return source; });
    }

    void tick(float level, int times = 1)
    {
        source = level;
        for (int i = 0; i < times; ++i)
            strip.timerCallback();
    }

    juce::Image picture() { return sorvane::test::snapshot(strip); }

    juce::Colour row(const juce::Image& image, int offset) const { return image.getPixelAt(33, 18 + offset); }

    // Counts every row that isn't the unlit colour. Separators have that colour too, so they are
    // missing from the count even inside the lit part.
    int litRows(const juce::Image& image) const
    {
        int lit = 0;
        for (int offset = 0; offset < 100; ++offset)
            if (row(image, offset) != dark)
                ++lit;
        return lit;
    }
};
} // namespace

TEST(GainMeterStrip, LitHeightSpansMinus60ToPlus6Decibels)
{
    struct Case
    {
        float peak;
        int barHeight, lit;
    };
    // The height is the level's share of a 66 dB span, rounded down and held between 0 and the
    // bar's height. A peak of 0.5 is -6.02 dB, so (60 - 6.02) / 66 = 0.818, which gives 81 of 100
    // rows; 0.01 is -40 dB, so 20 / 66 of 66 rows gives 20. Zero has no finite decibel value and
    // must still give 0.
    const Case cases[] = {
        {1.0f, 66, 60},  {1.0f, 100, 90}, {2.0f, 100, 100}, {8.0f, 100, 100}, {0.001f, 100, 0},
        {0.5f, 100, 81}, {0.0f, 100, 0},  {1e-12f, 100, 0}, {0.01f, 66, 20},  {1.0f, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GainMeterStrip::litHeight(c.peak, c.barHeight), c.lit) << c.peak << " on " << c.barHeight;
}

TEST(GainMeterStrip, BarIsLitFromTheBottomInSegments)
{
    Strip s;
    EXPECT_EQ(s.strip.getMeterBounds(), juce::Rectangle<int>(30, 18, 8, 100));

    s.tick(0.00009f); // at or below 0.0001: only the dark box
    auto image = s.picture();
    EXPECT_EQ(s.litRows(image), 0);

    s.tick(1.0f); // 0 dBFS: 90 of 100 rows, less the separators among them
    image = s.picture();
    EXPECT_EQ(s.row(image, 9), dark);
    EXPECT_EQ(s.row(image, 97), green);
    EXPECT_EQ(s.row(image, 50), dark);    // a separator
    EXPECT_EQ(s.litRows(image), 90 - 18); // separators at offsets 15, 20 ... 95
    // The colour depends on the row's height in the bar, not on the level. Offset 12 is 0.88 of
    // the way up, and the 0.4 fits a blend from 0.8 to 1.0: (0.88 - 0.8) / 0.2. Likewise 0.45
    // below is (0.69 - 0.6) / 0.2.
    const auto high = s.row(image, 12);   // r = 0.88: yellow on its way to red
    EXPECT_EQ(high, juce::Colour(0xffcccc00).interpolatedWith(juce::Colour(0xffff2200), 0.4f));
    const auto middle = s.row(image, 31); // r = 0.69: green on its way to yellow
    EXPECT_EQ(middle, green.interpolatedWith(juce::Colour(0xffcccc00), 0.45f));
}

// The shown peak is the larger of the new level and 0.85 times the last peak, so a rise shows in
// one tick while a fall takes many.
TEST(GainMeterStrip, PeakJumpsUpAndFallsPerTick)
{
    Strip s;
    s.tick(0.5f);
    EXPECT_FLOAT_EQ(s.strip.getPeak(), 0.5f);
    s.tick(0.0f, 3);
    EXPECT_FLOAT_EQ(s.strip.getPeak(), 0.5f * std::pow(0.85f, 3.0f));
    s.tick(0.9f);
    EXPECT_FLOAT_EQ(s.strip.getPeak(), 0.9f);

    // A steady level holds a steady bar.
    s.tick(0.3f, 20);
    for (int i = 0; i < 4; ++i)
    {
        s.tick(0.3f);
        EXPECT_FLOAT_EQ(s.strip.getPeak(), 0.3f) << i;
    }
    // A falling level is followed no faster than the release.
    s.tick(0.2f);
    // One release step from 0.3 gives 0.3 x 0.85 = 0.255, still above the new level of 0.2, so the
    // release wins.
    EXPECT_FLOAT_EQ(s.strip.getPeak(), 0.255f);

    // From full scale the lit bar is gone once the peak passes -60 dB (43 silent ticks), and the
    // peak itself reaches the floor of 0.0001 after 57.
    s.tick(1.0f);
    s.tick(0.0f, 42);
    // 0.85^42 is about 0.00109, or -59.3 dB, which still fills one row; the next tick gives -60.7
    // dB and none.
    EXPECT_EQ(s.litRows(s.picture()), 1);
    s.tick(0.0f);
    EXPECT_EQ(s.litRows(s.picture()), 0);
    s.tick(0.0f, 13);
    EXPECT_GT(s.strip.getPeak(), 0.0001f);
    s.tick(0.0f);
    EXPECT_LE(s.strip.getPeak(), 0.0001f);
}

TEST(GainMeterStrip, WithoutASourceTheLastLevelStays)
{
    Strip s;
    s.tick(0.25f);
    s.strip.setLevelSource(nullptr);
    // Calls the callback directly, because tick() would only set a float that the strip no longer
    // reads. The peak holds because the kept level of 0.25 outweighs the release step to 0.2125 on
    // each tick.
    for (int i = 0; i < 5; ++i)
        s.strip.timerCallback();
    EXPECT_FLOAT_EQ(s.strip.getLevel(), 0.25f);
    EXPECT_FLOAT_EQ(s.strip.getPeak(), 0.25f);
}

TEST(GainMeterStrip, FaderTextAndNotifications)
{
    struct TextCase
    {
        double gain;
        juce::String text;
    };
    const juce::String minusInfinity(juce::CharPointer_UTF8("-\xe2\x88\x9e dB"));
    const TextCase texts[] = {{-100.0, minusInfinity}, {-130.0, minusInfinity}, {0.0, "0.0 dB"},
                              {-12.34, "-12.3 dB"},    {6.0, "6.0 dB"},         {-99.9, "-99.9 dB"}};
    for (const auto& c : texts)
        EXPECT_EQ(GainMeterStrip::gainText(c.gain), c.text) << c.gain;

    struct ParseCase
    {
        juce::String text;
        double gain;
    };
    // Parsing ignores case, outer spaces and whatever follows the number. NaN needs its own cases,
    // since comparisons with it are false and a plain range check could let it through; it must
    // end as 0 dB, like text with no number.
    const ParseCase parses[] = {{"-inf", -100.0},        {" -INF dB ", -100.0},
                                {minusInfinity, -100.0}, {"-12.5 dB", -12.5},
                                {"4.5db", 4.5},          {"3", 3.0},
                                {"-6 dB (peak)", -6.0},  {"nan", 0.0},
                                {"NaN dB", 0.0},         {"abc", 0.0}};
    for (const auto& c : parses)
        EXPECT_DOUBLE_EQ(GainMeterStrip::gainFromText(c.text), c.gain) << c.text;

    GainMeterStrip strip("OUT", false);
    std::vector<float> reported;
    strip.onGainChanged = [&](float db) { reported.push_back(db); };
    // Setting the gain from code must stay silent, or an owner that answers the callback by
    // setting the gain again could loop. Only a change made through the fader is reported, once,
    // and the synchronous notification has it in the list before the next line runs.
    strip.setGain(-6.0f);
    EXPECT_FLOAT_EQ(strip.getGain(), -6.0f);
    EXPECT_TRUE(reported.empty());
    strip.getFader().setValue(-3.0, juce::sendNotificationSync);
    EXPECT_EQ(reported, std::vector<float>{-3.0f});
    // The fader's middle is 0 dB.
    EXPECT_NEAR(strip.getFader().proportionOfLengthToValue(0.5), 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(strip.getFader().getValueFromText("-inf"), -100.0);
}

TEST(GainMeterStrip, VeiledOverASkinsChainImage)
{
    auto& skins = halvek::SkinManager::getInstance();
    const auto name = skins.createSkin("Strip Veil");
    ASSERT_EQ(name, "Strip Veil");
    Strip s;
    // Pixel (1, 140) lies below both the bar and the fader, which end at row 118, so it shows the
    // strip's background.
    EXPECT_EQ(s.picture().getPixelAt(1, 140).getAlpha(), 255); // a skin without an image

    juce::Image bg(juce::Image::RGB, 8, 8, true);
    const auto file = sorvane::test::makeScratchFolder("veil").getChildFile("bg.png");
    {
        // The stream has a block of its own so that its destructor writes out the buffer and
        // closes the file before the import reads it.
        juce::FileOutputStream out(file);
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(bg, out));
    }
    ASSERT_TRUE(skins.importImageForTarget("chain", file));
    skins.setPanelAlpha(0.25f);
    const auto veiled = s.picture().getPixelAt(1, 140);
    // A panel alpha of 0.25 gives 0.25 x 255 = 63.75, hence 64 with one step of leeway for
    // rounding.
    EXPECT_NEAR(veiled.getAlpha(), 64, 1);

    // The skin manager is shared by the whole process, so the skin has to go again for later
    // tests; the check below also shows that the strip turns opaque once more.
    skins.deleteSkin(name);
    EXPECT_EQ(s.picture().getPixelAt(1, 140).getAlpha(), 255);
}

TEST(GainMeterStrip, LayoutFacesTheChain)
{
    struct Case
    {
        bool meterOnRight;
        int w, h;
        juce::Rectangle<int> title, fader, meter;
    };
    // The last case is smaller than the fixed margins: 40 - 18 - 28 = -6. The fader's size stops
    // at 0, but the meter's rectangle keeps the negative height, so code that uses it must cope
    // with that.
    const Case cases[] = {
        {true, 40, 300, {0, 0, 40, 18}, {0, 18, 28, 254}, {30, 18, 8, 254}},
        {false, 40, 300, {0, 0, 40, 18}, {12, 18, 28, 254}, {2, 18, 8, 254}},
        {true, 10, 40, {0, 0, 10, 18}, {0, 18, 0, 0}, {0, 18, 8, -6}},
    };
    for (const auto& c : cases)
    {
        GainMeterStrip strip("IN", c.meterOnRight);
        strip.setBounds(0, 0, c.w, c.h);
        // The title is found by its place among the children, so it has to remain the first one
        // added.
        const auto* title = strip.getChildComponent(0);
        EXPECT_EQ(title->getBounds(), c.title);
        EXPECT_EQ(strip.getFader().getBounds(), c.fader);
        EXPECT_EQ(strip.getMeterBounds(), c.meter);
    }
}

namespace
{
// A meter of 40 x 118: header 18, bar 83 rows high at (16, 22).
struct Reduction
{
    GainReductionMeter meter;
    float source = 0.0f;

    Reduction()
    {
        meter.setBounds(0, 0, 40, 118);
        meter.stopTimer();
        meter.setValueSource([this] { return source; });
    }

    void tick(float db, int times = 1)
    {
        source = db;
        for (int i = 0; i < times; ++i)
            meter.timerCallback();
    }

    int filledRows()
    {
        const auto image = sorvane::test::snapshot(meter);
        int filled = 0;
        // A row counts as filled if either of two columns is bright. The scale lines stay out of
        // the count: their green comes to about 74, well under 150.
        for (int y = 22; y < 22 + 83; ++y)
            if (image.getPixelAt(19, y).getGreen() > 150 || image.getPixelAt(21, y).getGreen() > 150)
                ++filled;
        return filled;
    }
};
} // namespace

TEST(GainReductionMeter, FollowsReductionAtOnceAndReleasesSmoothly)
{
    Reduction r;
    EXPECT_EQ(r.meter.getBarBounds(), juce::Rectangle<int>(16, 22, 8, 83));
    r.tick(-6.0f);
    EXPECT_FLOAT_EQ(r.meter.getShownValue(), -6.0f);
    r.tick(0.0f);
    EXPECT_FLOAT_EQ(r.meter.getRawValue(), 0.0f);
    EXPECT_FLOAT_EQ(r.meter.getShownValue(), -5.1f);
    r.tick(0.0f, 2);
    EXPECT_NEAR(r.meter.getShownValue(), -6.0f * 0.85f * 0.85f * 0.85f, 1e-5f);
    r.tick(-1.0f);
    // Deeper reduction is taken over at once, but on release the shown value moves 15 % of the way
    // to the new one: 0.85 x shown + 0.15 x raw. The term -0.15 is that share of -1 dB. The
    // strip's peak differs, as it decays without blending in the new level.
    EXPECT_NEAR(r.meter.getShownValue(), -6.0f * std::pow(0.85f, 4.0f) - 0.15f, 1e-5f);

    Reduction positive;
    positive.tick(3.0f);
    // A positive value counts as a release from 0, so 0.15 x 3 = 0.45 is shown, yet nothing is
    // filled.
    EXPECT_FLOAT_EQ(positive.meter.getShownValue(), 0.45f);
    EXPECT_EQ(positive.filledRows(), 0);

    Reduction unbound;
    unbound.meter.setValueSource(nullptr);
    unbound.tick(-9.0f);
    EXPECT_FLOAT_EQ(unbound.meter.getRawValue(), 0.0f);
    EXPECT_FLOAT_EQ(unbound.meter.getShownValue(), 0.0f);
}

TEST(GainReductionMeter, FillGrowsDownOverFifteenDecibels)
{
    struct Case
    {
        float db;
        int rows;
    };
    // Rows are the reduction's share of 15 dB times 83, rounded down and capped: 7.5 dB gives
    // 41.5, so 41, and 1 dB gives 5.53, so 5.
    const Case cases[] = {{-20.0f, 83}, {-15.0f, 83}, {-7.5f, 41}, {-1.0f, 5}, {0.0f, 0}};
    for (const auto& c : cases)
    {
        // Each case needs a new meter, because the smoothed release from a deeper case would carry
        // over into the next one.
        Reduction r;
        r.tick(c.db);
        EXPECT_EQ(r.filledRows(), c.rows) << c.db;
    }

    Reduction r;
    const auto image = sorvane::test::snapshot(r.meter);
    // Scale lines at 5 and 10 dB (depths 27 and 55); 15 dB would lie on the bar's end.
    const auto tick = juce::Colour(0xff1c2027).overlaidWith(juce::Colour(0x66888888));
    for (int depth : {27, 55})
        EXPECT_NEAR(image.getPixelAt(18, 22 + depth).getRed(), tick.getRed(), 1) << depth;
    // The rows on either side of the first line prove it is one row thick, and row 82, the bar's
    // last, proves that no line is drawn for 15 dB.
    for (int depth : {26, 28, 82})
        EXPECT_EQ(image.getPixelAt(18, 22 + depth), juce::Colour(0xff1c2027)) << depth;
}

//==============================================================================
// A meter asks for a repaint only when what it draws changes, and only of its bar: at silence an
// open window would otherwise repaint both strips 30 times a second.

namespace
{
// Ticks `meter` once with `level` and tells whether it asked for a repaint, and whether all it
// asked for lay inside `bar`.
template <typename Meter> struct RepaintWatch
{
    // JUCE ignores repaint requests from a component that isn't visible, so without this the tests
    // for silence would pass for the wrong reason.
    explicit RepaintWatch(Meter& m) : meter(m), recorder(m) { m.setVisible(true); }

    bool repaints(std::function<void()> tick, juce::Rectangle<int> bar)
    {
        // Drops requests left from set-up or earlier ticks, so that the second take() holds just
        // what this tick asked for.
        recorder.take();
        tick();
        const auto asked = recorder.take();
        if (asked.isEmpty())
            return false;
        EXPECT_TRUE(bar.contains(asked.getBounds())) << asked.getBounds().toString() << " outside " << bar.toString();
        return true;
    }

    Meter& meter;
    sorvane::test::RepaintRecorder recorder;
};
} // namespace

TEST(GainMeterStrip, RepaintsItsBarOnlyWhenTheLitHeightChanges)
{
    Strip s;
    RepaintWatch<GainMeterStrip> watch(s.strip);
    const auto bar = s.strip.getMeterBounds();
    auto repaints = [&](float level) { return watch.repaints([&] { s.tick(level); }, bar); };

    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(repaints(0.0f)) << "silence draws nothing new";
    EXPECT_TRUE(repaints(0.5f));
    EXPECT_FALSE(repaints(0.5f)) << "a steady level";

    // The falling bar repaints while it drops a row, once more when the peak reaches the floor
    // and the segments go, and then stays quiet.
    int repainted = 0, lastRepaint = 0;
    for (int i = 1; i <= 80; ++i)
        if (repaints(0.0f))
        {
            ++repainted;
            lastRepaint = i;
        }
    // One tick of release is 1.41 dB, or about two of the 100 rows, so each tick moves the bar
    // until it is empty at tick 39, well past the 20 required.
    EXPECT_GT(repainted, 20);
    EXPECT_EQ(lastRepaint, 53) << "0.5 x 0.85^53 is below 0.0001";
    EXPECT_EQ(s.litRows(s.picture()), 0);

    // Moving the fader repaints the strip's value text.
    watch.recorder.take();
    s.strip.setGain(-6.0f);
    EXPECT_FALSE(watch.recorder.nothingPending());
}

TEST(GainReductionMeter, RepaintsItsBarOnlyWhenTheFillChanges)
{
    Reduction r;
    RepaintWatch<GainReductionMeter> watch(r.meter);
    const auto bar = r.meter.getBarBounds();
    auto repaints = [&](float db) { return watch.repaints([&] { r.tick(db); }, bar); };

    // The 3.0 makes the shown value change, to 0.45 and then back towards 0, while the bar stays
    // empty: a repaint must follow from the drawn rows and not from the value.
    for (const float idle : {0.0f, 0.0f, 3.0f, 0.0f})
        EXPECT_FALSE(repaints(idle)) << "no reduction draws nothing new: " << idle;
    EXPECT_TRUE(repaints(-6.0f));
    EXPECT_FALSE(repaints(-6.0f));
    int repainted = 0;
    // The bar starts at 33 rows (6 / 15 x 83) and falls below one row at tick 22, so 80 ticks
    // leave ample time to empty it.
    for (int i = 0; i < 80; ++i)
        repainted += repaints(0.0f) ? 1 : 0;
    EXPECT_GT(repainted, 10);
    EXPECT_EQ(r.filledRows(), 0);
    EXPECT_FALSE(repaints(0.0f)) << "released to an empty bar";
}
