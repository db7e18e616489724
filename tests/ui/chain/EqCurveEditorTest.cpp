#include "ui/chain/EqCurveEditor.h"

#include "EqTestSupport.h"
#include "modules/fx/EqDesign.h"
#include "modules/fx/EqModule.h"
#include "support/AllocationCounter.h"
#include "support/GuiTestSupport.h"
#include "support/RepaintRecorder.h"
#include "support/TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using halvek::EqCurveEditor;
namespace t = sorvane::test;
using t::EqBand;

namespace
{
constexpr int lowCut = (int) EqBandType::LowCut;
constexpr int lowShelf = (int) EqBandType::LowShelf;
constexpr int bell = (int) EqBandType::Bell;
constexpr int highShelf = (int) EqBandType::HighShelf;
constexpr int highCut = (int) EqBandType::HighCut;

// The gain in dB of the EQ effect for a steady sine, found by quadrature over whole periods after
// the filters have settled.
double measuredGainDb(halvek::EqModule& eq, float hz, double rate)
{
    const int settle = (int) rate / 4;
    const int periods = (int) std::ceil(0.25 * hz);
    const int window = (int) std::lround(periods * rate / hz);
    std::vector<float> left((size_t) (settle + window)), right(left.size());
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = 0.25f * (float) std::sin(juce::MathConstants<double>::twoPi * hz * (double) i / rate);
    constexpr int block = 256;
    for (int start = 0; start < (int) left.size(); start += block)
    {
        float* channels[] = {left.data() + start, right.data() + start};
        eq.process(channels, 2, std::min(block, (int) left.size() - start));
    }
    double s = 0.0, c = 0.0;
    for (int i = 0; i < window; ++i)
    {
        const double phase = juce::MathConstants<double>::twoPi * hz * (double) (settle + i) / rate;
        s += left[(size_t) (settle + i)] * std::sin(phase);
        c += left[(size_t) (settle + i)] * std::cos(phase);
    }
    const double amplitude = 2.0 * std::sqrt(s * s + c * c) / window;
    return 20.0 * std::log10(amplitude / 0.25);
}

class EqCurveEditorTest : public ::testing::Test
{
protected:
    EqCurveEditorTest()
    {
        editor.setSize(600, 300);
        editor.setEnableParamId(slotEnableParamId(slot));
    }

    void write(const EqBand& band) { t::writeBand(processor.apvts, slot, band); }
    float plain(const juce::String& id) { return t::plainValue(processor.apvts, id); }
    const EqBankStore::Band& stored(int band) { return store.bands[(size_t) band]; }

    static constexpr int slot = 2;
    SorvaneAudioProcessor processor;
    EqBankStore& store = processor.eqStores[slot];
    EqCurveEditor editor{processor.apvts, store, slot};
};
} // namespace

// What the editor draws is what the EQ effect does: each band type alone and all together, through
// the real effect at its own rate (the make-up gain it adds on top is not part of the curve).
TEST_F(EqCurveEditorTest, CurveFollowsTheEqEffectsOwnFilters)
{
    halvek::EqModule eq;
    constexpr double rate = 48000.0;
    eq.prepare(256, rate);
    processor.bindEqStore(slot, &eq);
    editor.update();
    ASSERT_EQ(editor.getSampleRate(), rate) << "the curve is drawn at the bound effect's rate";

    const std::vector<EqBand> alone = {
        {0, lowCut, 120.0f, 0.0f, 0.707f},    {1, lowShelf, 200.0f, 6.0f, 0.9f}, {2, bell, 1000.0f, -7.5f, 2.0f},
        {3, highShelf, 5000.0f, -5.0f, 0.8f}, {4, highCut, 9000.0f, 0.0f, 1.2f},
    };
    const float frequencies[] = {60.0f, 250.0f, 1000.0f, 3000.0f, 12000.0f, 18000.0f};

    for (const auto& band : alone)
    {
        for (int b = 0; b < 6; ++b)
            write({b, bell, 1000.0f, 0.0f, 0.707f, false, false});
        write(band);
        for (const float hz : frequencies)
        {
            eq.getKernel().reset();
            const double effect = measuredGainDb(eq, hz, rate) - 20.0 * std::log10(eq.getKernel().getMakeupGain());
            EXPECT_NEAR(editor.bandResponseDb(band.band, hz), effect, 0.05) << "type " << band.type << " at " << hz;
            EXPECT_NEAR(editor.responseDbAt(hz), effect, 0.05) << "type " << band.type << " at " << hz;
        }
    }

    for (const auto& band : alone)
        write(band);
    t::setPlain(processor.apvts, eqParamPrefix(slot) + "output", -3.0f);
    for (const float hz : frequencies)
    {
        eq.getKernel().reset();
        const double effect = measuredGainDb(eq, hz, rate) - 20.0 * std::log10(eq.getKernel().getMakeupGain());
        EXPECT_NEAR(editor.responseDbAt(hz), effect, 0.05) << "all bands at " << hz;
    }
}

// Clicking the curve near the left edge adds a low cut, near the right edge a high cut, elsewhere a
// flat bell; the new band is on, used, selected, and the same press drags it.
TEST_F(EqCurveEditorTest, ClickOnTheCurveAddsABand)
{
    struct Case
    {
        float share; // of the plot's width
        int type;
    };
    const Case cases[] = {{0.04f, lowCut}, {0.5f, bell}, {0.96f, highCut}};
    const auto p = editor.plotArea();
    int expectedBand = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.share);
        const float x = p.left + c.share * p.width;
        const float y = p.yForGain(editor.responseDbAt(p.frequencyForX(x))) + 5.0f;
        t::mouseMove(editor, {x, y});
        ASSERT_TRUE(editor.isAddHintVisible());
        EXPECT_FLOAT_EQ(editor.getHintPoint().y, y - 5.0f) << "the marker sits on the curve";

        t::mouseDown(editor, {x, y});
        const int band = expectedBand++;
        EXPECT_EQ((int) plain(eqBandTypeParamId(slot, band)), c.type);
        EXPECT_NEAR(plain(eqBandFreqParamId(slot, band)), 20.0f * std::pow(1000.0f, c.share), 1.0f);
        EXPECT_NEAR(stored(band).q.load(), 0.707f, 1e-3f);
        EXPECT_TRUE(stored(band).on.load());
        EXPECT_TRUE(stored(band).used.load());
        if (c.type == bell)
            EXPECT_EQ(stored(band).gainDb.load(), 0.0f);
        EXPECT_EQ(editor.getSelectedBand(), band);
        EXPECT_TRUE(editor.getBandPanel().isVisible());
        EXPECT_FALSE(editor.isAddHintVisible());

        // The press drags the new band at once, even by less than the usual threshold.
        const juce::Point<float> moved{x + 2.0f, y};
        editor.mouseDrag(t::makeMouseEvent(editor, moved, t::leftButton, 1, {x, y}, true));
        EXPECT_NEAR(plain(eqBandFreqParamId(slot, band)), p.frequencyForX(moved.x), 1.0f);
        t::mouseUp(editor, moved);
    }

    // Its release toggled nothing.
    t::pumpUntil([] { return false; }, 2 * EqCurveEditor::toggleDelayMs);
    for (int band = 0; band < 3; ++band)
        EXPECT_TRUE(stored(band).on.load()) << band;
}

TEST_F(EqCurveEditorTest, WithSixBandsNothingIsAddedAndAClickOnEmptySpaceOnlyDeselects)
{
    for (int b = 0; b < 6; ++b)
        write({b, bell, 30.0f * std::pow(2.0f, (float) b), 0.0f, 0.707f, b % 2 == 0, true});
    const auto p = editor.plotArea();
    t::mouseMove(editor, editor.nodePosition(5));
    ASSERT_EQ(editor.getSelectedBand(), 5);

    const juce::Point<float> onTheCurve{p.xForFrequency(10000.0f), p.yForGain(0.0f)};
    t::mouseMove(editor, onTheCurve);
    EXPECT_FALSE(editor.isAddHintVisible());
    t::click(editor, onTheCurve);
    EXPECT_EQ(editor.getSelectedBand(), -1);
    EXPECT_FALSE(editor.getBandPanel().isVisible());
    for (int b = 0; b < 6; ++b)
        EXPECT_EQ(stored(b).freq.load(), 30.0f * std::pow(2.0f, (float) b)) << b;
}

TEST_F(EqCurveEditorTest, ClickOnANodeTogglesItOnceAfterTheDelay)
{
    write({1, bell, 1000.0f, 6.0f, 1.0f});
    const auto node = editor.nodePosition(1);

    t::click(editor, node);
    EXPECT_TRUE(stored(1).on.load()) << "not before the delay";
    EXPECT_TRUE(t::pumpUntil([&] { return !stored(1).on.load(); }));
    EXPECT_TRUE(stored(1).used.load()) << "switched off, still there";

    // Two single clicks in a row: the second replaces the first's pending toggle.
    t::click(editor, node);
    t::click(editor, node);
    t::pumpUntil([] { return false; }, 3 * EqCurveEditor::toggleDelayMs);
    EXPECT_TRUE(stored(1).on.load()) << "toggled exactly once";

    // A right click selects without toggling.
    t::click(editor, editor.nodePosition(1), t::rightButton);
    t::pumpUntil([] { return false; }, 2 * EqCurveEditor::toggleDelayMs);
    EXPECT_TRUE(stored(1).on.load());
    EXPECT_EQ(editor.getSelectedBand(), 1);
}

TEST_F(EqCurveEditorTest, DoubleClickOnANodeRemovesItWithoutTogglingFirst)
{
    write({1, bell, 1000.0f, 6.0f, 1.0f});
    write({3, bell, 4000.0f, -3.0f, 1.0f});
    t::mouseMove(editor, editor.nodePosition(1));
    ASSERT_EQ(editor.getSelectedBand(), 1);

    t::doubleClick(editor, editor.nodePosition(1));
    EXPECT_FALSE(t::bandExists(store, 1));
    EXPECT_EQ(editor.getSelectedBand(), -1);
    EXPECT_FALSE(editor.getBandPanel().isVisible());
    t::pumpUntil([] { return false; }, 2 * EqCurveEditor::toggleDelayMs);
    EXPECT_FALSE(t::bandExists(store, 1)) << "a pending toggle brought it back";
    EXPECT_TRUE(stored(3).on.load()) << "the other band is untouched";

    // On the power button a double-click removes nothing, not even a node within reach.
    write({4, bell, 18000.0f, 22.0f, 1.0f});
    ASSERT_EQ(editor.bandAt(editor.powerButtonArea().getCentre()), 4);
    t::doubleClick(editor, editor.powerButtonArea().getCentre());
    EXPECT_TRUE(t::bandExists(store, 4));
}

// A bell's node drags frequency and gain; a cut's only frequency, and it stays on the 0 dB line.
TEST_F(EqCurveEditorTest, DraggingANodeWritesItsFrequencyAndGain)
{
    struct Case
    {
        EqBand band;
        float toHz, toDb;
        float expectHz, expectDb;
    };
    const Case cases[] = {
        {{1, bell, 1000.0f, 0.0f, 1.0f}, 2000.0f, 6.0f, 2000.0f, 6.0f},
        {{2, lowShelf, 300.0f, 3.0f, 1.0f}, 100.0f, -9.0f, 100.0f, -9.0f},
        {{0, lowCut, 100.0f, 3.0f, 0.707f}, 300.0f, 10.0f, 300.0f, 3.0f},
        {{5, highCut, 8000.0f, -2.0f, 0.707f}, 5000.0f, -20.0f, 5000.0f, -2.0f},
        // Less than 4 px does not count as a drag.
        {{4, bell, 1000.0f, 0.0f, 1.0f}, 1010.0f, 0.2f, 1000.0f, 0.0f},
    };
    const auto p = editor.plotArea();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.band.band);
        for (int b = 0; b < 6; ++b)
            write({b, bell, 1000.0f, 0.0f, 1.0f, false, false});
        write(c.band);
        const juce::Point<float> to{p.xForFrequency(c.toHz), p.yForGain(c.toDb)};
        t::drag(editor, editor.nodePosition(c.band.band), to);
        EXPECT_NEAR(stored(c.band.band).freq.load(), c.expectHz, c.expectHz * 0.005f);
        EXPECT_NEAR(stored(c.band.band).gainDb.load(), c.expectDb, 0.1f);
        EXPECT_TRUE(stored(c.band.band).on.load()) << "a drag is not a click";
        if (c.band.type == lowCut || c.band.type == highCut)
            EXPECT_EQ(editor.nodePosition(c.band.band).y, p.yForGain(0.0f));
    }
    // The short move of the last case was a click: it switches its band off after the delay.
    EXPECT_TRUE(t::pumpUntil([&] { return !stored(4).on.load(); }));
}

// Nodes close together or on top of each other: the pointer takes the node it is on, and of two
// on one spot the one drawn on top, so a drag moves the node the guitarist sees under the pointer.
TEST_F(EqCurveEditorTest, ThePointerTakesTheNodeItIsOn)
{
    write({1, bell, 1000.0f, 0.0f, 1.0f});
    write({3, bell, 1050.0f, 0.0f, 1.0f}); // a few px right of band 1, within its reach
    write({2, bell, 300.0f, 6.0f, 1.0f});
    write({4, bell, 300.0f, 6.0f, 1.0f}); // drawn over band 2
    ASSERT_LT(editor.nodePosition(1).getDistanceFrom(editor.nodePosition(3)), 12.0f);
    const std::pair<int, int> cases[] = {{1, 1}, {3, 3}, {2, 4}, {4, 4}};
    for (const auto& [pointedAt, taken] : cases)
        EXPECT_EQ(editor.bandAt(editor.nodePosition(pointedAt)), taken) << pointedAt;

    const auto p = editor.plotArea();
    t::drag(editor, editor.nodePosition(3), {p.xForFrequency(4000.0f), p.yForGain(-6.0f)});
    EXPECT_NEAR(stored(3).freq.load(), 4000.0f, 20.0f);
    EXPECT_NEAR(stored(1).freq.load(), 1000.0f, 1e-3f);
}

TEST_F(EqCurveEditorTest, WheelOverANodeSetsItsQWithinLimits)
{
    struct Case
    {
        float q, deltaY, expected;
    };
    const Case cases[] = {
        {1.0f, 0.1f, std::exp(0.15f)}, {1.0f, -0.1f, std::exp(-0.15f)}, {8.0f, 1.0f, 10.0f}, {0.2f, -1.0f, 0.1f}};
    for (const auto& c : cases)
    {
        write({2, bell, 800.0f, 4.0f, c.q});
        t::wheel(editor, editor.nodePosition(2) + juce::Point<float>(5.0f, 0.0f), c.deltaY);
        EXPECT_NEAR(stored(2).q.load(), c.expected, 1e-3f) << c.q << " " << c.deltaY;
    }

    write({2, bell, 800.0f, 4.0f, 1.0f});
    t::wheel(editor, editor.nodePosition(2) + juce::Point<float>(40.0f, 0.0f), 0.5f);
    EXPECT_EQ(stored(2).q.load(), 1.0f) << "away from every node the wheel changes nothing";
}

// Bands that the host, a preset or the band rack add and remove through the parameter tree appear
// and vanish; a removed selected band takes its panel along at the next tick.
TEST_F(EqCurveEditorTest, BandsFollowTheParameterTree)
{
    EXPECT_EQ(editor.bandAt(editor.nodePosition(3)), -1);
    write({3, bell, 2500.0f, -6.0f, 1.0f, false, true});
    ASSERT_EQ(editor.bandAt(editor.nodePosition(3)), 3) << "a used band that is off still has its node";
    t::mouseMove(editor, editor.nodePosition(3));
    EXPECT_EQ(editor.getSelectedBand(), 3);
    EXPECT_TRUE(editor.getBandPanel().isVisible());

    t::setPlain(processor.apvts, eqBandUsedParamId(slot, 3), 0.0f);
    editor.update();
    EXPECT_EQ(editor.getSelectedBand(), -1);
    EXPECT_FALSE(editor.getBandPanel().isVisible());
    EXPECT_EQ(editor.bandAt(editor.nodePosition(3)), -1);

    t::setPlain(processor.apvts, eqBandOnParamId(slot, 3), 1.0f);
    EXPECT_EQ(editor.bandAt(editor.nodePosition(3)), 3) << "a band that is on but not marked used exists too";
}

TEST_F(EqCurveEditorTest, BandPanelReadsTypedValuesBack)
{
    struct Case
    {
        int label; // 0 frequency, 1 gain, 2 Q
        const char* typed;
        const char* id;
        float expected;
    };
    const Case cases[] = {{0, "2.5k", "_freq", 2500.0f},  {0, " 2.50 kHz ", "_freq", 2500.0f},
                          {0, "5", "_freq", 20.0f},       {0, "30000", "_freq", 20000.0f},
                          {0, "440 Hz", "_freq", 440.0f}, {1, "-40", "_gain", -24.0f},
                          {1, "3.5 dB", "_gain", 3.5f},   {2, "0.05", "_q", 0.1f},
                          {2, "20", "_q", 10.0f},         {2, "1.3", "_q", 1.3f},
                          {0, "nan", "_freq", 20.0f},     {0, "-nan k", "_freq", 20.0f},
                          {1, "nan", "_gain", 0.0f},      {2, "NaN", "_q", 0.1f}};
    write({1, bell, 1000.0f, 0.0f, 1.0f});
    editor.selectBand(1);
    auto& panel = editor.getBandPanel();
    juce::Label* labels[] = {&panel.getFrequencyLabel(), &panel.getGainLabel(), &panel.getQLabel()};
    for (const auto& c : cases)
    {
        labels[c.label]->setText(c.typed, juce::sendNotificationSync);
        EXPECT_NEAR(plain(eqParamPrefix(slot) + "b1" + c.id), c.expected, 1e-3f) << c.typed;
    }

    write({1, bell, 12000.0f, -3.5f, 0.707f});
    editor.update();
    EXPECT_EQ(panel.getFrequencyLabel().getText(), "12.0 kHz");
    EXPECT_EQ(panel.getGainLabel().getText(), "-3.5 dB");
    EXPECT_EQ(panel.getQLabel().getText(), "0.71");
}

TEST_F(EqCurveEditorTest, BandPanelButtonsSwitchAndRemoveTheBand)
{
    write({2, highShelf, 6000.0f, -4.0f, 0.8f});
    editor.selectBand(2);
    auto& panel = editor.getBandPanel();
    EXPECT_EQ(panel.getPowerButton().getName(), "eqBandPower");
    EXPECT_EQ(panel.getCloseButton().getName(), "eqBandClose");
    EXPECT_TRUE(panel.getPowerButton().getToggleState());

    t::click(panel.getPowerButton(), {10, 10});
    EXPECT_FALSE(stored(2).on.load());
    EXPECT_TRUE(stored(2).used.load());
    editor.update();
    EXPECT_FALSE(panel.getPowerButton().getToggleState());

    t::click(panel.getCloseButton(), {10, 10});
    EXPECT_FALSE(t::bandExists(store, 2));
    EXPECT_FALSE(panel.isVisible());
}

// The panel sits right of its node, flips to the left near the right edge, and never leaves the plot
// at the top or the bottom.
TEST_F(EqCurveEditorTest, BandPanelKeepsBesideItsNodeInsideThePlot)
{
    struct Case
    {
        float hz, db;
        bool leftOfNode;
    };
    const Case cases[] = {{1000.0f, 0.0f, false},
                          {15000.0f, 0.0f, true},
                          {100.0f, 24.0f, false},
                          {500.0f, -24.0f, false},
                          {19000.0f, 20.0f, true}};
    const auto p = editor.plotArea();
    auto& panel = editor.getBandPanel();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.hz) + " Hz " + juce::String(c.db) + " dB");
        write({1, bell, c.hz, c.db, 1.0f});
        editor.selectBand(1);
        const auto node = editor.nodePosition(1);
        const auto bounds = panel.getBounds().toFloat();
        ASSERT_TRUE(panel.isVisible());
        if (c.leftOfNode)
            EXPECT_EQ(bounds.getX(), std::round(node.x - 135.0f));
        else
            EXPECT_EQ(bounds.getX(), std::round(node.x + 17.0f));
        EXPECT_GE(bounds.getY(), p.top + 2.0f);
        EXPECT_LE(bounds.getBottom(), p.bottom());
        if (node.y - 40.5f >= p.top + 2.0f && node.y + 40.5f <= p.bottom() - 2.0f)
            EXPECT_NEAR(bounds.getCentreY(), node.y, 1.0f) << "centred on its node when there is room";
    }
}

TEST_F(EqCurveEditorTest, PowerButtonSwitchesTheSlotOnlyWithAnEnableParameter)
{
    const auto enable = slotEnableParamId(slot);
    ASSERT_EQ(plain(enable), 1.0f);
    t::click(editor, editor.powerButtonArea().getCentre());
    EXPECT_EQ(plain(enable), 0.0f);
    EXPECT_FALSE(editor.isSlotEnabled());
    t::click(editor, editor.powerButtonArea().getCentre());
    EXPECT_EQ(plain(enable), 1.0f);

    for (const char* id : {"", "noSuchParameter"})
    {
        editor.setEnableParamId(id);
        t::click(editor, editor.powerButtonArea().getCentre());
        EXPECT_EQ(plain(enable), 1.0f) << "'" << id << "'";
        EXPECT_TRUE(editor.isSlotEnabled()) << "'" << id << "'";
    }
}

// Nodes are filled in their band's colour: fully while the band sounds, faintly while it is off,
// and everything at 30 % while the slot is bypassed.
TEST_F(EqCurveEditorTest, NodesWearTheBandColoursAndDimWhenOffOrBypassed)
{
    const juce::uint32 colours[] = {0xff4fa8e0, 0xff5ec8a0, 0xffe0c24a, 0xffe08a4a, 0xffd46a9a, 0xff9a7ae0};
    const float frequencies[] = {70.0f, 170.0f, 700.0f, 1700.0f, 7000.0f, 17000.0f}; // off the grid lines
    const juce::Colour background{0xff232323};
    struct Case
    {
        bool slotOn, bandOn;
        float alpha;
    };
    const Case cases[] = {{true, true, 1.0f}, {true, false, 0.35f}, {false, true, 0.3f}, {false, false, 0.105f}};
    for (const auto& c : cases)
    {
        t::setPlain(processor.apvts, slotEnableParamId(slot), c.slotOn ? 1.0f : 0.0f);
        for (int b = 0; b < 6; ++b)
            write({b, bell, frequencies[b], 0.0f, 1.0f, c.bandOn, true});
        const auto image = t::snapshot(editor);
        for (int b = 0; b < 6; ++b)
        {
            // Below the band number, inside the circle.
            const auto at = editor.nodePosition(b) + juce::Point<float>(0.0f, 5.0f);
            const auto pixel = image.getPixelAt((int) at.x, (int) at.y);
            const auto expected = background.interpolatedWith(juce::Colour(colours[b]), c.alpha);
            for (auto [got, want] :
                 {std::pair{pixel.getRed(), expected.getRed()}, std::pair{pixel.getGreen(), expected.getGreen()},
                  std::pair{pixel.getBlue(), expected.getBlue()}})
                EXPECT_NEAR(got, want, 3) << "band " << b << " slot " << c.slotOn << " band on " << c.bandOn;
        }
    }
}

// The help text invites a first band only on an empty EQ that is on; a bypassed slot says so
// instead, in the plot's top left corner.
TEST_F(EqCurveEditorTest, HelpTextOnAnEmptyEqAndTheBypassedMarkOnASwitchedOffSlot)
{
    const juce::Colour background{0xff232323};
    struct Case
    {
        bool slotOn, withBand;
        bool help, bypassed;
    };
    const Case cases[] = {{true, false, true, false},
                          {true, true, false, false},
                          {false, false, false, true},
                          {false, true, false, true}};
    const auto p = editor.plotArea();
    // Left of the 1 kHz line, clear of the bypassed mark; the mark's own box.
    const juce::Rectangle<int> helpBox((int) p.left + 100, (int) p.top + 7, 150, 10);
    const juce::Rectangle<int> bypassedBox((int) p.left + 5, (int) p.top + 4, 60, 10);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String("slot on ") + (c.slotOn ? "yes" : "no") + ", band " + (c.withBand ? "yes" : "no"));
        t::setPlain(processor.apvts, slotEnableParamId(slot), c.slotOn ? 1.0f : 0.0f);
        write({3, bell, 5000.0f, 0.0f, 1.0f, c.withBand, c.withBand});
        const auto image = t::snapshot(editor);
        EXPECT_EQ(t::anyPixelDiffers(image, helpBox, background, 30), c.help);
        if (!c.help)
            EXPECT_EQ(t::anyPixelDiffers(image, bypassedBox, background, 30), c.bypassed);
    }
}

// Narrow editors label only 100, 1k and 10k and leave the gain scale out.
TEST_F(EqCurveEditorTest, NarrowEditorsShowOnlyTheMajorFrequencyLabels)
{
    const juce::Colour background{0xff232323};
    struct Case
    {
        int width;
        bool minorLabels;
    };
    for (const auto& c : {Case{300, false}, Case{379, false}, Case{380, true}, Case{600, true}})
    {
        editor.setSize(c.width, 200);
        const auto p = editor.plotArea();
        const auto image = t::snapshot(editor);
        const auto labelBox = [&](float hz)
        { return juce::Rectangle<int>((int) p.xForFrequency(hz) - 10, (int) p.bottom() + 2, 20, 9); };
        EXPECT_TRUE(t::anyPixelDiffers(image, labelBox(1000.0f), background, 30)) << c.width;
        EXPECT_TRUE(t::anyPixelDiffers(image, labelBox(100.0f), background, 30)) << c.width;
        EXPECT_EQ(t::anyPixelDiffers(image, labelBox(30.0f), background, 30), c.minorLabels) << c.width;
        EXPECT_EQ(t::anyPixelDiffers(image, labelBox(3000.0f), background, 30), c.minorLabels) << c.width;
        const juce::Rectangle<int> minusSix((int) p.right() - 22, (int) p.yForGain(-6.0f) - 10, 18, 8);
        EXPECT_EQ(t::anyPixelDiffers(image, minusSix, background, 30), c.minorLabels) << c.width;
    }
}

// A curve running level with a gain label, as a high shelf's does at the right edge, passes under
// the label instead of through it: no pixel of the label's box shows the blue of the curve.
TEST_F(EqCurveEditorTest, CurvesPassUnderTheGainLabels)
{
    struct Case
    {
        float shelfDb, labelDb;
    };
    const auto p = editor.plotArea();
    for (const auto& c : {Case{-5.0f, -6.0f}, Case{7.5f, 6.0f}, Case{-10.5f, -12.0f}})
    {
        write({0, highShelf, 2000.0f, c.shelfDb, 0.707f});
        const float curveY = p.yForGain(editor.responseDbAt(p.frequencyForX(p.right() - 10.0f)));
        const juce::Rectangle<int> box((int) p.right() - 22, (int) p.yForGain(c.labelDb) - 10, 20, 8);
        ASSERT_TRUE(box.toFloat().contains(p.right() - 10.0f, curveY)) << c.shelfDb;

        const auto image = t::snapshot(editor);
        int bluest = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
            {
                const auto pixel = image.getPixelAt(x, y);
                bluest = std::max(bluest, (int) pixel.getBlue() - (int) pixel.getRed());
            }
        // The curve itself is 0x4fa8e0 (blue 145 above red); the label's grey and the plate are not.
        EXPECT_LT(bluest, 40) << c.shelfDb;
    }
}

// The spectrum shows the EQ's output level per frequency: a full-scale sine reads 0 dB, so one at
// half scale -6 dB; without new samples it sinks 2.5 dB a tick to the -84 dB floor.
TEST_F(EqCurveEditorTest, SpectrumRisesWithTheAnalyserAndSinksWithoutIt)
{
    constexpr double rate = 48000.0;
    store.analyser.sampleRate = rate;
    const float hz = (float) (rate * 86 / EqCurveEditor::fftSize); // on a bin
    std::vector<float> sine(4096);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * (float) std::sin(juce::MathConstants<double>::twoPi * hz * (double) i / rate);

    editor.update();
    EXPECT_FALSE(editor.hasSpectrumData()) << "no spectrum before the first samples";

    store.pushAnalyserSamples(sine.data(), sine.data(), (int) sine.size());
    sorvane::test::startCountingAllocations();
    editor.update();
    const long allocations = sorvane::test::stopCountingAllocations();
    if (sorvane::test::allocationCountingAvailable())
        EXPECT_EQ(allocations, 0);
    EXPECT_EQ(store.analyser.fifo.getNumReady(), 0);
    ASSERT_TRUE(editor.hasSpectrumData());
    EXPECT_NEAR(editor.spectrumLevelAt(hz), -6.02f, 0.1f);
    EXPECT_LT(editor.spectrumLevelAt(150.0f), -60.0f);

    editor.update();
    EXPECT_NEAR(editor.spectrumLevelAt(hz), -8.52f, 0.1f);
    for (int i = 0; i < 30; ++i)
        editor.update();
    EXPECT_GT(editor.spectrumLevelAt(hz), EqCurveEditor::spectrumFloorDb) << "32 ticks from -6 dB";
    editor.update();
    EXPECT_EQ(editor.spectrumLevelAt(hz), EqCurveEditor::spectrumFloorDb);

    // A new burst rises at once.
    store.pushAnalyserSamples(sine.data(), sine.data(), (int) sine.size());
    editor.update();
    EXPECT_NEAR(editor.spectrumLevelAt(hz), -6.02f, 0.1f);
}

// An editor that is not on screen leaves the analyser's samples where they are.
TEST_F(EqCurveEditorTest, AHiddenEditorNeitherDrainsTheAnalyserNorRefreshes)
{
    std::vector<float> samples(1000, 0.25f);
    store.pushAnalyserSamples(samples.data(), samples.data(), (int) samples.size());
    ASSERT_FALSE(editor.isShowing());
    editor.timerCallback();
    EXPECT_EQ(store.analyser.fifo.getNumReady(), 1000);
    EXPECT_FALSE(editor.hasSpectrumData());
}

// The editor's tick (30 a second while it shows) repaints only when what it draws changed: the
// spectrum while samples come and while it sinks, the bands, the slot's switch. At silence, with
// nothing touched, an open EQ costs the window nothing.
TEST_F(EqCurveEditorTest, ATickRepaintsOnlyWhenTheCurveOrTheSpectrumChanged)
{
    editor.setVisible(true);
    t::RepaintRecorder recorder(editor);
    auto repaints = [&](std::function<void()> change)
    {
        if (change)
            change();
        recorder.take();
        editor.update();
        return !recorder.take().isEmpty();
    };
    std::vector<float> samples(2048);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * (float) std::sin(0.05 * (double) i);
    auto play = [&] { store.pushAnalyserSamples(samples.data(), samples.data(), (int) samples.size()); };

    repaints({});
    EXPECT_FALSE(repaints({})) << "silence, nothing changed";
    EXPECT_TRUE(repaints([&] { write({1, bell, 800.0f, 4.0f, 1.0f, true, true}); })) << "a band from the host";
    EXPECT_FALSE(repaints({}));
    EXPECT_TRUE(repaints([&] { t::setPlain(processor.apvts, slotEnableParamId(slot), 0.0f); })) << "bypassed";
    EXPECT_FALSE(repaints({}));
    EXPECT_TRUE(repaints(play)) << "samples";
    // Without samples the spectrum sinks to the floor, tick by tick, then stays.
    int sinking = 0;
    while (sinking < 60 && repaints({}))
        ++sinking;
    EXPECT_GT(sinking, 20);
    EXPECT_LT(sinking, 60);
    EXPECT_FALSE(repaints({}));
}

TEST(EqCurveEditor, SlotIsHeldToTheEightSlots)
{
    SorvaneAudioProcessor processor;
    for (auto [given, held] : {std::pair{-3, 0}, std::pair{5, 5}, std::pair{12, 7}})
        EXPECT_EQ(EqCurveEditor(processor.apvts, processor.eqStores[0], given).getSlot(), held) << given;
}
