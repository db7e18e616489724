// The real editor window on a virtual screen (see tools/with-display.sh): while a pop-up, a menu or a
// card is up, the keys go to it or nowhere (the selected slot keeps its gear, its switch and its
// place), and Escape closes it.

#include "core/SorvaneAudioProcessor.h"
#include "storage/AppSettings.h"
#include "storage/UiPrefs.h"
#include "support/WindowedEditorFixture.h"
#include "ui/chain/DetailPanel.h"
#include "ui/chain/SlotBlock.h"
#include "ui/panels/ConfigPanel.h"
#include "ui/panels/MidiSettingsOverlay.h"
#include "ui/panels/PresetBar.h"
#include "ui/panels/SkinEditorOverlay.h"
#include "ui/shell/MetronomePanel.h"
#include "ui/shell/SorvaneAudioProcessorEditor.h"
#include "ui/shell/SorvaneModal.h"

#include <gtest/gtest.h>

namespace t = sorvane::test;
using Editor = SorvaneAudioProcessorEditor;

namespace
{
class WindowedPopupKeys : public t::WindowedEditorFixture
{
protected:
    struct Chain
    {
        int count, selected;
        float firstModule, firstEnable;
        bool operator==(const Chain& o) const
        {
            return count == o.count && selected == o.selected && firstModule == o.firstModule &&
                   firstEnable == o.firstEnable;
        }
    };
    Chain chain() const
    {
        return {processor.slotChain.getActiveCount(), processor.selectedSlot,
                processor.apvts.getRawParameterValue("slot0Module")->load(),
                processor.apvts.getRawParameterValue("slot0Enable")->load()};
    }
};
} // namespace

TEST_F(WindowedPopupKeys, KeysGoToThePopupOrNowhereAndEscapeClosesIt)
{
    ASSERT_GT(processor.slotChain.getActiveCount(), 1);
    auto& e = *editor;
    auto& dropdown = e.getPresetBar().presetDropdown;
    auto& skins = e.getSkinEditor();
    auto& midi = e.getMidiOverlay();

    struct Case
    {
        const char* popup;
        std::function<void()> open;
        std::function<bool()> isOpen;
        // The panel the pop-up opened over, which stays when Escape closes the pop-up.
        juce::Component* under = nullptr;
        // A menu chooses its highlighted item on space, as menus do.
        bool spaceChooses = false;
    };
    const Case cases[] = {
        {"metronome", [&] { e.toggleMetronomePanel(); }, [&] { return e.getMetronomePanel().isVisible(); }},
        {"zoom menu", [&] { e.showZoomMenu(); }, [&] { return menuWindow() != nullptr; }, nullptr, true},
        {"preset drop-down", [&] { t::clickInWindow(hostWindow, dropdown.getBounds().getCentre().toFloat()); },
         [&] { return dropdown.getPopup() != nullptr; }},
        {"gear selector", [&] { e.openModuleSelector(0); }, [&] { return e.getDetailPanel().isSelectorOpen(); }},
        {"question card",
         [&] { halvek::SorvaneModal::showQuestion(&e, "Delete preset?", "Really?", "Delete", "Cancel", [](bool) {}); },
         [&] { return halvek::SorvaneModal::openCardIn(&e) != nullptr; }},
        {"skin menu",
         [&]
         {
             e.getConfigPanel().onCustomizeSkin();
             skins.skinSelector.showPopup();
         },
         [&] { return skins.skinSelector.isPopupActive(); }, &skins, true},
        {"MIDI menu",
         [&]
         {
             e.getConfigPanel().onMidiSetup();
             midi.getContent().pcOffsetBox.showPopup();
         },
         [&] { return midi.getContent().pcOffsetBox.isPopupActive(); }, &midi, true},
    };

    const juce::KeyPress keys[] = {
        t::key(juce::KeyPress::spaceKey, {}, ' '), // bypass
        t::key(juce::KeyPress::deleteKey),         // remove
        t::key(juce::KeyPress::backspaceKey),      // remove
        t::key(juce::KeyPress::downKey),           // next gear
        t::typed('2'),                             // select slot 2
        t::typed(']'),                             // next category
        t::typed('a'),                             // nudge a control
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.popup);
        e.selectSlot(0);
        t::runPostedMessages();
        // The menu or card of the case before had the focus; a menu opened before the window has
        // it back would close itself.
        ASSERT_TRUE(t::waitForFocus(hostWindow));
        const auto before = chain();
        ASSERT_EQ(before.selected, 0);

        c.open();
        ASSERT_TRUE(t::pumpUntil(c.isOpen)) << "did not open";
        t::runPostedMessages();
        for (const auto& key : keys)
        {
            if (c.spaceChooses && key.getKeyCode() == juce::KeyPress::spaceKey)
                continue;
            SCOPED_TRACE(key.getTextDescription());
            t::typeKey(hostWindow, key);
            t::runPostedMessages();
            EXPECT_TRUE(chain() == before) << "a key reached the chain behind the pop-up";
            EXPECT_TRUE(c.isOpen());
        }

        t::typeKey(hostWindow, t::key(juce::KeyPress::escapeKey));
        EXPECT_TRUE(t::pumpUntil([&] { return !c.isOpen(); })) << "Escape did not close it";
        t::runPostedMessages();
        if (c.under != nullptr)
        {
            EXPECT_TRUE(c.under->isVisible()) << "Escape closed the panel under the menu too";
            c.under->setVisible(false);
        }
        e.getConfigPanel().setVisible(false);
        editor->grabKeyboardFocus();
        t::runPostedMessages();
        EXPECT_TRUE(chain() == before);
    }

    // With every pop-up closed the keys reach the chain again.
    EXPECT_TRUE(t::typeKey(hostWindow, t::typed('2')));
    EXPECT_EQ(processor.selectedSlot, 1);
}
