// Keyboard focus needs a real window: these run on a virtual screen (see tools/with-display.sh).

#include "support/EditorStandIn.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"
#include "ui/shell/SorvaneLookAndFeel.h"
#include "ui/shell/SorvaneModal.h"
#include "ui/shell/ThemeScope.h"

#include <gtest/gtest.h>

using halvek::SorvaneModal;
namespace t = sorvane::test;

namespace
{
// Gives each test its own on-screen window that already has the keyboard focus. SetUp must open it
// before the body runs, because focus can only be asked of a component that is on the screen.
class WindowedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip or a fatal failure in SetUp keeps the test body from running, so the bodies rely
        // on an open, focused window.
        if (!t::hasDisplay())
            GTEST_SKIP() << "needs a display: ctest runs it through tools/with-display.sh";
        window.setTopLeftPosition(100, 100);
        window.setWantsKeyboardFocus(true);
        window.panel.setWantsKeyboardFocus(true);
        ASSERT_TRUE(t::openWindow(window)) << "the window did not get the focus";
    }

    // Members are built in this order and destroyed in reverse, so the theme is in place before
    // the window is built and outlives it.
    juce::Component themeOwner;
    sorvane::theme::ThemeScope theme{themeOwner};
    t::EditorStandIn window;
    // Each card callback adds one entry, so comparing the whole array also catches a card that
    // answers twice.
    juce::StringArray answers;
};

using WindowedModal = WindowedTest;
using WindowedLookAndFeel = WindowedTest;
} // namespace

TEST_F(WindowedModal, TheCardTakesTheFocusAndKeepsTheKeys)
{
    // The panel holds the focus first, so the card has to take it away from something.
    window.panel.grabKeyboardFocus();
    ASSERT_TRUE(window.panel.hasKeyboardFocus(false));

    SorvaneModal::showConfirm(&window.panel, "Delete preset?", "", "Delete", "Cancel",
                              [this](bool ok) { answers.add(ok ? "yes" : "no"); });
    auto* card = SorvaneModal::openCardIn(&window);
    ASSERT_NE(card, nullptr);
    // The pointer turns null when the card is deleted, which lets the test wait for that below
    // without touching a dead object.
    juce::Component::SafePointer<SorvaneModal> alive(card);
    EXPECT_TRUE(t::pumpUntil([&] { return alive != nullptr && alive->hasKeyboardFocus(false); }));

    // Return must not confirm the deletion: neither key may produce an answer, reach the shortcuts
    // or switch the bypass.
    EXPECT_TRUE(t::typeKey(window, t::key(juce::KeyPress::returnKey)));
    EXPECT_TRUE(t::typeKey(window, t::typed('3')));
    EXPECT_TRUE(window.shortcuts.isEmpty()) << window.shortcuts.joinIntoString(" ");
    EXPECT_FALSE(window.bypassed);
    EXPECT_TRUE(answers.isEmpty());

    // The focus wandered back to a panel behind the card: still nothing reaches the shortcuts.
    window.panel.grabKeyboardFocus();
    EXPECT_TRUE(t::typeKey(window, t::key(juce::KeyPress::returnKey)));
    EXPECT_FALSE(window.bypassed);

    EXPECT_TRUE(t::typeKey(window, t::key(juce::KeyPress::escapeKey)));
    EXPECT_EQ(answers, juce::StringArray{"no"});
    EXPECT_TRUE(t::pumpUntil([&] { return alive == nullptr; }));
    // The same key now sets the bypass, which proves that the earlier checks held because of the
    // card and not because Return does nothing here.
    EXPECT_TRUE(t::typeKey(window, t::key(juce::KeyPress::returnKey)));
    EXPECT_TRUE(window.bypassed) << "the editor has its keys back";
}

TEST_F(WindowedModal, TypingGoesIntoTheFieldOnlyOnceItHasTheFocus)
{
    SorvaneModal::showInput(
        &window.panel, "New preset", "", "Preset name", [this](juce::String s) { answers.add("submit:" + s); },
        [this] { answers.add("cancel"); });
    auto* card = SorvaneModal::openCardIn(&window);
    ASSERT_NE(card, nullptr);
    auto& field = card->getInputEditor();
    // Waiting for the card's focus first keeps the check on the field from passing merely because
    // nothing has been focused yet.
    EXPECT_TRUE(t::pumpUntil([&] { return card->hasKeyboardFocus(false); }));
    EXPECT_FALSE(field.hasKeyboardFocus(false)) << "the field never takes the focus by itself";

    // With the focus on the card and not in the field, a typed character is dropped.
    t::typeKey(window, t::typed('x'));
    EXPECT_EQ(field.getText(), "");

    field.grabKeyboardFocus();
    for (auto ch : juce::String("Lead 2"))
        t::typeKey(window, t::typed(ch));
    EXPECT_EQ(field.getText(), "Lead 2");
    EXPECT_TRUE(window.shortcuts.isEmpty()) << window.shortcuts.joinIntoString(" ");

    // Escape in the focused field cancels the card, as it does anywhere on it.
    t::typeKey(window, t::key(juce::KeyPress::escapeKey));
    EXPECT_TRUE(t::pumpUntil([&] { return !answers.isEmpty(); }));
    // A single "cancel" also shows that the typed "Lead 2" was not submitted.
    EXPECT_EQ(answers, juce::StringArray{"cancel"});
    t::runPostedMessages();
}

TEST_F(WindowedLookAndFeel, FocusedTextEditorOutline)
{
    auto& theme = sorvane::theme::SorvaneLookAndFeel::getShared();
    // The window does not own this editor; being a local, it is destroyed first and takes itself
    // out of its parent.
    juce::TextEditor editor;
    editor.setBounds(60, 400, 200, 30);
    window.layer.addAndMakeVisible(editor);
    editor.grabKeyboardFocus();
    ASSERT_TRUE(editor.hasKeyboardFocus(true));

    // Draws the outline alone on a transparent image and samples the left edge at half height, (0,
    // 15) of 200 x 30, well away from the corners.
    const auto outline = [&]
    {
        juce::Image image(juce::Image::ARGB, 200, 30, true);
        juce::Graphics g(image);
        theme.drawTextEditorOutline(g, 200, 30, editor);
        return image.getPixelAt(0, 15);
    };
    EXPECT_EQ(outline(), juce::Colour(0xff4878a8));
    // Only the read-only flag changes between the two drawings, so the other colour comes from it.
    editor.setReadOnly(true);
    EXPECT_EQ(outline(), juce::Colour(0xff3a3f48)) << "a read-only editor shows no focus";
}
