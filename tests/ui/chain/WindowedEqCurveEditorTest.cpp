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
