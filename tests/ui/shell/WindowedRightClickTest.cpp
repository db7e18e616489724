// The real editor window on a virtual screen (see tools/with-display.sh): a right-click never changes
// a value or the chain, and opens the zoom menu wherever the window has no right-click menu of its
// own; a part with its own (the preset name's rename) keeps it.

#include "core/SorvaneAudioProcessor.h"
#include "storage/AppSettings.h"
#include "storage/UiPrefs.h"
#include "support/WindowedEditorFixture.h"
#include "ui/chain/AddSlotButton.h"
#include "ui/chain/RackView.h"
#include "ui/panels/PresetBar.h"
#include "ui/shell/AbToggle.h"
#include "ui/shell/GainMeterStrip.h"
#include "ui/shell/SegmentedControl.h"
#include "ui/shell/SorvaneAudioProcessorEditor.h"
#include "ui/shell/TopBar.h"

#include <gtest/gtest.h>

namespace t = sorvane::test;
using Editor = SorvaneAudioProcessorEditor;

namespace
{
class WindowedRightClick : public t::WindowedEditorFixture
{
protected:
    // Set in the constructor because gtest calls SetUp only after construction, so the base
    // fixture can already see it there.
    WindowedRightClick() { takesKeys = false; }

    // Where `area` of `part` lies in the window.
    juce::Point<float> inWindow(juce::Component& part, juce::Point<int> local)
    {
        // Converts through the whole parent chain, including any scaling between the part and the
        // window, so callers can work in the part's own coordinates.
        return hostWindow.getLocalPoint(&part, local).toFloat();
    }

    // The id must name an existing parameter: JUCE returns a null pointer for an unknown one, and
    // it is dereferenced here unchecked.
    float value(const char* id) const { return processor.apvts.getRawParameterValue(id)->load(); }

};
} // namespace

// Each case goes through the same steps: get the focus back, prepare, find the spot, note the
// values, right-click, compare, then wait for the menu and dismiss it.
TEST_F(WindowedRightClick, ARightClickChangesNothingAndOpensTheZoomMenu)
{
    auto& e = *editor;
    auto& in = e.getInputMeter().getFader();
    auto& out = e.getOutputMeter().getFader();
    auto& quality = e.getQualityControl();

    // The spot is a function and not a fixed point because it has to be worked out after prepare,
    // which may change the layout.
    struct Case
    {
        const char* where;
        std::function<void()> prepare;
        std::function<juce::Point<float>()> spot;
    };
    const Case cases[] = {
        {"low on the IN fader", [] {},
         [&] {
             return inWindow(in, {in.getWidth() / 2, in.getHeight() - 8});
         }},
        {"high on the OUT fader", [] {},
         [&] {
             return inWindow(out, {out.getWidth() / 2, 8});
         }},
        {"the quality switch's other side", [] {},
         [&] {
             // Three quarters of the way across lies in the right half: a 100 x 20 switch gives
             // (75, 10).
             return inWindow(quality, {quality.getWidth() * 3 / 4, quality.getHeight() / 2});
         }},
        {"the A/B switch", [] {},
         [&] { return inWindow(e.getAbToggle(), e.getAbToggle().getLocalBounds().getCentre()); }},
        {"the rack's insertion gap",
         [&]
         {
             // The rack view stays on for the case that follows, as nothing switches it back. The
             // posted messages run before the spot is looked up.
             e.setViewMode(Editor::Rack, false);
             t::runPostedMessages();
         },
         [&]
         {
             auto& rack = e.getRackView();
             auto* plus = rack.getInsertButton(1);
             // A missing button gives the origin, which the isOrigin assertion below turns into a
             // failure instead of a click in the window's corner.
             return plus != nullptr ? inWindow(rack, plus->getBounds().getCentre()) : juce::Point<float>();
         }},
        {"the top strip between its controls", [] {},
         [&] {
             // A fixed point in the top bar's own coordinates: if the layout puts a control there,
             // this case no longer tests the empty strip.
             return inWindow(e.getTopBar(), {819, 25});
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.where);
        // A menu opened while another program seems to have the keys closes itself at once: the
        // window has them back from the menu of the case before.
        ASSERT_TRUE(t::waitForFocus(hostWindow));
        c.prepare();
        const auto spot = c.spot();
        ASSERT_FALSE(spot.isOrigin());
        // Read after prepare, so that only what the click itself changes can make the comparisons
        // fail.
        const float inGain = value("inputGain"), outGain = value("outputGain"), qualityMode = value("qualityMode");
        const int ab = processor.abSide, slots = processor.slotChain.getActiveCount();

        ASSERT_TRUE(t::rightClickInWindow(hostWindow, spot));
        // Changes the click has only posted must arrive before the values are compared.
        t::runPostedMessages();
        EXPECT_EQ(value("inputGain"), inGain);
        EXPECT_EQ(value("outputGain"), outGain);
        EXPECT_EQ(value("qualityMode"), qualityMode);
        EXPECT_EQ((int) processor.abSide, ab);
        EXPECT_EQ(processor.slotChain.getActiveCount(), slots);
        EXPECT_TRUE(t::pumpUntil([&] { return menuWindow() != nullptr; })) << "no zoom menu";

        // The menu must be gone before the next case, or menuWindow() would find this one and the
        // next case would pass without opening its own.
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE(t::pumpUntil([&] { return menuWindow() == nullptr; }));
    }
}

TEST_F(WindowedRightClick, APartWithItsOwnRightClickKeepsIt)
{
    auto& header = editor->getPresetBar().presetDropdown;
    // The rename needs a preset to work on, so an empty list stops the test here.
    ASSERT_FALSE(header.getItemIds().isEmpty());
    ASSERT_TRUE(t::rightClickInWindow(hostWindow, inWindow(header, header.getLocalBounds().getCentre())));
    t::runPostedMessages();
    // Both halves matter: the rename has started, and the window's zoom menu has not opened as
    // well.
    EXPECT_NE(header.getHeaderEditor(), nullptr) << "the preset's name is not being renamed";
    EXPECT_EQ(menuWindow(), nullptr) << "the zoom menu opened over the rename";
}

TEST_F(WindowedRightClick, TheZoomMenuIsDrawnAtTheWindowsZoom)
{
    editor->setZoom(false, 1.25);
    // The zoom is read back because the editor may not reach 125 % on a small screen; comparing
    // the menu with a zoom not in force would mislead.
    ASSERT_DOUBLE_EQ(editor->getZoom(), 1.25) << "the virtual screen is too small for 125 %";
    editor->showZoomMenu();
    juce::Component* menu = nullptr;
    // The condition also stores the menu it finds, so the pointer is valid for the check below
    // once the wait succeeds.
    ASSERT_TRUE(t::pumpUntil([&] { return (menu = menuWindow()) != nullptr; }));
    // The tolerance absorbs rounding only: a menu drawn at 1.0 would still fail.
    EXPECT_NEAR(menu->getDesktopScaleFactor(), 1.25f, 0.01f);
}
