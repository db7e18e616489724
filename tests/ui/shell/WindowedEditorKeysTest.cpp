// The real editor window inside a host's window on a virtual screen (see tools/with-display.sh):
// the window's keys must keep working after the player has typed into one of its text entries, and
// must not reach the chain behind a panel in front.

#include "core/SorvaneAudioProcessor.h"
#include "storage/AppSettings.h"
#include "storage/UiPrefs.h"
#include "support/WindowedEditorFixture.h"
#include "ui/panels/ConfigPanel.h"
#include "ui/shell/SorvaneAudioProcessorEditor.h"
#include "ui/shell/SorvaneModal.h"
#include "ui/shell/TunerBpmChip.h"

#include <gtest/gtest.h>

namespace t = sorvane::test;
using Editor = SorvaneAudioProcessorEditor;

namespace
{
class WindowedEditor : public t::WindowedEditorFixture
{
};
} // namespace

TEST_F(WindowedEditor, TheKeysWorkAgainOnceATempoIsTyped)
{
    ASSERT_GT(processor.slotChain.getActiveCount(), 2);
    auto& label = editor->getTempoChip().bpmLabel;
    ASSERT_TRUE(t::clickInWindow(hostWindow, {745 + 40, 7 + 26}));
    ASSERT_TRUE(t::pumpUntil([&] { return label.isBeingEdited(); }));
    auto* field = label.getCurrentTextEditor();
    ASSERT_TRUE(t::pumpUntil([&] { return field->hasKeyboardFocus(false); }));
    field->selectAll();
    for (auto c : juce::String("90"))
        t::typeKey(hostWindow, t::typed(c));
    t::typeKey(hostWindow, t::key(juce::KeyPress::returnKey));
    ASSERT_TRUE(t::pumpUntil([&] { return !label.isBeingEdited(); })); // Return is handled after the event
    t::runPostedMessages();
    EXPECT_FLOAT_EQ(processor.apvts.getRawParameterValue("manualBpm")->load(), 90.0f);

    EXPECT_TRUE(t::typeKey(hostWindow, t::typed('3')));
    EXPECT_EQ(processor.selectedSlot, 2);

    // Leaving the field with Escape lets the keys work as well.
    ASSERT_TRUE(t::clickInWindow(hostWindow, {745 + 40, 7 + 26}));
    ASSERT_TRUE(t::pumpUntil([&] { return label.isBeingEdited(); }));
    t::typeKey(hostWindow, t::key(juce::KeyPress::escapeKey));
    ASSERT_TRUE(t::pumpUntil([&] { return !label.isBeingEdited(); }));
    t::runPostedMessages();
    EXPECT_TRUE(t::typeKey(hostWindow, t::typed('2')));
    EXPECT_EQ(processor.selectedSlot, 1);
}

TEST_F(WindowedEditor, OneClickEditsTheTempoAlsoWhenAnotherWindowHasTheFocus)
{
    // Another application's window is in front with the focus; the player clicks the tempo once.
    juce::Component other;
    other.setWantsKeyboardFocus(true);
    other.setBounds(300, 300, 200, 100);
    ASSERT_TRUE(t::openWindow(other));
    ASSERT_FALSE(hostWindow.getPeer()->isFocused());

    auto& label = editor->getTempoChip().bpmLabel;
    ASSERT_TRUE(t::clickInWindow(hostWindow, {745 + 40, 7 + 26}));
    ASSERT_TRUE(t::pumpUntil([&] { return label.isBeingEdited(); })) << "the click did not start editing";
    auto* field = label.getCurrentTextEditor();
    ASSERT_TRUE(t::pumpUntil([&] { return field->hasKeyboardFocus(false); })) << "the field did not get the keys";
    const float fifthSlotOn = processor.apvts.getRawParameterValue("slot4Enable")->load();
    field->selectAll();
    for (auto c : juce::String("95"))
        t::typeKey(hostWindow, t::typed(c));
    t::typeKey(hostWindow, t::key(juce::KeyPress::returnKey));
    ASSERT_TRUE(t::pumpUntil([&] { return !label.isBeingEdited(); }));
    t::runPostedMessages();
    EXPECT_FLOAT_EQ(processor.apvts.getRawParameterValue("manualBpm")->load(), 95.0f);
    EXPECT_EQ(processor.selectedSlot, -1) << "the digits went to the chain";
    EXPECT_EQ(processor.apvts.getRawParameterValue("slot4Enable")->load(), fifthSlotOn);
    other.removeFromDesktop();
}

TEST_F(WindowedEditor, TheKeysWorkWhenTheWindowAroundTheEditorTakesTheFocus)
{
    // The standalone's window takes the focus when it is first brought to the front, after the
    // editor has asked for it.
    hostWindow.grabKeyboardFocus();
    t::runPostedMessages();
    EXPECT_TRUE(t::typeKey(hostWindow, t::typed('3')));
    EXPECT_EQ(processor.selectedSlot, 2);
}

TEST_F(WindowedEditor, TheSettingsKeepTheKeysAfterAReportCardOverThemClosed)
{
    auto& config = editor->getConfigPanel();
    const auto moduleOfFirstSlot = [&] { return processor.apvts.getRawParameterValue("slot0Module")->load(); };
    const float module = moduleOfFirstSlot();
    ASSERT_TRUE(t::clickInWindow(hostWindow, editor->getSettingsButton().getBounds().getCentre().toFloat()));
    t::runPostedMessages();
    ASSERT_TRUE(config.isVisible());

    // "Scan Custom Gears" reports on a card, which takes the keys; Escape closes it. A card can
    // take the keys only while its window has the window system's focus.
    ASSERT_TRUE(t::waitForFocus(hostWindow));
    config.getContent().scanCustomGears();
    auto* card = halvek::SorvaneModal::openCardIn(editor.get());
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(t::pumpUntil([&] { return card->hasKeyboardFocus(true); }));
    t::typeKey(hostWindow, t::key(juce::KeyPress::escapeKey));
    ASSERT_TRUE(t::pumpUntil([&] { return halvek::SorvaneModal::openCardIn(editor.get()) == nullptr; }));
    t::runPostedMessages();

    // Wherever the focus went, the digits and the category keys leave the hidden chain alone...
    for (const auto c : juce::String("1]1]"))
        t::typeKey(hostWindow, t::typed(c));
    t::runPostedMessages();
    EXPECT_EQ(processor.selectedSlot, -1);
    EXPECT_EQ(moduleOfFirstSlot(), module);
    EXPECT_TRUE(config.isVisible());

    // ... and Escape closes the settings, after which the keys work again.
    EXPECT_TRUE(t::typeKey(hostWindow, t::key(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(config.isVisible());
    EXPECT_TRUE(t::typeKey(hostWindow, t::typed('2')));
    EXPECT_EQ(processor.selectedSlot, 1);
}
