// Keyboard focus needs a real window: these run on a virtual screen (see tools/with-display.sh).

#include "PanelTestSupport.h"
#include "core/SorvaneAudioProcessor.h"
#include "storage/AppSettings.h"
#include "storage/KeyBindings.h"
#include "storage/MidiBindings.h"
#include "storage/SkinManager.h"
#include "storage/UiPrefs.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"
#include "ui/panels/AboutPanel.h"
#include "ui/panels/ConfigPanel.h"
#include "ui/panels/MidiSettingsOverlay.h"
#include "ui/panels/PresetDropdownPopup.h"
#include "ui/panels/SkinEditorOverlay.h"
#include "ui/shell/SorvaneAudioProcessorEditor.h"
#include "ui/shell/ThemeScope.h"
#include "ui/shell/TunerPanel.h"

#include <gtest/gtest.h>

namespace t = sorvane::test;

namespace
{
// The editor's window with its four full-window panels, each opened the way the editor opens it:
// shown in front and handed the keyboard focus.
struct WindowedPanelKeys : ::testing::Test
{
    void SetUp() override
    {
        if (!t::hasDisplay())
            GTEST_SKIP() << "needs a display: ctest runs it through tools/with-display.sh";
        window.setTopLeftPosition(100, 100);
        window.setWantsKeyboardFocus(true);
        for (auto* panel : panels())
        {
            t::placeInWindow(window, *panel);
            panel->setVisible(false);
        }
        midi.onDone = [this] { midi.setVisible(false); };
        skin.onClose = [this] { skin.setVisible(false); };
        skin.chooseImageFile = [](std::function<void(const juce::File&)>) {};
        ASSERT_TRUE(t::openWindow(window)) << "the window did not get the focus";
    }
    void TearDown() override { t::runPostedMessages(); }

    std::vector<juce::Component*> panels() { return {&settings, &midi, &skin, &about}; }

    static void open(juce::Component& panel)
    {
        panel.setVisible(true);
        panel.toFront(true);
        panel.grabKeyboardFocus();
    }

    juce::Component themeOwner;
    sorvane::theme::ThemeScope theme{themeOwner};
    juce::File root = t::makeScratchFolder("windowed-panel-keys");
    AppSettings store{root.getChildFile("config")};
    KeyBindings keys{store};
    MidiBindings bindings{store};
    halvek::SkinManager skins{root.getChildFile("Skins"), root.getChildFile("FactorySkins"), store};
    t::RecordingLauncher launcher;
    t::EditorStandIn window;
    halvek::ConfigPanel settings{keys, launcher};
    halvek::MidiSettingsOverlay midi{bindings};
    halvek::SkinEditorOverlay skin{skins};
    halvek::AboutPanel about{juce::AudioProcessor::wrapperType_Standalone, launcher};
};
} // namespace

// A guitarist leaves every panel with Escape, also after clicking somewhere in it that takes no
// keys itself, and the key never reaches the window's shortcuts behind it.
TEST_F(WindowedPanelKeys, EscapeClosesEachPanelAfterAClickInside)
{
    skins.setActiveSkin({}); // "Default": the skin editor's sliders are off and take no keys
    skin.reloadSkins();
    const struct
    {
        const char* label;
        juce::Component& panel;
        juce::Point<float> clickAt; // window coordinates of a spot that takes no keys
    } cases[] = {
        {"settings", settings, {20.0f, 20.0f}},
        {"MIDI setup", midi, {200.0f, 40.0f}},
        {"skin editor", skin, {300.0f, 200.0f}},
        {"About card", about, {533.0f, 250.0f}},
    };
    for (const auto& c : cases)
    {
        for (const bool clickFirst : {false, true})
        {
            const auto label = juce::String(c.label) + (clickFirst ? " after a click" : "");
            window.shortcuts.clear();
            open(c.panel);
            ASSERT_TRUE(c.panel.isVisible()) << label;
            if (clickFirst)
                t::clickInWindow(window, c.clickAt);
            ASSERT_TRUE(c.panel.isVisible()) << label << ": the click closed it";
            EXPECT_TRUE(t::typeKey(window, t::key(juce::KeyPress::escapeKey))) << label;
            EXPECT_FALSE(c.panel.isVisible()) << label << " stays open on Escape";
            EXPECT_TRUE(window.shortcuts.isEmpty()) << label << ": " << window.shortcuts.joinIntoString(" ");
            c.panel.setVisible(false);
        }
    }
}

// The tuner opened from the keyboard over the settings panel takes the keys while it is shown;
// once it is closed, Escape closes the settings panel again.
TEST(WindowedEditorPanels, ThePanelUnderTheTunerGetsItsKeysBack)
{
    if (!t::hasDisplay())
        GTEST_SKIP() << "needs a display: ctest runs it through tools/with-display.sh";
    const auto savedAck = UiPrefs::instance().eulaAckVersion.load();
    UiPrefs::instance().eulaAckVersion = 1; // no first-run card over the window
    {
        SorvaneAudioProcessor processor;
        SorvaneAudioProcessorEditor editor(processor);
        editor.setTopLeftPosition(100, 100);
        ASSERT_TRUE(t::openWindow(editor)) << "the window did not get the focus";
        ASSERT_TRUE(t::pumpUntil([&] { return editor.hasKeyboardFocus(false); }));

        auto& settings = editor.getConfigPanel();
        auto& tuner = editor.getTunerPanel();
        editor.getSettingsButton().triggerClick();
        t::runPostedMessages();
        ASSERT_TRUE(settings.isVisible());
        ASSERT_TRUE(settings.hasKeyboardFocus(true));

        const auto tunerKey = KeyBindings::instance().getBinding(KeyBindings::ToggleTuner);
        const struct
        {
            const char* label;
            std::function<void()> close;
        } cases[] = {
            {"Close button", [&] { tuner.closeButton.triggerClick(); }},
            {"tuner key", [&] { t::typeKey(editor, tunerKey); }},
        };
        for (const auto& c : cases)
        {
            EXPECT_TRUE(t::typeKey(editor, tunerKey)) << c.label;
            ASSERT_TRUE(tuner.isVisible()) << c.label;
            c.close();
            t::runPostedMessages();
            ASSERT_FALSE(tuner.isVisible()) << c.label;
            EXPECT_TRUE(settings.isVisible()) << c.label;
            EXPECT_TRUE(settings.hasKeyboardFocus(true)) << c.label;
        }
        t::typeKey(editor, t::key(juce::KeyPress::escapeKey));
        EXPECT_FALSE(settings.isVisible()) << "Escape did not close the settings panel";
    }
    t::runPostedMessages();
    UiPrefs::instance().eulaAckVersion = savedAck;
}

// A question of the preset list answered "Cancel" leaves the list open, and Escape then closes it
// as it did before the question.
TEST(WindowedPresetList, EscapeClosesTheListAfterACancelledQuestion)
{
    if (!t::hasDisplay())
        GTEST_SKIP() << "needs a display: ctest runs it through tools/with-display.sh";
    juce::Component themeOwner;
    sorvane::theme::ThemeScope theme{themeOwner};
    t::EditorStandIn window;
    window.setTopLeftPosition(100, 100);
    window.setWantsKeyboardFocus(true);
    // The window has other parts that take keys, some above the list.
    window.panel.setWantsKeyboardFocus(true);
    window.panel.setBounds(0, 0, 1066, 8);
    halvek::PresetDropdown dropdown{2};
    window.layer.addAndMakeVisible(dropdown);
    dropdown.setBounds(100, 10, 180, 34);
    dropdown.setItems({11, 12, 13}, {"Clean", "Edge", "Lead"}, 12);
    ASSERT_TRUE(t::openWindow(window)) << "the window did not get the focus";

    const struct
    {
        const char* label;
        std::function<void(halvek::PresetDropdown::PopupBody&)> ask;
    } cases[] = {
        {"add", [](halvek::PresetDropdown::PopupBody& list) { list.startAddFlow(); }},
        {"delete", [](halvek::PresetDropdown::PopupBody& list) { list.requestDelete(13, "Lead"); }},
    };
    for (const auto& c : cases)
    {
        t::click(dropdown, {20.0f, 17.0f});
        auto* list = dropdown.getPopup();
        ASSERT_NE(list, nullptr) << c.label;
        ASSERT_TRUE(t::pumpUntil([&] { return list->hasKeyboardFocus(true); })) << c.label;
        c.ask(*list);
        auto* card = t::openCard(window);
        ASSERT_NE(card, nullptr) << c.label;
        t::runPostedMessages(); // the card's own focus call
        ASSERT_TRUE(card->hasKeyboardFocus(true)) << c.label;

        EXPECT_TRUE(t::typeKey(window, t::key(juce::KeyPress::escapeKey))) << c.label;
        t::runPostedMessages();
        ASSERT_EQ(t::openCard(window), nullptr) << c.label;
        ASSERT_TRUE(dropdown.popupOpen) << c.label << ": cancelling keeps the list open";

        window.shortcuts.clear();
        t::typeKey(window, t::key(juce::KeyPress::escapeKey));
        EXPECT_FALSE(dropdown.popupOpen) << c.label << ": Escape did not close the list";
        EXPECT_TRUE(window.shortcuts.isEmpty()) << c.label << ": " << window.shortcuts.joinIntoString(" ");
        dropdown.closePopup();
        t::runPostedMessages();
    }
}
