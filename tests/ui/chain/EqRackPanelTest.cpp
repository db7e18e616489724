#include "ui/chain/EqRackPanel.h"

#include "EqTestSupport.h"
#include "modules/fx/EqDesign.h"
#include "support/GuiTestSupport.h"
#include "ui/chain/EqCurveEditor.h"

#include <gtest/gtest.h>

using halvek::EqRackPanel;
namespace t = sorvane::test;
using t::EqBand;

namespace
{
constexpr int bell = (int) EqBandType::Bell;

juce::Label& valueBox(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return *label;
    throw std::runtime_error("no value box");
}

class EqRackPanelTest : public ::testing::Test
{
protected:
    EqRackPanelTest() { rack.setSize(160, 400); }

    void write(const EqBand& band) { t::writeBand(processor.apvts, slot, band); }
    float plain(const juce::String& id) { return t::plainValue(processor.apvts, id); }
    const EqBankStore::Band& stored(int band) { return store.bands[(size_t) band]; }
    EqRackPanel::BandRow& row(size_t i) { return *rack.getRows().at(i); }

    static constexpr int slot = 4;
    SorvaneAudioProcessor processor;
    EqBankStore& store = processor.eqStores[slot];
    EqRackPanel rack{processor.apvts, store, slot};
};
} // namespace

// An empty EQ shows only the add chip; each click adds the first free band as its parameters hold
// it (band 0 is a low cut at 80 Hz when never edited), flat, at Q 0.707, used and on.
TEST_F(EqRackPanelTest, AddChipAddsTheFirstFreeBandAsItsParametersHoldIt)
{
    ASSERT_TRUE(rack.getRows().empty());
    auto& chip = rack.getAddChip();
    EXPECT_TRUE(chip.isVisible());
    EXPECT_EQ(chip.getBounds(), juce::Rectangle<int>(0, 2, 152, 26));
    EXPECT_EQ(rack.getContent().getBounds(), juce::Rectangle<int>(0, 0, 152, 32));

    t::mouseDown(chip, {10, 10});
    EXPECT_TRUE(stored(0).used.load());
    EXPECT_TRUE(stored(0).on.load());
    EXPECT_EQ(stored(0).type.load(), (int) EqBandType::LowCut);
    EXPECT_EQ(stored(0).freq.load(), 80.0f);
    EXPECT_EQ(stored(0).gainDb.load(), 0.0f);
    EXPECT_NEAR(stored(0).q.load(), 0.707f, 1e-4f);
    EXPECT_TRUE(rack.getRows().empty()) << "the row comes with the next tick";
    rack.update();
    ASSERT_EQ(rack.getRows().size(), 1u);
    EXPECT_EQ(row(0).band, 0);

    // Removed, then added again: the frequency and type it was left with come back, flat.
    write({0, bell, 150.0f, 5.0f, 3.0f});
    t::click(row(0).closeButton, {9, 9});
    EXPECT_FALSE(t::bandExists(store, 0));
    rack.update();
    EXPECT_TRUE(rack.getRows().empty());
    t::mouseDown(chip, {10, 10});
    EXPECT_EQ(stored(0).type.load(), bell);
    EXPECT_EQ(stored(0).freq.load(), 150.0f);
    EXPECT_EQ(stored(0).gainDb.load(), 0.0f);
    EXPECT_NEAR(stored(0).q.load(), 0.707f, 1e-4f);

    // With band 0 there, the next one is band 1.
    t::mouseDown(chip, {10, 10});
    EXPECT_TRUE(t::bandExists(store, 1));
    EXPECT_EQ(stored(1).freq.load(), 240.0f);
}

TEST_F(EqRackPanelTest, SixBandsHideTheAddChipAndWearTheBandColours)
{
    const juce::uint32 colours[] = {0xff4fa8e0, 0xff5ec8a0, 0xffe0c24a, 0xffe08a4a, 0xffd46a9a, 0xff9a7ae0};
    const char* chips[] = {"1  Low Cut", "2  Low Shelf", "3  Bell", "4  High Shelf", "5  High Cut", "6  Low Cut"};
    for (int b = 0; b < 6; ++b)
        write({b, b % 5, 100.0f * (float) (b + 1), 0.0f, 2.0f});
    rack.update();
    ASSERT_EQ(rack.getRows().size(), 6u);
    EXPECT_FALSE(rack.getAddChip().isVisible());
    for (size_t b = 0; b < 6; ++b)
    {
        EXPECT_EQ(row(b).band, (int) b);
        EXPECT_EQ(row(b).typeChip.colour, juce::Colour(colours[b])) << b;
        EXPECT_EQ(row(b).typeChip.text, chips[b]) << b;
    }

    rack.addBand();
    for (int b = 0; b < 6; ++b)
        EXPECT_EQ(stored(b).q.load(), 2.0f) << "a seventh band overwrites nothing";
}

// Rows of a power button, type chip and close button over the Freq, Gain and Q knobs, in one, two
// or three knob columns by the panel's width; the add chip follows the last row.
TEST_F(EqRackPanelTest, RowsAreLaidOutInOneTwoOrThreeKnobColumns)
{
    using R = juce::Rectangle<int>;
    struct Case
    {
        int width;
        R power, close, chip, freq, gain, q;
        int secondRowY;
        R addChip;
        juce::Point<int> contentSize;
    };
    const Case cases[] = {
        {160,
         {0, 4, 20, 20},
         {134, 5, 18, 18},
         {22, 4, 110, 20},
         {0, 30, 73, 92},
         {78, 30, 73, 92},
         {0, 128, 73, 92},
         264,
         {0, 470, 152, 26},
         {152, 500}},
        {100,
         {0, 4, 20, 20},
         {74, 5, 18, 18},
         {22, 4, 50, 20},
         {0, 30, 92, 92},
         {0, 128, 92, 92},
         {0, 226, 92, 92},
         362,
         {0, 666, 92, 26},
         {92, 696}},
        {250,
         {0, 4, 20, 20},
         {224, 5, 18, 18},
         {22, 4, 200, 20},
         {0, 30, 77, 92},
         {82, 30, 77, 92},
         {164, 30, 77, 92},
         166,
         {0, 274, 242, 26},
         {242, 304}},
    };
    write({0, bell, 100.0f, 0.0f, 1.0f});
    write({3, bell, 3000.0f, 0.0f, 1.0f});
    rack.update();
    ASSERT_EQ(rack.getRows().size(), 2u);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        rack.setSize(c.width, 400);
        EXPECT_EQ(row(0).powerButton.getBounds(), c.power);
        EXPECT_EQ(row(0).closeButton.getBounds(), c.close);
        EXPECT_EQ(row(0).typeChip.getBounds(), c.chip);
        EXPECT_EQ(row(0).freqKnob->getBounds(), c.freq);
        EXPECT_EQ(row(0).gainKnob->getBounds(), c.gain);
        EXPECT_EQ(row(0).qKnob->getBounds(), c.q);
        EXPECT_EQ(row(1).freqKnob->getY(), c.secondRowY);
        EXPECT_EQ(row(1).powerButton.getY(), c.secondRowY - 26);
        EXPECT_EQ(rack.getAddChip().getBounds(), c.addChip);
        EXPECT_EQ(rack.getContent().getWidth(), c.contentSize.x);
        EXPECT_EQ(rack.getContent().getHeight(), c.contentSize.y);
        EXPECT_EQ(rack.getViewport().getBounds(), rack.getLocalBounds());
    }
}

// Each knob turns its own band's parameter, follows the host, and reads in Hz, dB or plain Q.
TEST_F(EqRackPanelTest, KnobsAreBoundToTheirBandsParameters)
{
    write({2, bell, 1000.0f, 0.0f, 1.0f});
    write({5, bell, 5000.0f, 0.0f, 1.0f});
    rack.update();
    ASSERT_EQ(rack.getRows().size(), 2u);
    auto& r = row(1);
    ASSERT_EQ(r.band, 5);

    struct Case
    {
        halvek::ParameterKnob* knob;
        const char* name;
        juce::String id;
        double turnedTo, hostValue;
        const char* hostText;
    };
    const Case cases[] = {
        {r.freqKnob.get(), "Freq", eqBandFreqParamId(slot, 5), 440.0, 2500.0, "2.50 kHz"},
        {r.gainKnob.get(), "Gain", eqBandGainParamId(slot, 5), 4.5, -6.5, "-6.5 dB"},
        {r.qKnob.get(), "Q", eqBandQParamId(slot, 5), 3.0, 0.707, "0.71"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.knob->getNameLabel().getText(), c.name);
        auto& slider = c.knob->getSlider();
        slider.setValue(c.turnedTo, juce::sendNotificationSync);
        EXPECT_NEAR(plain(c.id), c.turnedTo, 1e-3);
        t::setPlain(processor.apvts, c.id, (float) c.hostValue);
        EXPECT_NEAR(slider.getValue(), c.hostValue, 1e-3);
        EXPECT_EQ(valueBox(slider).getText(), c.hostText);
    }
    EXPECT_EQ(stored(2).freq.load(), 1000.0f) << "the other band's knobs are its own";

    // The shown frequency typed back reads as what it says.
    valueBox(r.freqKnob->getSlider()).setText("12.0 kHz", juce::sendNotificationSync);
    EXPECT_EQ(plain(eqBandFreqParamId(slot, 5)), 12000.0f);
}

TEST_F(EqRackPanelTest, KnobTextsReadInHertzDecibelsAndQ)
{
    write({0, bell, 1000.0f, 0.0f, 1.0f});
    rack.update();
    struct Case
    {
        int knob; // 0 Freq, 1 Gain, 2 Q
        double value;
        const char* text;
    };
    const Case cases[] = {{0, 80.0, "80 Hz"},      {0, 999.4, "999 Hz"},     {0, 1000.0, "1.00 kHz"},
                          {0, 2500.0, "2.50 kHz"}, {0, 12000.0, "12.0 kHz"}, {1, 0.0, "+0.0 dB"},
                          {1, -6.5, "-6.5 dB"},    {1, -0.04, "+0.0 dB"},    {1, 24.0, "+24.0 dB"},
                          {2, 0.707, "0.71"},      {2, 10.0, "10.00"}};
    halvek::ParameterKnob* knobs[] = {row(0).freqKnob.get(), row(0).gainKnob.get(), row(0).qKnob.get()};
    for (const auto& c : cases)
        EXPECT_EQ(knobs[c.knob]->getSlider().getTextFromValue(c.value), c.text) << c.value;
}

TEST_F(EqRackPanelTest, TypeMenuSetsTheBandsType)
{
    write({1, bell, 1000.0f, 0.0f, 1.0f});
    rack.update();

    juce::StringArray items;
    int ticked = -1;
    const auto menu = rack.typeMenu(1);
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        items.add(juce::String(item.itemID) + " " + item.text);
        if (item.isTicked)
            ticked = item.itemID;
    }
    EXPECT_EQ(items.joinIntoString(", "), "1 Low Cut, 2 Low Shelf, 3 Bell, 4 High Shelf, 5 High Cut");
    EXPECT_EQ(ticked, 3);

    rack.chooseType(1, 4);
    EXPECT_EQ(plain(eqBandTypeParamId(slot, 1)), 3.0f);
    rack.chooseType(1, 0); // dismissed
    EXPECT_EQ(plain(eqBandTypeParamId(slot, 1)), 3.0f);
    rack.update();
    EXPECT_EQ(row(0).typeChip.text, "2  High Shelf");

    // A type the menu does not know reads as the nearest it does.
    store.bands[1].type = 9;
    rack.update();
    EXPECT_EQ(row(0).typeChip.text, "2  High Cut");
}

// Switching a band off dims its knobs and chip but keeps its row and the very same controls.
TEST_F(EqRackPanelTest, SwitchingABandOffDimsItWithoutRebuilding)
{
    write({3, bell, 2000.0f, 3.0f, 1.0f});
    rack.update();
    auto* knobBefore = row(0).gainKnob.get();
    ASSERT_TRUE(row(0).powerButton.getToggleState());
    EXPECT_EQ(row(0).powerButton.getName(), "eqRackBandPower");
    EXPECT_EQ(row(0).closeButton.getName(), "eqRackBandClose");

    t::click(row(0).powerButton, {9, 9});
    EXPECT_FALSE(stored(3).on.load());
    EXPECT_TRUE(stored(3).used.load());
    rack.update();
    ASSERT_EQ(rack.getRows().size(), 1u);
    EXPECT_EQ(row(0).gainKnob.get(), knobBefore);
    EXPECT_FALSE(row(0).powerButton.getToggleState());
    for (juce::Component* dimmed : {(juce::Component*) row(0).freqKnob.get(), (juce::Component*) row(0).gainKnob.get(),
                                    (juce::Component*) row(0).qKnob.get(), (juce::Component*) &row(0).typeChip})
        EXPECT_FLOAT_EQ(dimmed->getAlpha(), 0.4f);
    EXPECT_FLOAT_EQ(row(0).powerButton.getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ(row(0).closeButton.getAlpha(), 1.0f);

    // Turning a knob keeps it too.
    row(0).gainKnob->getSlider().setValue(-3.0, juce::sendNotificationSync);
    rack.update();
    EXPECT_EQ(row(0).gainKnob.get(), knobBefore);

    t::click(row(0).powerButton, {9, 9});
    rack.update();
    EXPECT_FLOAT_EQ(row(0).gainKnob->getAlpha(), 1.0f);
}

// Bands that come and go through the parameter tree (the curve editor, a preset, the host) gain
// and lose their rows at the next tick, and only while the panel is on screen.
TEST_F(EqRackPanelTest, RowsFollowBandsAddedAndRemovedElsewhere)
{
    SorvaneAudioProcessor& p = processor;
    halvek::EqCurveEditor curve(p.apvts, store, slot);
    curve.setSize(600, 300);

    // The curve adds a bell by a click on its line.
    const auto area = curve.plotArea();
    const juce::Point<float> onLine{area.xForFrequency(1000.0f), area.yForGain(0.0f)};
    t::mouseMove(curve, onLine);
    t::click(curve, onLine);
    ASSERT_TRUE(t::bandExists(store, 0));

    rack.timerCallback();
    EXPECT_TRUE(rack.getRows().empty()) << "a panel that is not on screen does nothing";
    rack.update();
    ASSERT_EQ(rack.getRows().size(), 1u);
    EXPECT_EQ(row(0).typeChip.text, "1  Bell");

    // The host adds another; the rack removes the curve's one, which the curve then lets go.
    write({4, bell, 6000.0f, 2.0f, 1.0f});
    rack.update();
    ASSERT_EQ(rack.getRows().size(), 2u);
    EXPECT_EQ(row(1).band, 4);
    t::click(row(0).closeButton, {9, 9});
    rack.update();
    ASSERT_EQ(rack.getRows().size(), 1u);
    EXPECT_EQ(row(0).band, 4);
    curve.update();
    EXPECT_EQ(curve.getSelectedBand(), -1);
    EXPECT_EQ(curve.bandAt(onLine), -1);

    // A band that is on without the used mark has a row too.
    t::setPlain(processor.apvts, eqBandUsedParamId(slot, 4), 0.0f);
    rack.update();
    EXPECT_EQ(rack.getRows().size(), 1u);
    t::setPlain(processor.apvts, eqBandOnParamId(slot, 4), 0.0f);
    rack.update();
    EXPECT_TRUE(rack.getRows().empty());
    EXPECT_TRUE(rack.getAddChip().isVisible());
}

// JUCE 7 on Linux has no font fallback: every fixed text of both EQ editors must be covered by the
// embedded Inter, or it shows empty boxes.
TEST(EqEditorGlyphs, FixedTextsAreCoveredByTheEmbeddedTypeface)
{
    juce::StringArray texts{halvek::EqCurveEditor::helpText,
                            halvek::EqCurveEditor::bypassedText,
                            EqRackPanel::addBandText,
                            "Freq",
                            "Gain",
                            "Q",
                            "30 50 100 200 300 500 1k 2k 3k 5k 10k",
                            "+6 -12 +18",
                            "2.50 kHz 80 Hz +0.0 dB -6.5 dB 0.71",
                            "123456"};
    texts.addArray(eqBandTypeNames());
    for (const auto& text : texts)
        EXPECT_EQ(t::missingGlyphs(text), "") << text;
}

TEST(EqRackPanel, SlotIsHeldToTheEightSlots)
{
    SorvaneAudioProcessor processor;
    for (auto [given, held] : {std::pair{-1, 0}, std::pair{3, 3}, std::pair{8, 7}})
        EXPECT_EQ(EqRackPanel(processor.apvts, processor.eqStores[0], given).getSlot(), held) << given;
}

// In the rack's narrowest columns (eight at 100 %) every band's type and every value is read whole:
// a type chip takes a smaller font or a second line, a value a smaller font or fewer decimals.
TEST_F(EqRackPanelTest, TypesAndValuesReadWholeInNarrowColumns)
{
    for (int b = 0; b < 6; ++b)
        write({b, b % 5, 20.0f + 3997.0f * (float) b, -17.5f, 0.71f});
    rack.update();
    ASSERT_EQ(rack.getRows().size(), 6u);
    for (const int width : {97, 130, 160})
    {
        rack.setSize(width, 400);
        for (size_t b = 0; b < 6; ++b)
        {
            auto& chip = row(b).typeChip;
            EXPECT_TRUE(chip.readsWhole()) << chip.text << " in " << width;
            EXPECT_EQ(chip.getTooltip(), "") << chip.text;
            for (auto* knob : {row(b).freqKnob.get(), row(b).gainKnob.get(), row(b).qKnob.get()})
            {
                const auto shown = knob->getShownValue();
                EXPECT_TRUE(shown.fits) << knob->getNameLabel().getText() << " " << shown.text << " in " << width;
                EXPECT_GE(shown.font.getHeight(), halvek::KnobLookAndFeel::smallestValueFont);
            }
        }
    }
}
