// Typing into the band panel needs keyboard focus, so a real window: runs on a virtual screen (see
// tools/with-display.sh).

#include "EqTestSupport.h"
#include "modules/fx/EqDesign.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"
#include "ui/chain/EqCurveEditor.h"

#include <gtest/gtest.h>

namespace t = sorvane::test;

namespace
{
class WindowedEqCurveEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!t::hasDisplay())
            GTEST_SKIP() << "needs a display: ctest runs it through tools/with-display.sh";
        window.setBounds(100, 100, 600, 300);
        editor.setBounds(window.getLocalBounds());
        window.addAndMakeVisible(editor);
        ASSERT_TRUE(t::openWindow(window)) << "the window did not get the focus";
    }

    void TearDown() override { window.removeFromDesktop(); }

    static constexpr int slot = 1;
    SorvaneAudioProcessor processor;
    EqBankStore& store = processor.eqStores[slot];
    juce::Component window;
    halvek::EqCurveEditor editor{processor.apvts, store, slot};
};
} // namespace

// The editor refreshes the panel 30 times a second while it is on screen: that must not close or
// overwrite a value the user is typing, or nothing could ever be typed.
TEST_F(WindowedEqCurveEditor, TheRefreshLeavesAValueBeingTypedAlone)
{
    t::writeBand(processor.apvts, slot, {1, (int) EqBandType::Bell, 1000.0f, 0.0f, 1.0f});
    editor.selectBand(1);
    auto& label = editor.getBandPanel().getFrequencyLabel();
    label.showEditor();
    auto* field = label.getCurrentTextEditor();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(t::pumpUntil([&] { return field->hasKeyboardFocus(false); }));
    field->selectAll();
    for (const auto c : {'3', 'k'})
        ASSERT_TRUE(t::typeKey(window, t::typed(c)));

    // Several of the editor's own timer ticks pass while the value is half typed.
    t::pumpUntil([] { return false; }, 200);
    ASSERT_TRUE(label.isBeingEdited());
    EXPECT_EQ(field->getText(), "3k");
    EXPECT_EQ(store.bands[1].freq.load(), 1000.0f);

    ASSERT_TRUE(t::typeKey(window, t::key(juce::KeyPress::returnKey)));
    ASSERT_TRUE(t::pumpUntil([&] { return !label.isBeingEdited(); })) << "Return commits the value";
    EXPECT_EQ(store.bands[1].freq.load(), 3000.0f);
    EXPECT_TRUE(t::pumpUntil([&] { return label.getText() == "3.00 kHz"; }));
}

// A value being typed belongs to the band whose panel it was typed into: the pointer passing over
// another node must not carry the panel, and the value, over to that band; a click on another node
// enters the value where it was typed, then moves on.
TEST_F(WindowedEqCurveEditor, AValueBeingTypedStaysWithItsBand)
{
    t::writeBand(processor.apvts, slot, {1, (int) EqBandType::Bell, 200.0f, 3.0f, 1.0f});
    t::writeBand(processor.apvts, slot, {3, (int) EqBandType::Bell, 5000.0f, -3.0f, 1.0f});
    auto& label = editor.getBandPanel().getFrequencyLabel();
    const auto typeInto = [&](int band, const char* text)
    {
        t::mouseMove(editor, editor.nodePosition(band));
        ASSERT_EQ(editor.getSelectedBand(), band);
        label.showEditor();
        ASSERT_NE(label.getCurrentTextEditor(), nullptr);
        label.getCurrentTextEditor()->setText(text);
    };

    typeInto(1, "1k");
    t::mouseMove(editor, editor.nodePosition(3));
    EXPECT_EQ(editor.getSelectedBand(), 1);
    label.hideEditor(false); // Return
    EXPECT_NEAR(t::plainValue(processor.apvts, eqBandFreqParamId(slot, 1)), 1000.0f, 1e-3f);
    EXPECT_NEAR(t::plainValue(processor.apvts, eqBandFreqParamId(slot, 3)), 5000.0f, 1e-3f);

    typeInto(1, "300");
    t::click(editor, editor.nodePosition(3), t::rightButton);
    EXPECT_EQ(editor.getSelectedBand(), 3);
    EXPECT_FALSE(label.isBeingEdited());
    EXPECT_NEAR(t::plainValue(processor.apvts, eqBandFreqParamId(slot, 1)), 300.0f, 1e-3f);
    EXPECT_NEAR(t::plainValue(processor.apvts, eqBandFreqParamId(slot, 3)), 5000.0f, 1e-3f);

    // Typed for a band the host removes meanwhile, the value goes nowhere.
    typeInto(3, "800");
    t::writeBand(processor.apvts, slot, {3, (int) EqBandType::Bell, 5000.0f, -3.0f, 1.0f, false, false});
    editor.update();
    EXPECT_FALSE(label.isBeingEdited());
    EXPECT_NEAR(t::plainValue(processor.apvts, eqBandFreqParamId(slot, 3)), 5000.0f, 1e-3f);
}
