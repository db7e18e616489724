// The editor window: its layout at both zoom ends, zoom and view switching with their stored
// settings, the first-run card, the notices, the tuner and metronome wiring, and the faults a window
// must not have: controls that stop following the host, callbacks lost when one of two windows
// closes, and allocation on the audio thread while a window is open.

#include "core/GainMatchStore.h"
#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"
#include "modules/ModuleIndexRegistry.h"
#include "storage/AppSettings.h"
#include "storage/AtomicFileWriter.h"
#include "storage/StandaloneSettings.h"
#include "storage/UiPrefs.h"
#include "support/AllocationCounter.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"
#include "ui/chain/DetailPanel.h"
#include "ui/chain/RackView.h"
#include "ui/chain/SignalFlowView.h"
#include "ui/chain/SlotParamColumn.h"
#include "ui/panels/AboutPanel.h"
#include "ui/panels/ConfigPanel.h"
#include "ui/panels/MidiSettingsOverlay.h"
#include "ui/panels/PresetBar.h"
#include "ui/panels/SkinEditorOverlay.h"
#include "ui/shell/AbToggle.h"
#include "ui/shell/GainMeterStrip.h"
#include "ui/shell/LiveView.h"
#include "ui/shell/LoadingOverlay.h"
#include "ui/shell/MetronomePanel.h"
#include "ui/shell/OverlayHost.h"
#include "ui/shell/SegmentedControl.h"
#include "ui/shell/SorvaneAudioProcessorEditor.h"
#include "ui/shell/SorvaneModal.h"
#include "ui/shell/TopBar.h"
#include "ui/shell/TunerBpmChip.h"
#include "ui/shell/TunerPanel.h"
#include "ui/shell/ViewModeToggle.h"

#include <gtest/gtest.h>
#include <thread>

namespace t = sorvane::test;
using Editor = SorvaneAudioProcessorEditor;

namespace
{
// Acknowledges the first-run notice for the test's duration (so no card covers the window), or
// withdraws the acknowledgement for the tests of the notice itself.
struct FirstRunAck
{
    // Saves the acknowledged version before overwriting it, and the destructor writes it back, so
    // guards can be nested as long as they end in reverse order. The fixture holds one with 1, and
    // a test that builds its own with 0 finds 1 in place again when its body ends.
    explicit FirstRunAck(int version) : saved(UiPrefs::instance().eulaAckVersion.load())
    {
        UiPrefs::instance().eulaAckVersion = version;
    }
    ~FirstRunAck() { UiPrefs::instance().eulaAckVersion = saved; }
    int saved;
};

// The cards still waiting for an answer in a window.
std::vector<halvek::SorvaneModal*> openCards(Editor& editor)
{
    // Looks at the direct children of the zoom layer and skips finished cards, since an answered
    // card may still be a child until the message loop has run. The pointers own nothing and are a
    // snapshot in child order, so fetch the list again after answering a card.
    std::vector<halvek::SorvaneModal*> cards;
    for (auto* child : editor.getZoomLayer().getChildren())
        if (auto* card = dynamic_cast<halvek::SorvaneModal*>(child); card != nullptr && !card->isFinished())
            cards.push_back(card);
    return cards;
}

// Answers a card the way a user would. The boxes are ticked even for a cancel, because a checklist
// keeps its confirm button disabled until its points are ticked. triggerClick only posts the
// click, so the messages have to run before the answer has an effect.
void answerCard(halvek::SorvaneModal& card, bool confirm)
{
    for (int i = 0; i < card.getNumTickBoxes(); ++i)
        card.getTickBox(i)->setToggleState(true, juce::sendNotification);
    (confirm ? card.getConfirmButton() : card.getCancelButton()).triggerClick();
    t::runPostedMessages();
}

// Reads a parameter in its own units, such as dB or an index, and not as the host's 0 to 1 value.
// The id must exist: for an unknown one JUCE returns a null pointer, which is dereferenced here.
float plain(SorvaneAudioProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue(id)->load();
}

// Sets a parameter from a value in its own units. setValueNotifyingHost expects 0 to 1, hence the
// conversion, and it tells the listeners just as a host's automation would. An unknown id gives a
// null parameter and crashes the test.
void setPlain(SorvaneAudioProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// Holds one processor and at most one window owned by the fixture; tests that need more windows
// make them as locals. The processor is built without prepareToPlay, so a test that needs a ready
// engine has to prepare it itself.
class EditorWindow : public ::testing::Test
{
protected:
    // The settings object is shared by the whole test program, and a window opens in the stored
    // view. Storing Flow here, before a test calls open(), keeps the view left by an earlier test
    // from leaking into this one.
    void SetUp() override { AppSettings::instance().setViewMode(Editor::Flow); }
    void TearDown() override
    {
        // The window goes first, while the processor it refers to still exists, and then the
        // messages it left behind are run. The stored zoom is reset last, because some tests end
        // at 2.0 and the next window would open at that size.
        editor.reset();
        t::runPostedMessages();
        AppSettings::instance().setUiZoom(1.0);
    }

    Editor& open()
    {
        // The new window is built before the assignment destroys the old one, so calling open()
        // with a window already open has two of them alive for a moment. Tests that mean "close,
        // then open" reset the pointer first. The returned reference is dead after the next open()
        // or reset.
        editor = std::make_unique<Editor>(processor);
        t::runPostedMessages();
        return *editor;
    }

    // The declaration order matters: the acknowledgement is in place before the processor exists,
    // and the members are destroyed in reverse, so a window still open goes before its processor
    // and the stored version is restored last.
    FirstRunAck ack{1};
    SorvaneAudioProcessor processor;
    std::unique_ptr<Editor> editor;
};
} // namespace

//==============================================================================
// Layout, zoom and views.

TEST_F(EditorWindow, LaysOutEveryViewInDesignUnitsAtBothZoomEnds)
{
    using R = juce::Rectangle<int>;
    // The expected places are in design units of a 1066 x 600 window, the same at both zooms. An
    // empty rectangle stands for a part that must be hidden, whatever bounds it has kept.
    struct Case
    {
        int view;
        bool selectorOpen, slotSelected;
        R detail; // empty: hidden
        R flow;   // empty: hidden
        R rack;   // empty: hidden
        int stripHeight;
        R live; // empty: hidden
    };
    // The heights add up. The meter strips fill what the top strip (50) and the detail area leave:
    // 600 - 50 - 200 = 350 in Flow. In Live the flow row takes 130 of that, so the display gets
    // 550 - 130 = 420 alone, 340 - 130 = 210 with a slot selected and 220 - 130 = 90 with the
    // selector. In Rack the detail area lies over the rack, so the rack and the strips keep their
    // 550.
    const Case cases[] = {
        {Editor::Flow, false, false, {0, 400, 1066, 200}, {50, 50, 966, 350}, {}, 350, {}},
        {Editor::Flow, true, false, {0, 270, 1066, 330}, {50, 50, 966, 220}, {}, 220, {}},
        {Editor::Rack, false, false, {}, {}, {50, 50, 966, 550}, 550, {}},
        {Editor::Rack, true, false, {0, 270, 1066, 330}, {}, {50, 50, 966, 550}, 550, {}},
        {Editor::Live, false, false, {}, {50, 470, 966, 130}, {}, 550, {50, 50, 966, 420}},
        {Editor::Live, false, true, {0, 390, 1066, 210}, {50, 260, 966, 130}, {}, 340, {50, 50, 966, 210}},
        {Editor::Live, true, true, {0, 270, 1066, 330}, {50, 140, 966, 130}, {}, 220, {50, 50, 966, 90}},
    };

    for (const double zoom : {1.0, 2.0})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(juce::String("zoom ") + juce::String(zoom) + " view " + juce::String(c.view) +
                         (c.selectorOpen ? " selector" : "") + (c.slotSelected ? " selected" : ""));
            auto& e = open();
            e.setZoom(false, zoom);
            e.setViewMode(c.view, false);
            // Selecting comes before opening the selector. In Live the selection alone brings up
            // the 210 high detail area, and the selector then makes it 330 high, which is the
            // difference between the last two cases.
            if (c.slotSelected)
                e.getFlowView().selectSlot(1);
            if (c.selectorOpen)
                e.openModuleSelector(1);
            // The detail area slides into place. Passing true puts the animated components at
            // their final bounds at once; without it the checks below would measure a position in
            // mid-slide.
            juce::Desktop::getInstance().getAnimator().cancelAllAnimations(true);

            EXPECT_EQ(e.getWidth(), (int) (1066 * zoom));
            EXPECT_EQ(e.getHeight(), (int) (600 * zoom));
            // The layer keeps its design size at every zoom, and a transform on it does the
            // scaling. At 2.0 its 1066 x 600 maps onto a window of 2132 x 1200, which the next
            // check confirms through getLocalArea. Code that places children of the layer must
            // therefore use design units, never window pixels.
            EXPECT_EQ(e.getZoomLayer().getBounds(), R(0, 0, 1066, 600));
            EXPECT_EQ(e.getLocalArea(&e.getZoomLayer(), R(0, 0, 1066, 600)), e.getLocalBounds());

            // Bounds are compared only for a part that should be visible. A hidden part may keep
            // the place it had in an earlier layout, and that is not an error.
            auto expectPlace = [](juce::Component& c, R expected, const char* what)
            {
                EXPECT_EQ(c.isVisible(), !expected.isEmpty()) << what;
                if (!expected.isEmpty())
                    EXPECT_EQ(c.getBounds(), expected) << what;
            };
            expectPlace(e.getDetailArea(), c.detail, "detail");
            expectPlace(e.getFlowView(), c.flow, "flow");
            expectPlace(e.getRackArea(), c.rack, "rack");
            expectPlace(e.getLiveView(), c.live, "live");
            // Both strips are 50 wide, one at the left edge and one at 1066 - 50 = 1016. Their
            // height follows the detail area, so they end where it begins, except in Rack, where
            // it overlaps them.
            EXPECT_EQ(e.getInputMeter().getBounds(), R(0, 50, 50, c.stripHeight));
            EXPECT_EQ(e.getOutputMeter().getBounds(), R(1016, 50, 50, c.stripHeight));

            // The top strip is the same in every view.
            EXPECT_EQ(e.getTopBar().getBounds(), R(0, 0, 1066, 50));
            // The controls are packed from the right: the settings button ends at 1031 + 30 =
            // 1061, 5 short of the edge; quality ends at 1021, the view toggle at 925, the tempo
            // chip at 815 and the A/B switch at 739. The preset bar has what is left, up to 706.
            // Widening one control means moving its neighbours.
            EXPECT_EQ(e.getSettingsButton().getBounds(), R(1031, 5, 30, 40));
            EXPECT_EQ(e.getQualityControl().getBounds(), R(935, 8, 86, 34));
            EXPECT_EQ(e.getViewModeToggle().getBounds(), R(823, 11, 102, 28));
            EXPECT_EQ(e.getTempoChip().getBounds(), R(745, 7, 70, 36));
            EXPECT_EQ(e.getAbToggle().getBounds(), R(709, 9, 30, 32));
            EXPECT_EQ(e.getPresetBarArea().getBounds(), R(0, 0, 706, 50));
            // The cast is there because a braced list in a range-for must deduce a single pointer
            // type, and the loading overlay is returned as its own class.
            for (auto* full : {&e.getBackgroundImage(), &e.getConfigArea(), &e.getAboutArea(), &e.getSkinEditorArea(),
                               &e.getMidiOverlayArea(), (juce::Component*) &e.getLoadingOverlay()})
                EXPECT_EQ(full->getBounds(), R(0, 0, 1066, 600));
            // The background lowest, the loading cover highest among the window's own parts.
            auto& layer = e.getZoomLayer();
            EXPECT_EQ(layer.getIndexOfChildComponent(&e.getBackgroundImage()), 0);
            EXPECT_GT(layer.getIndexOfChildComponent((juce::Component*) &e.getLoadingOverlay()),
                      layer.getIndexOfChildComponent(&e.getDetailArea()));
        }
}

TEST_F(EditorWindow, ZoomSizesTheWindowAndTheMenuTicksAndStoresItsChoice)
{
    struct Case
    {
        double zoom;
        int width, height;
    };
    // Fractions of a pixel are cut off, not rounded: 1066 x 1.25 is 1332.5 and gives 1332. The
    // last two cases show the clamp to the range 1.0 to 2.0: 0.5 gives the size of 1.0, and 3.0
    // that of 2.0.
    for (const auto& c : {Case{1.0, 1066, 600}, Case{1.25, 1332, 750}, Case{1.5, 1599, 900}, Case{2.0, 2132, 1200},
                          Case{0.5, 1066, 600}, Case{3.0, 2132, 1200}})
    {
        EXPECT_EQ(Editor::windowBoundsFor(c.zoom), juce::Rectangle<int>(0, 0, c.width, c.height)) << c.zoom;
    }

    auto& e = open();
    // Menu items count from 1, since a popup menu reports 0 when it is dismissed. Item n therefore
    // stands for step n - 1, and item 3 is 1.5.
    for (int item = 1; item <= 4; ++item)
    {
        e.handleZoomMenuResult(item);
        const double expected[] = {1.0, 1.25, 1.5, 2.0};
        EXPECT_DOUBLE_EQ(e.getZoom(), expected[item - 1]);
        EXPECT_DOUBLE_EQ(AppSettings::instance().getUiZoom(), expected[item - 1]);
        EXPECT_EQ(e.getBounds(), Editor::windowBoundsFor(expected[item - 1]));

        // The menu is built anew from the zoom in use, as the tick is set while building. A menu
        // kept from before a change would still tick the old step.
        const auto menu = Editor::buildZoomMenu(e.getZoom());
        int ticked = 0, items = 0;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        {
            ++items;
            if (it.getItem().isTicked)
            {
                ++ticked;
                EXPECT_EQ(it.getItem().itemID, item);
            }
        }
        EXPECT_EQ(items, 4);
        EXPECT_EQ(ticked, 1);
    }
    // Dismissing the menu or an unknown item changes nothing; choosing the zoom in use keeps the
    // size and applies the transform again.
    for (const int ignored : {0, 5, -1})
        e.handleZoomMenuResult(ignored);
    EXPECT_DOUBLE_EQ(e.getZoom(), 2.0);
    // The transform is removed by hand while the zoom stays at 2.0. Choosing 200% again must
    // restore it, so the zoom code may not return early just because the value has not changed.
    e.getZoomLayer().setTransform({});
    e.handleZoomMenuResult(4);
    EXPECT_EQ(e.getBounds(), Editor::windowBoundsFor(2.0));
    EXPECT_EQ(e.getZoomLayer().getTransform(), juce::AffineTransform::scale(2.0f));

    // A new window opens at the stored zoom.
    editor.reset();
    EXPECT_EQ(open().getBounds(), Editor::windowBoundsFor(2.0));
}

TEST_F(EditorWindow, SettingsShowTheZoomInUseWhicheverWayItChanged)
{
    auto& e = open();
    // The settings control counts its steps from 0 while the menu counts from 1, so menu item 4
    // shows up here as index 3.
    auto& scale = e.getConfigPanel().getContent().uiScaleControl;
    const auto command = juce::ModifierKeys(juce::ModifierKeys::commandModifier);
    struct Case
    {
        const char* how;
        std::function<void()> change;
        int index;
    };
    // The cases form a chain, each starting from the zoom the one before left: 2.0, then 1.5 by
    // the minus key, 1.25 from the menu, 1.5 and 2.0 by the plus key, and 1.0 from the menu.
    // Reordering them or adding one in between changes the expected indices of the key cases.
    const Case cases[] = {
        {"menu 200%", [&] { e.handleZoomMenuResult(4); }, 3},
        {"zoom out key", [&] { t::pressKey(e, t::key('-', command, '-')); }, 2},
        {"menu 125%", [&] { e.handleZoomMenuResult(2); }, 1},
        {"zoom in key", [&] { t::pressKey(e, t::key('=', command, '=')); }, 2},
        {"zoom in key again", [&] { t::pressKey(e, t::key('=', command, '=')); }, 3},
        {"menu 100%", [&] { e.handleZoomMenuResult(1); }, 0},
    };
    for (const auto& c : cases)
    {
        c.change();
        EXPECT_EQ(scale.getSelectedIndex(), c.index) << c.how;
        // Opening the settings shows the same.
        e.getSettingsButton().triggerClick();
        EXPECT_EQ(scale.getSelectedIndex(), c.index) << c.how;
        e.getSettingsButton().triggerClick();
    }
}

TEST_F(EditorWindow, ScreenLimitsTheZoomToTheLargestStepWhoseWindowFits)
{
    struct Case
    {
        double wanted;
        int screenWidth, screenHeight, chromeWidth, chromeHeight;
        double zoom;
    };
    // A step fits when the window plus the chrome is no larger than the screen in both directions.
    // For the first case 2.0 needs 2134 of 1920 and fails, while 1.5 needs 1599 + 2 = 1601 by 900
    // + 58 = 958 and fits. With a height of 957 that same step is one pixel too tall, so 1.25 with
    // 750 + 58 = 808 is taken.
    const Case cases[] = {
        {2.0, 1920, 1200, 2, 58, 1.5},  // the standalone's title bar and notice strip on a 1920 x 1200 screen
        {2.0, 1920, 1200, 0, 0, 1.5},   // 2132 wide: too wide whatever the chrome
        {2.0, 2560, 1440, 2, 58, 2.0},  // fits
        {2.0, 2132, 1200, 0, 0, 2.0},   // fits exactly
        {1.5, 1920, 1080, 2, 58, 1.5},  // 958 high fits 1080
        {2.0, 1599, 957, 0, 58, 1.25},  // one pixel short for 1.5
        {1.25, 1366, 768, 0, 58, 1.0},  // a small laptop
        {1.0, 800, 600, 0, 0, 1.0},     // never below the design size
        {1.75, 2000, 1100, 0, 0, 1.75}, // a zoom between the steps that fits stays
        {1.75, 1800, 1100, 0, 0, 1.5},
        {3.0, 4000, 3000, 0, 0, 2.0},   // clamped first
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Editor::largestZoomThatFits(c.wanted, {0, 0, c.screenWidth, c.screenHeight},
                                                     {c.chromeWidth, c.chromeHeight}),
                         c.zoom)
            << c.wanted << " on " << c.screenWidth << "x" << c.screenHeight;

    // The menu offers only the steps that fit; 100 % always.
    const auto menu = Editor::buildZoomMenu(1.0, 1.25);
    // The second argument is the largest zoom on offer. The steps above it stay in the menu but
    // are disabled, so the item numbers keep their meaning whatever the screen: with a limit of
    // 1.25 the first two of four are enabled.
    std::vector<bool> enabled;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        enabled.push_back(it.getItem().isEnabled);
    EXPECT_EQ(enabled, (std::vector<bool>{true, true, false, false}));
    const auto tiny = Editor::buildZoomMenu(1.0, 1.0);
    juce::PopupMenu::MenuItemIterator first(tiny);
    ASSERT_TRUE(first.next());
    EXPECT_TRUE(first.getItem().isEnabled);
}

TEST_F(EditorWindow, ViewSwitchingClampsStoresAndCloses)
{
    auto& e = open();
    ASSERT_EQ(e.getViewMode(), Editor::Flow);

    // Modes outside the range are clamped to its ends and not refused: 5 becomes Live, the
    // highest, and -1 becomes Flow, the lowest. The second argument says whether the choice is
    // also stored.
    e.setViewMode(5, true);
    EXPECT_EQ(e.getViewMode(), Editor::Live);
    EXPECT_EQ(AppSettings::instance().getViewMode(), Editor::Live);
    EXPECT_EQ(e.getViewModeToggle().getMode(), Editor::Live);
    e.setViewMode(-1, false);
    EXPECT_EQ(e.getViewMode(), Editor::Flow);
    EXPECT_EQ(AppSettings::instance().getViewMode(), Editor::Live) << "not persisted";

    // Asking for the view in use stores nothing.
    AppSettings::instance().setViewMode(Editor::Rack);
    // Rack was written straight into the settings as a marker while the window is in Flow. If
    // asking for Flow again stored anything, the marker would be gone.
    e.setViewMode(Editor::Flow, true);
    EXPECT_EQ(AppSettings::instance().getViewMode(), Editor::Rack);

    // A click on the toggle's right third switches to Live and stores it; an open selector closes.
    e.openModuleSelector(0);
    ASSERT_TRUE(e.isDetailExpanded());
    auto& toggle = e.getViewModeToggle();
    // The toggle is 102 wide, so a click 5 from its right edge lands at 97, well inside the last
    // third, which begins at 68.
    t::click(toggle, {toggle.getWidth() - 5.0f, 10.0f});
    EXPECT_EQ(e.getViewMode(), Editor::Live);
    EXPECT_FALSE(e.isDetailExpanded());
    EXPECT_EQ(AppSettings::instance().getViewMode(), Editor::Live);

    // In Live, selecting a slot opens the detail area and a click on the display closes it again.
    e.getFlowView().selectSlot(2);
    EXPECT_TRUE(e.isLiveDetailShown());
    // The selection lives in the processor, counted from 0, with -1 for none. The Live detail area
    // follows it: choosing a slot shows the area, and clicking the display sets the selection to
    // -1 and hides it.
    EXPECT_EQ(processor.selectedSlot, 2);
    t::click(e.getLiveView(), {100.0f, 100.0f});
    EXPECT_FALSE(e.isLiveDetailShown());
    EXPECT_EQ(processor.selectedSlot, -1);
    EXPECT_FALSE(e.getDetailArea().isVisible());

    // Another view clears the Live detail; the next window opens in the stored view.
    e.getFlowView().selectSlot(1);
    e.setViewMode(Editor::Rack, true);
    EXPECT_FALSE(e.isLiveDetailShown());
    editor.reset();
    EXPECT_EQ(open().getViewMode(), Editor::Rack);
}

TEST_F(EditorWindow, FirstWindowEverOpensInLiveWithTheSampleSkin)
{
    // A first start is recognised by the absence of the stored keys, not by a special value. SetUp
    // has already stored Flow, so both keys have to be removed before the window opens; the window
    // then writes the defaults it chose back to the settings.
    AppSettings::instance().modify(
        [](juce::PropertiesFile& props)
        {
            props.removeValue("viewMode");
            props.removeValue("currentSkinName");
        });

    EXPECT_EQ(open().getViewMode(), Editor::Live);
    EXPECT_EQ(AppSettings::instance().getViewMode(), Editor::Live);
    EXPECT_EQ(AppSettings::instance().getCurrentSkinName(), "Sample Skin");
}

TEST_F(EditorWindow, ReopenedWindowShowsTheProcessorsSelection)
{
    // The selection outlives the window because the processor holds it. A new window has to read
    // it when it is built, or a host that closes and reopens the plug-in would show no slot
    // selected while the processor still had one.
    open().getFlowView().selectSlot(3);
    ASSERT_EQ(processor.selectedSlot, 3);
    editor.reset();
    EXPECT_EQ(processor.selectedSlot, 3) << "kept while no window is open";
    auto& e = open();
    ASSERT_NE(e.getFlowView().getSelectedBlock(), nullptr);
    EXPECT_EQ(e.getFlowView().getSelectedBlock()->getSlotIndex(), 3);
}

// The first preset of a fresh start names three gear packages no machine without them has: every
// view shows each as missing gear under its name, not as a free slot, and a save keeps naming it.
TEST_F(EditorWindow, FirstPresetsGearThatIsNotInstalledShowsAsMissingInEveryViewAndStaysThroughASave)
{
    auto& presets = processor.presetManager;
    const auto bank = presets.getFactoryBankId();
    const auto song = presets.getSongIds(bank)[0];
    // Bank, song and preset are chosen in this order because loadPreset takes just a preset id,
    // which is looked up within the bank and song selected before it.
    presets.selectBank(bank);
    presets.selectSong(song);
    const auto sparkle = presets.getPresetIds(bank, song)[0];
    ASSERT_EQ(presets.getPresetName(bank, song, sparkle), "Sparkle Clean");
    ASSERT_TRUE(presets.loadPreset(sparkle));
    t::runPostedMessages();

    auto& store = ModuleIndexRegistry::getInstance();
    const juce::StringArray ids{"318b613417fdccc7", "09f4084085b2e233", "b8e2146d07ac9f53"};
    // The store knows no name of a package never installed here; the blend's own cabinet it does.
    const juce::StringArray names{"318b613417fdccc7", "09f4084085b2e233", "Nerrow"};
    // The slot parameter holds the registry's index for a package, as a float. The indices are
    // kept so that the end of the test can compare them with the saved file, and they must be the
    // ones the registry gives for the ids even though the packages are not present.
    std::vector<int> indices;
    for (int slot = 0; slot < 3; ++slot)
    {
        indices.push_back((int) plain(processor, slotModuleParamId(slot)));
        ASSERT_EQ(indices.back(), store.indexForId(ids[slot]));
        ASSERT_FALSE(store.isPresent(indices.back()));
    }

    auto& e = open();
    for (const auto view : {Editor::Flow, Editor::Rack, Editor::Live})
    {
        e.setViewMode(view, false);
        SCOPED_TRACE(view);
        for (int slot = 0; slot < 3; ++slot)
        {
            // The rack has columns of its own, while Flow and Live both show the blocks of the
            // flow view. The loop therefore checks the columns for Rack and the same blocks for
            // the other two views.
            if (view == Editor::Rack)
            {
                ASSERT_TRUE(e.getRackView().isVisible());
                auto* column = e.getRackView().getColumn(slot);
                ASSERT_NE(column, nullptr);
                // The column refreshes its name and badge on its timer. Calling the callback
                // directly brings the refresh about now, without waiting for the message loop; the
                // flow blocks are treated the same way below.
                column->timerCallback();
                EXPECT_EQ(column->getNameLabel().getText(), names[slot]);
                EXPECT_EQ(column->getTrouble().badge, "MISSING");
                continue;
            }
            ASSERT_TRUE(e.getFlowView().isVisible());
            auto* block = e.getFlowView().getBlock(slot);
            ASSERT_NE(block, nullptr);
            block->timerCallback();
            EXPECT_EQ(block->getNameLabel().getText(), names[slot]);
            EXPECT_EQ(block->getBadgeText(), "MISSING");
        }
    }
    e.getFlowView().selectSlot(0);
    // Slots count from 0 in the code and from 1 on screen, so slot 0 is headed "Slot 1". With no
    // known name for the package, the id takes its place in the header.
    EXPECT_EQ(e.getDetailPanel().getHeaderLabel().getText(), "Slot 1 - 318b613417fdccc7");
    EXPECT_TRUE(e.getDetailPanel().getDescriptionLabel().getText().contains("318b613417fdccc7"));

    ASSERT_TRUE(presets.saveCurrentPreset());
    // The file is parsed directly rather than loaded through the preset manager, so the check sees
    // what was written and not what the manager remembers. Each parameter is a PARAM element with
    // an id and a value, and the value for a slot's module is the registry index.
    const auto saved = juce::parseXML(presets.getPresetFile(bank, song, sparkle));
    ASSERT_NE(saved, nullptr);
    for (int slot = 0; slot < 3; ++slot)
        for (auto* param : saved->getChildWithTagNameIterator("PARAM"))
            if (param->getStringAttribute("id") == slotModuleParamId(slot))
                EXPECT_EQ(param->getIntAttribute("value"), indices[(size_t) slot]) << slot;
}

//==============================================================================
// The live display.

TEST_F(EditorWindow, LiveViewShowsTheLibrarysNamesInBoxesThatFit)
{
    auto& e = open();
    e.setViewMode(Editor::Live, false);
    auto& live = e.getLiveView();
    auto& presets = processor.presetManager;
    EXPECT_EQ(live.bankName, presets.getBankName(presets.currentBankId()));
    EXPECT_EQ(live.presetName,
              presets.getPresetName(presets.currentBankId(), presets.currentSongId(), presets.currentPresetId()));
    EXPECT_FALSE(live.presetName.isEmpty()) << "the factory library gives the first preset";
    for (const auto& text : {live.bankName, live.songName, live.presetName})
        EXPECT_TRUE(t::missingGlyphs(text).isEmpty()) << text;

    // Each box inside the display, song above preset, both centred in the space under the bank.
    for (const int height : {420, 210, 90})
    {
        // These are the heights the layout gives the display: 420 on its own, 210 above a selected
        // slot's detail and 90 above the open selector. computeBoxes works from the current size,
        // so no painting is needed before asking for the boxes.
        live.setSize(966, height);
        const auto b = live.computeBoxes();
        SCOPED_TRACE(height);
        EXPECT_EQ(b.bank.getPosition(), juce::Point<int>(24, 16));
        EXPECT_LE(b.song.getBottom(), b.preset.getY());
        EXPECT_GE(b.song.getY(), b.bank.getY());
        EXPECT_LE(b.preset.getBottom(), height);
        // The preset name has a minimum height of 34 even in the 90 high display, where the space
        // under the bank name is smallest. The checks above make sure that this minimum does not
        // push it out of the display or into the song name.
        EXPECT_GE(b.presetHeight, 34.0f);
    }
}

//==============================================================================
// First-run notice.

TEST_F(EditorWindow, FirstRunCardShowsOncePerWindowAndAnAnswerInOneClosesItInTheOther)
{
    // This guard sits inside the fixture's own and has to come before the windows are built and
    // ticked. The extra windows below are declared after it, so they are gone before the
    // acknowledgement is put back.
    FirstRunAck unacknowledged(0);
    auto& a = open();
    Editor b(processor);

    // The card is put up from the window's timer. Ticking three times rather than once shows that
    // later ticks do not stack further cards while the first is open.
    t::tick(a, 3);
    t::tick(b, 3);
    ASSERT_EQ(openCards(a).size(), 1u);
    ASSERT_EQ(openCards(b).size(), 1u);
    auto* card = openCards(a).front();
    EXPECT_EQ(card->getKind(), halvek::SorvaneModal::Checklist);
    EXPECT_EQ(card->getTitle(), "Before you start");
    ASSERT_EQ(card->getNumTickBoxes(), 2);
    EXPECT_TRUE(Editor::firstRunItems()[1].contains("GNU General Public License, version 3 or later"));
    EXPECT_TRUE(Editor::firstRunItems()[1].contains("warranty"));
    EXPECT_FALSE(card->getConfirmButton().isEnabled()) << "both points must be ticked";
    for (const auto& text : Editor::firstRunItems())
        EXPECT_TRUE(t::missingGlyphs(text).isEmpty()) << text;

    // "Cancel" in one window leaves the other's card; this window does not ask again.
    answerCard(*card, false);
    EXPECT_EQ(UiPrefs::instance().eulaAckVersion.load(), 0);
    // A cancel stores nothing, so the version stays at 0 and the condition for asking still holds.
    // The window must remember by itself that it has asked, while the other window's card is left
    // as it was.
    t::tick(a, 3);
    t::tick(b);
    EXPECT_TRUE(openCards(a).empty());
    EXPECT_EQ(openCards(b).size(), 1u);

    // A window opened later asks again; confirming it closes the card in the other window.
    {
        Editor c(processor);
        t::tick(c);
        ASSERT_EQ(openCards(c).size(), 1u);
        answerCard(*openCards(c).front(), true);
        EXPECT_EQ(UiPrefs::instance().eulaAckVersion.load(), 1);
    }
    // No window calls another directly here: the confirmation is stored in the shared preferences,
    // and this window finds it on its next tick. The messages are then run so that the closed card
    // is gone before the checks.
    t::tick(b);
    t::runPostedMessages();
    EXPECT_TRUE(openCards(b).empty());
    EXPECT_EQ(b.getFirstRunCard(), nullptr);

    // Once acknowledged no window asks.
    Editor d(processor);
    t::tick(d, 3);
    EXPECT_TRUE(openCards(d).empty());
}

//==============================================================================
// Notices.

TEST_F(EditorWindow, UnsupportedRateCardComesBackAfterItsCooldownOnlyWhileTheRateStays)
{
    auto& e = open();
    // The cooldown is counted in ticks: only the test's own may count, not the window's timer firing
    // while messages are pumped on a loaded machine.
    e.stopTimer();
    auto cards = [&] { return (int) openCards(e).size(); };

    // This sets the processor's rate without preparing the engine, and the window learns of it by
    // reading the rate on each tick. 44100.5 is half a hertz off a supported rate and is accepted,
    // since hosts may report rates that are not exact.
    processor.setRateAndBufferSizeDetails(44100.5, 512);
    t::tick(e, 5);
    EXPECT_EQ(cards(), 0) << "within 1 Hz of a supported rate";

    processor.setRateAndBufferSizeDetails(22050.0, 512);
    t::tick(e);
    ASSERT_EQ(cards(), 1);
    EXPECT_EQ(openCards(e).front()->getMessage(),
              "Sorvane currently supports 44.1 kHz / 48 kHz / 88.2 kHz / 96 kHz only.");
    t::tick(e, 10);
    EXPECT_EQ(cards(), 1) << "one card while it is open";

    answerCard(*openCards(e).front(), true);
    // The 600 ticks stand for 30 s, which makes a tick 50 ms. The card is still absent after the
    // 600th tick and comes back with the one after it, so a change of the timer's rate changes the
    // length of the cooldown.
    t::tick(e, 600);
    EXPECT_EQ(cards(), 0) << "30 s of cooling down";
    t::tick(e);
    EXPECT_EQ(cards(), 1);

    // A supported rate in between ends the countdown: back at an unsupported rate it shows at once.
    answerCard(*openCards(e).front(), true);
    // A hundred ticks leave about 500 of the cooldown to run. The card at the end can therefore
    // appear at once only if the single tick at 48 kHz really cleared the countdown.
    t::tick(e, 100);
    processor.setRateAndBufferSizeDetails(48000.0, 512);
    t::tick(e);
    processor.setRateAndBufferSizeDetails(22050.0, 512);
    t::tick(e);
    EXPECT_EQ(cards(), 1);
    answerCard(*openCards(e).front(), true);
}

TEST_F(EditorWindow, EngineNoticesShowAsWarningsInEveryWindowOfTheProcessor)
{
    auto& a = open();
    Editor b(processor);

    // The callback is one slot on the processor, yet both windows get the cards, so a single call
    // has to be passed on to each window. The two equal reports are not merged, which is why the
    // rebuffering card is at index 2. Its 3.26 ms is shown with one decimal, as 3.3.
    processor.onResamplingActive(44100.0, 48000.0);
    processor.onResamplingActive(44100.0, 48000.0);
    processor.onRebufferingActive(100, 156, 3.26);
    for (auto* e : {&a, &b})
    {
        const auto cards = openCards(*e);
        ASSERT_EQ(cards.size(), 3u) << "two reports give two cards";
        EXPECT_EQ(cards[0]->getTitle(), "Resampling active");
        EXPECT_EQ(cards[0]->getMessage(),
                  "44100 Hz is resampled to the 48000 Hz engine.\nAudio is processed, with a slight quality "
                  "reduction and added latency (reported to the host for delay compensation).");
        EXPECT_EQ(cards[2]->getTitle(), "Internal rebuffering");
        EXPECT_EQ(cards[2]->getMessage(),
                  "Host buffer size 100 is internally rebuffered for the models, adding 156 samples (3.3 ms) of "
                  "latency (reported to the host for delay compensation).");
        for (auto* card : cards)
        {
            EXPECT_EQ(card->getKind(), halvek::SorvaneModal::Warning);
            EXPECT_TRUE(t::missingGlyphs(card->getMessage()).isEmpty());
        }
    }
}

// The program's own files are saved behind the user's back, some off the message thread: a save
// that fails is told in every window, once while the failure stands, and again only after a later
// save of that file succeeded and then failed anew.
TEST_F(EditorWindow, AFailedSaveOfTheProgramsOwnFilesIsToldOncePerWindowUntilASaveSucceeds)
{
    using halvek::AtomicFileWriter;
    const auto folder = t::makeScratchFolder("own-saves");
    // These stores are private to the test and the windows never hear of them. That their failures
    // still show up means the record of failed saves is kept for the whole program, not per store.
    AppSettings settings(folder.getChildFile("config"));
    GainMatchStore gains(folder.getChildFile("gainmatch.json"));
    ModuleIndexRegistry registry(folder.getChildFile("module_registry.json"));
    // The user's own copy cannot be written either (a file stands where its folder would be), so
    // only the shared one can take the preferences.
    const auto blocker = folder.getChildFile("blocker");
    ASSERT_TRUE(blocker.replaceWithText("x"));
    UiPrefs prefs(folder.getChildFile("ui-prefs.json"), blocker.getChildFile("ui-prefs.json"));

    struct Case
    {
        const char* title;
        const char* fileName;
        // The number makes each save different from the last, for example a zoom of 1.1 for 1 and
        // 1.2 for 2, so there is always a change to write. The gain case joins its thread before
        // returning, so the result of the save is known by the next tick.
        std::function<void(int)> save;
    };
    const Case cases[] = {
        {"Settings not saved", "Sorvane.settings",
         [&](int n) { settings.modify([n](juce::PropertiesFile& p) { p.setValue("uiZoom", 1.0 + n / 10.0); }); }},
        // Gain matching measures on a worker thread and saves there.
        {"Gain matching not saved", "gainmatch.json",
         [&](int n) { std::thread([&gains, n] { gains.setDb("amp@48000", (float) n); }).join(); }},
        {"Gear list not saved", "module_registry.json",
         [&](int n) { registry.reserveIndex("nam:capture-" + juce::String(n)); }},
        {"Preferences not saved", "ui-prefs.json",
         [&](int n)
         {
             prefs.uiScale = 1.0f + (float) n / 10.0f;
             prefs.save();
         }},
        {"Audio settings not saved", "Standalone.settings",
         [&](int n)
         {
             juce::PropertiesFile standalone(halvek::standaloneSettingsOptions());
             standalone.setValue("audioSetup", "<DEVICESETUP audioDeviceRate=\"" + juce::String(44100 + n) + "\"/>");
             halvek::saveStandaloneSettings(standalone);
         }},
    };

    auto& a = open();
    t::tick(a);
    ASSERT_TRUE(openCards(a).empty());
    const auto failingSave = [](const Case& c, int n)
    {
        // The fault is armed just before the save and cleared right after it. Otherwise one that
        // the save had not used up could hit the next write of some other store and put up a card
        // under the wrong title.
        AtomicFileWriter::injectFault(AtomicFileWriter::Fault::shortWrite, 1);
        c.save(n);
        AtomicFileWriter::clearFaults();
    };
    const auto closeAll = [](Editor& e)
    {
        for (auto* card : openCards(e))
            answerCard(*card, true);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        // Each case runs through five saves: 1 fails and gives a card, 2 fails again and gives
        // none in this window, 3 succeeds and ends the failure, 4 fails and gives a card again,
        // and 5 succeeds so that the next case starts with no failure standing. Dropping the last
        // save would leave an extra card for the next case's later window.
        failingSave(c, 1);
        t::tick(a);
        auto cards = openCards(a);
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(cards[0]->getKind(), halvek::SorvaneModal::Warning);
        EXPECT_EQ(cards[0]->getTitle(), c.title);
        EXPECT_TRUE(cards[0]->getMessage().contains(c.fileName)) << cards[0]->getMessage();
        EXPECT_TRUE(cards[0]->getMessage().contains("No space left on device")) << cards[0]->getMessage();
        EXPECT_TRUE(t::missingGlyphs(c.title + cards[0]->getMessage()).isEmpty());
        closeAll(a);

        failingSave(c, 2);
        t::tick(a, 3);
        EXPECT_TRUE(openCards(a).empty()) << "a repeated failure adds no card";
        {
            // What has been told is remembered per window, so a window opened now shows the
            // standing failure once although the first window has already had its card closed. It
            // is a local in a block so that it is gone before the next save.
            Editor later(processor);
            t::tick(later);
            ASSERT_EQ(openCards(later).size(), 1u) << "a window opened while the failure stands";
            EXPECT_EQ(openCards(later)[0]->getTitle(), c.title);
            closeAll(later);
        }

        c.save(3);
        t::tick(a);
        EXPECT_TRUE(openCards(a).empty());
        failingSave(c, 4);
        t::tick(a);
        ASSERT_EQ(openCards(a).size(), 1u) << "a failure after a success is told again";
        closeAll(a);
        c.save(5);
    }
    Editor last(processor);
    t::tick(last);
    EXPECT_TRUE(openCards(last).empty()) << "nothing stands once every file saved";
}

// A settings file that could neither be read nor moved aside keeps every change from the disk: each
// window says so once, a window opened later too, and nothing stands once that store is gone.
TEST_F(EditorWindow, SettingsThatCannotBeSavedAreToldOncePerWindow)
{
    const auto folder = t::makeScratchFolder("settings-unsavable");
    // JUCE's reader would take a binary properties file; the program's refuses it.
    juce::MemoryOutputStream binary;
    // This is the start of JUCE's binary properties format: its four-letter mark, followed by a
    // count of entries, here zero. A file like this is well formed for JUCE, so a refusal can only
    // come from the program's own check.
    binary.writeInt(juce::ByteOrder::makeInt('P', 'R', 'O', 'P'));
    binary.writeInt(0);
    ASSERT_TRUE(folder.getChildFile("Sorvane.settings").replaceWithData(binary.getData(), binary.getDataSize()));
    auto& a = open();
    t::tick(a);
    ASSERT_TRUE(openCards(a).empty());
    {
        // The order counts. The file has to be written before the folder is locked, and the folder
        // locked before the settings are built, because building them is when the unreadable file
        // would be moved aside. The settings are also destroyed first, while the folder is still
        // locked.
        const t::UnchangeableFolder stuck(folder);
        if (!stuck.engaged())
            GTEST_SKIP() << "this file system lets nothing keep a folder unchanged";
        AppSettings settings(folder);
        const auto reason = settings.getUnsavableReason();
        ASSERT_TRUE(reason.isNotEmpty());
        // This change cannot reach the disk. The single card expected below shows that it does not
        // add a second notice about a failed save to the one about the file.
        settings.setUiZoom(1.5);

        t::tick(a, 3);
        auto cards = openCards(a);
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(cards[0]->getKind(), halvek::SorvaneModal::Warning);
        EXPECT_EQ(cards[0]->getTitle(), "Settings cannot be saved");
        EXPECT_EQ(cards[0]->getMessage(), reason + ". Sorvane starts from its default settings, and changes to them "
                                                   "cannot be saved until that file is moved away or its folder "
                                                   "can be written.");
        answerCard(*cards[0], true);
        t::tick(a, 3);
        EXPECT_TRUE(openCards(a).empty()) << "told once in a window";
        Editor later(processor);
        t::tick(later);
        ASSERT_EQ(openCards(later).size(), 1u) << "a window opened while it stands";
        EXPECT_EQ(openCards(later)[0]->getTitle(), "Settings cannot be saved");
        answerCard(*openCards(later)[0], true);
    }
    // The settings object ended with the block above, and its notice ended with it. A new window
    // has told nothing yet, so a notice still standing would show here.
    Editor last(processor);
    t::tick(last);
    EXPECT_TRUE(openCards(last).empty());
}

//==============================================================================
// Top strip: quality, A/B, tempo, tuner and metronome.

TEST_F(EditorWindow, TopStripControlsDriveTheProcessor)
{
    auto& e = open();

    e.getQualityControl().setSelectedIndex(1, true);
    EXPECT_EQ(plain(processor, "qualityMode"), 1.0f);
    e.getQualityControl().setSelectedIndex(0, true);
    EXPECT_EQ(plain(processor, "qualityMode"), 0.0f);

    // The chip's callback is called as if the user had typed the value. The parameter's range ends
    // at 300, and the label shows the value the parameter accepted, not the 400 that was asked
    // for.
    e.getTempoChip().onBpmChanged(400.0);
    EXPECT_FLOAT_EQ(plain(processor, "manualBpm"), 300.0f);
    EXPECT_EQ(e.getTempoChip().bpmLabel.getText(), "300 BPM");

    // The chip shows the host's tempo, not editable, while the host gives one.
    processor.hostTempoActive = true;
    processor.currentBpm = 87.5;
    // The window reads the host's tempo on its tick, so nothing shows before one. The label keeps
    // the decimal for 87.5 but writes 300 without one.
    t::tick(e);
    EXPECT_EQ(e.getTempoChip().bpmLabel.getText(), "87.5 BPM");
    EXPECT_FALSE(e.getTempoChip().bpmLabel.isEditableOnSingleClick());
    processor.hostTempoActive = false;

    // A/B: the switch toggles the processor's compare and shows its side; a reset shows A again.
    e.getAbToggle().onChange(1);
    EXPECT_EQ(processor.abSide, 1);
    EXPECT_EQ(e.getAbToggle().getSide(), 1);
    processor.abSide = 0;
    // The side is set to A first, because the reset only tells the windows that it changed; they
    // then read the side from the processor. The notice is posted as a message, so the switch
    // moves once the messages have run.
    processor.postAbReset();
    t::runPostedMessages();
    EXPECT_EQ(e.getAbToggle().getSide(), 0);

    // The settings button opens and closes the settings area.
    e.getSettingsButton().triggerClick();
    t::runPostedMessages();
    EXPECT_TRUE(e.getConfigArea().isVisible());
    e.getSettingsButton().triggerClick();
    t::runPostedMessages();
    EXPECT_FALSE(e.getConfigArea().isVisible());
}

TEST_F(EditorWindow, MetronomePopOverOpensUnderTheChipAndRelaysItsSettings)
{
    auto& e = open();
    // There are two signatures: the one chosen by hand, set here, and the one the click is using,
    // set below as the audio thread would. The panel shows the second, which makes a difference
    // when a host brings its own.
    processor.setMetronomeTimeSignature(6, 8);
    processor.metronomeVolume = 0.3f;
    processor.hostTempoActive = true; // a host giving a tempo but no signature: the click keeps 6/8
    processor.metronomeBeatsPerBar = 6;
    processor.metronomeBeatUnit = 8;

    e.toggleMetronomePanel();
    auto& panel = e.getMetronomePanel();
    ASSERT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.getParentComponent(), &e.getZoomLayer());
    // The panel lines up with the chip's right edge, 643 + 172 = 815 = 745 + 70, and starts at 47,
    // which is 4 below the chip's bottom at 7 + 36 = 43. Moving the chip in the top strip moves
    // this too.
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(643, 47, 172, 128));
    EXPECT_EQ(panel.signatureBox.getSelectedId(), halvek::MetronomePanel::signatureIdFor(6, 8));
    EXPECT_FALSE(panel.signatureBox.isEnabled()) << "the host gives the tempo";
    EXPECT_FLOAT_EQ((float) panel.volumeSlider.getValue(), 0.3f);

    panel.startButton.triggerClick();
    t::runPostedMessages();
    EXPECT_TRUE(processor.metronomeEnabled.load());
    EXPECT_TRUE(e.getTempoChip().isMetronomeOn());
    // The panel's callbacks are called directly, as its controls would call them. A volume of 1.4
    // is limited to 1.0 on its way to the processor, so the audio thread never reads more than
    // full volume from it here.
    panel.onTimeSignatureChanged(3, 4);
    EXPECT_EQ(processor.manualBeatsPerBar.load(), 3);
    panel.onVolumeChanged(1.4f);
    EXPECT_FLOAT_EQ(processor.metronomeVolume.load(), 1.0f);
    panel.onDismiss();
    EXPECT_FALSE(panel.isVisible());

    e.toggleMetronomePanel();
    e.toggleMetronomePanel();
    EXPECT_FALSE(panel.isVisible());

    // A host playing in 3/4 clicks in 3/4 whatever signature was chosen by hand, and says so.
    processor.setMetronomeTimeSignature(4, 4);
    processor.metronomeBeatsPerBar = 3; // as the audio thread takes it from the host
    processor.metronomeBeatUnit = 4;
    e.toggleMetronomePanel();
    // The box is filled when the panel opens. It shows 3/4 although 4/4 was just chosen by hand,
    // as the signature in use comes first.
    EXPECT_EQ(panel.signatureBox.getSelectedId(), halvek::MetronomePanel::signatureIdFor(3, 4));
    e.toggleMetronomePanel();
    processor.hostTempoActive = false;
}

TEST_F(EditorWindow, TunerFlagsFollowEachWindowsOwnTunerWhateverClosesFirst)
{
    auto& a = open();
    auto b = std::make_unique<Editor>(processor);

    // The processor's two flags combine the windows: active while a tuner is open in either, mute
    // while an open one asks for it. Here a mutes and b does not, so mute stays on until a closes,
    // active stays on until b is gone, and then both are off. A window that simply wrote its own
    // state would silence the detector or leave the output muted.
    a.toggleTuner();
    EXPECT_TRUE(a.getTunerPanel().isVisible());
    EXPECT_EQ(a.getTunerPanel().getBounds(), juce::Rectangle<int>(0, 0, 1066, 600));
    EXPECT_TRUE(processor.tunerActive.load());
    EXPECT_TRUE(processor.tunerMute.load()) << "mute is on by default";

    // The other window's tuner, unmuted, keeps the detector fed when this one closes.
    b->toggleTuner();
    b->getTunerPanel().muteToggle.triggerClick();
    t::runPostedMessages();
    EXPECT_TRUE(processor.tunerMute.load()) << "one window still asks for silence";
    a.getTunerPanel().onClose();
    EXPECT_FALSE(a.getTunerPanel().isVisible());
    EXPECT_TRUE(processor.tunerActive.load());
    EXPECT_FALSE(processor.tunerMute.load());

    // Closing the window with the tuner open clears what it set.
    b.reset();
    // The second window was destroyed with its tuner open and without onClose being called, so its
    // destructor has to withdraw what it asked for. Otherwise the output could stay muted with no
    // window left to undo it.
    EXPECT_FALSE(processor.tunerActive.load());
    EXPECT_FALSE(processor.tunerMute.load());

    // A 110 Hz input reads A2 in the open tuner.
    a.toggleTuner();
    // Nothing has prepared this processor, so its rate is set by hand to the 48 kHz at which the
    // sine below is computed.
    processor.hostSampleRate = 48000.0;
    // Eight blocks of 1024 make 8192 samples, about 170 ms or some 19 periods of 110 Hz. The phase
    // is taken from block * 1024 + i, so the wave runs on across the block edges; restarting it in
    // each block would put jumps into the signal the detector measures.
    for (int block = 0; block < 8; ++block)
    {
        juce::AudioBuffer<float> buffer(1, 1024);
        for (int i = 0; i < 1024; ++i)
            buffer.setSample(0, i,
                             0.5f * std::sin(2.0f * juce::MathConstants<float>::pi * 110.0f *
                                             (float) (block * 1024 + i) / 48000.0f));
        processor.pitchDetector.push(buffer.getReadPointer(0), 1024);
    }
    t::tick(a);
    EXPECT_TRUE(a.getTunerPanel().hasPitch());
    EXPECT_EQ(a.getTunerPanel().getNoteName(), "A");
    // A4 is 440 Hz, and halving it twice gives 220 and 110, so the note is two octaves lower: A2.
    EXPECT_EQ(a.getTunerPanel().getOctave(), 2);
    a.toggleTuner();
    EXPECT_FALSE(processor.tunerActive.load());
}

TEST_F(EditorWindow, TooltipsHaveAWindowToShowIn)
{
    auto& e = open();
    // In JUCE a tooltip text is drawn by a TooltipWindow. Setting texts on the controls shows
    // nothing unless one exists, and as a child of the editor it goes away together with it.
    auto* tips = e.getTooltipWindow();
    ASSERT_NE(tips, nullptr);
    EXPECT_TRUE(e.isParentOf(tips));
    EXPECT_EQ(e.getTempoChip().bpmLabel.getTooltip(),
              "Tempo for delay sync + metronome. Editable in Standalone; follows the host in a DAW.");
}

//==============================================================================
// The window follows changes made behind its back.

TEST_F(EditorWindow, FadersQualityAndAbFollowTheHostPresetsAndOtherWindows)
{
    auto& e = open();
    Editor other(processor);

    setPlain(processor, "inputGain", -12.5f);
    setPlain(processor, "outputGain", 6.0f);
    processor.apvts.getParameter("qualityMode")->setValueNotifyingHost(1.0f);
    // The faders and the quality control pick up outside changes on the window's tick, so the
    // values above do not show before it. This also keeps changes that arrive on other threads
    // away from the controls themselves.
    t::tick(e);
    EXPECT_FLOAT_EQ(e.getInputMeter().getGain(), -12.5f);
    EXPECT_FLOAT_EQ(e.getOutputMeter().getGain(), 6.0f);
    EXPECT_EQ(e.getQualityControl().getSelectedIndex(), 1);

    // A fader moved in one window is the parameter, and the other window follows it.
    other.getInputMeter().getFader().setValue(-3.0, juce::sendNotificationSync);
    // The parameter is checked before any tick: moving a fader writes it at once, and only the
    // other window's fader waits for its own tick.
    EXPECT_FLOAT_EQ(plain(processor, "inputGain"), -3.0f);
    t::tick(e);
    EXPECT_FLOAT_EQ(e.getInputMeter().getGain(), -3.0f);

    other.getAbToggle().onChange(1);
    t::tick(e);
    EXPECT_EQ(e.getAbToggle().getSide(), processor.abSide);
}

TEST_F(EditorWindow, MetersShowTheProcessorsLevelsOnlyWhileAudioRuns)
{
    auto& e = open();
    processor.inputLevel = 0.5f;
    processor.outputLevel = 0.25f;
    // The time of the last block tells the meters whether audio is running. It must be set close
    // to the ticks, since the levels alone would not move them once this time is too old.
    processor.lastBlockTime = juce::Time::getMillisecondCounter();
    t::tick(e.getInputMeter());
    t::tick(e.getOutputMeter());
    EXPECT_GT(e.getInputMeter().getLevel(), 0.0f);
    EXPECT_GT(e.getOutputMeter().getLevel(), 0.0f);

    // The input level is still 0.5, so just the block time, now a second old, can make the meter
    // fall. It falls gradually, which is why it gets 200 ticks before being compared with nearly
    // zero.
    processor.lastBlockTime = juce::Time::getMillisecondCounter() - 1000;
    for (int i = 0; i < 200; ++i)
        t::tick(e.getInputMeter());
    EXPECT_LT(e.getInputMeter().getLevel(), 0.001f);
}

TEST_F(EditorWindow, HostAutomationOnTheAudioThreadAllocatesNothingWithTheWindowOpen)
{
    if (!t::allocationCountingAvailable())
        GTEST_SKIP() << "the sanitizer owns the allocator";
    auto& e = open();
    auto* in = processor.apvts.getParameter("inputGain");
    auto* quality = processor.apvts.getParameter("qualityMode");
    auto* count = processor.apvts.getParameter("activeSlotCount");
    // It starts at -1 so that a thread that never reached the end of its work cannot pass for one
    // that allocated nothing.
    long allocations = -1;
    std::thread audio(
        [&]
        {
            // Counting starts and stops inside the thread, so creating it is not counted. The
            // parameters were looked up beforehand for the same reason, as building the id strings
            // allocates.
            t::startCountingAllocations();
            for (const float v : {0.2f, 0.7f, 0.4f})
                in->setValueNotifyingHost(v);
            for (const float v : {1.0f, 0.0f, 1.0f})
                quality->setValueNotifyingHost(v);
            // The slot count is a value in slots and has to be converted, while the gains and
            // qualities above are already 0 to 1. The last values, 0.4 and 1.0, are the ones the
            // window must show after its tick.
            count->setValueNotifyingHost(count->convertTo0to1(4.0f));
            allocations = t::stopCountingAllocations();
        });
    audio.join();
    EXPECT_EQ(allocations, 0);

    t::tick(e);
    EXPECT_FLOAT_EQ(e.getInputMeter().getGain(), in->convertFrom0to1(0.4f));
    EXPECT_EQ(e.getQualityControl().getSelectedIndex(), 1);
}

//==============================================================================
// Several windows.

TEST_F(EditorWindow, ClosingTheWindowInAnyStateLeavesNothingToRunAfterIt)
{
    // A host closes and reopens its plug-in windows at any moment: whatever the window was showing
    // or still had to do, nothing of it may run on the gone window (the sanitizer build sees it).
    struct Case
    {
        const char* state;
        std::function<void(Editor&)> enter;
    };
    const Case cases[] = {
        {"tuner open", [](Editor& e) { e.toggleTuner(); }},
        {"metronome pop-over open", [](Editor& e) { e.toggleMetronomePanel(); }},
        {"gear selector sliding in", [](Editor& e) { e.openModuleSelector(0); }},
        {"rate notice open",
         [this](Editor& e)
         {
             processor.setRateAndBufferSizeDetails(22050.0, 512);
             t::tick(e);
         }},
        {"engine notices open",
         [this](Editor&)
         {
             processor.onResamplingActive(44100.0, 48000.0);
             processor.onRebufferingActive(32, 64, 1.3);
         }},
        {"gear loaded, refresh not yet run", [this](Editor&) { processor.onSlotModuleLoaded(0); }},
        {"MIDI setup open with messages waiting",
         [this](Editor& e)
         {
             e.getConfigArea().setVisible(true);
             e.getMidiOverlayArea().setVisible(true);
             processor.midiActionQueue.push(0x90, 60, 100);
             processor.midiActionQueue.push(0xC0, 3, 0);
         }},
        {"skin editor open", [](Editor& e) { e.getSkinEditorArea().setVisible(true); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.state);
        auto& e = open();
        c.enter(e);
        // The window is closed right after entering the state, with no messages run in between, so
        // slides, refreshes and MIDI messages are still pending. Pumping before this line would
        // finish them and leave nothing to test.
        editor.reset();
        // The condition is never true, so this runs the message loop for the full 150 ms. A timer
        // or animation still tied to the closed window would fire during that time.
        t::pumpUntil([] { return false; }, 150); // the gone window's timers and animations would fire
        t::runPostedMessages();
        EXPECT_FALSE(processor.tunerActive.load());
        EXPECT_FALSE(processor.tunerMute.load());
        // The processor is shared by all the cases. The rate notice case leaves it at 22050 Hz,
        // and without this reset the reopened window would rightly show a card and fail the check
        // for none.
        processor.setRateAndBufferSizeDetails(48000.0, 512);

        // The next window starts clean and the notices reach it.
        auto& reopened = open();
        t::tick(reopened);
        EXPECT_TRUE(openCards(reopened).empty());
        // One report must give exactly one card: none would mean that closing the old window took
        // the callbacks with it, and two that the old window's part was still connected.
        processor.onResamplingActive(44100.0, 48000.0);
        EXPECT_EQ(openCards(reopened).size(), 1u);
        editor.reset();
        t::runPostedMessages();
    }
}

TEST_F(EditorWindow, ProcessorCallbacksServeTheWindowsLeftOpenInAnyClosingOrder)
{
    for (const bool firstClosesFirst : {true, false})
    {
        SCOPED_TRACE(firstClosesFirst ? "first closes first" : "second closes first");
        auto a = std::make_unique<Editor>(processor);
        auto b = std::make_unique<Editor>(processor);
        SorvaneAudioProcessor otherProcessor;
        auto elsewhere = std::make_unique<Editor>(otherProcessor);

        // References pick which of the two closes, so the rest of the test reads the same for both
        // orders. They are built in the same order each time, since what may differ is whether the
        // first or the latest window to connect leaves first.
        auto& closing = firstClosesFirst ? a : b;
        auto& staying = firstClosesFirst ? b : a;
        closing.reset();
        // The processor has one slot for each callback, shared by its windows. Closing one window
        // must leave it filled for the other, and it may be emptied only when the last window of
        // that processor goes.
        ASSERT_TRUE(processor.onAbReset != nullptr);
        ASSERT_TRUE(processor.onResamplingActive != nullptr);
        processor.abSide = 1;
        // The callback is called directly and not posted, so the switch has to show the new side
        // with no messages run. The window of the other processor keeps side A, so windows must be
        // told apart by their processor.
        processor.onAbReset();
        EXPECT_EQ(staying->getAbToggle().getSide(), 1);
        EXPECT_EQ(elsewhere->getAbToggle().getSide(), 0) << "another processor's window is not told";
        processor.onResamplingActive(88200.0, 96000.0);
        EXPECT_EQ(openCards(*staying).size(), 1u);
        EXPECT_TRUE(openCards(*elsewhere).empty());

        staying.reset();
        // With both windows gone the slots are empty, so the processor can test them and has
        // nothing left to call. The other processor's slots and the theme's open count still
        // stand, because its window is open until a few lines below.
        EXPECT_TRUE(processor.onAbReset == nullptr);
        EXPECT_TRUE(processor.onSlotModuleLoaded == nullptr);
        EXPECT_TRUE(processor.onUnsupportedSampleRate == nullptr);
        EXPECT_TRUE(otherProcessor.onAbReset != nullptr) << "the other processor's window is still open";
        EXPECT_GT(sorvane::theme::ThemeScope::openCount(), 0);
        elsewhere.reset();
        processor.abSide = 0;
        t::runPostedMessages();
    }
}

//==============================================================================
// Chain wiring.

TEST_F(EditorWindow, ReorderFromTheFlowViewMovesTheSlotsParameters)
{
    auto& e = open();
    // The slots get 0.1, 0.2 and 0.3, so that each value tells where its slot has gone. Moving the
    // first to the third place gives 0.2, 0.3, 0.1: the slots in between move up by one, which
    // sets a move apart from a swap of the two ends.
    for (int s = 0; s < 3; ++s)
        setPlain(processor, slotInGainParamId(s), 0.1f * (float) (s + 1));

    e.getFlowView().onReorder(0, 2);
    EXPECT_FLOAT_EQ(plain(processor, slotInGainParamId(2)), 0.1f);
    EXPECT_FLOAT_EQ(plain(processor, slotInGainParamId(0)), 0.2f);
    EXPECT_FLOAT_EQ(plain(processor, slotInGainParamId(1)), 0.3f);
    t::runPostedMessages();

    // Moving a slot onto itself and moving from an index below 0 must both leave the chain as it
    // is. Neither is an error.
    e.moveSlot(3, 3);
    e.moveSlot(-1, 2);
    EXPECT_FLOAT_EQ(plain(processor, slotInGainParamId(2)), 0.1f);
    EXPECT_FLOAT_EQ(plain(processor, slotInGainParamId(0)), 0.2f);
}

//==============================================================================
// Settings and the overlays it opens.

TEST_F(EditorWindow, SettingsPanelHandsOverToTheMidiSetupSkinEditorAndAboutCard)
{
    auto& e = open();
    auto& config = e.getConfigPanel();

    e.getSettingsButton().triggerClick();
    t::runPostedMessages();
    ASSERT_TRUE(config.isVisible());

    config.onMidiSetup();
    EXPECT_FALSE(config.isVisible());
    EXPECT_TRUE(e.getMidiOverlay().isVisible());
    // While the setup is open the MIDI monitor shows what the timer dispatched.
    processor.midiActionQueue.push(0x90, 60, 100);
    // The window's tick empties the MIDI queue and passes each message on to the open monitor.
    // 0x90 is a note-on whose low four bits are 0, which is written as channel 1, so the monitor
    // shows "Note 60 ch1".
    t::tick(e);
    EXPECT_TRUE(e.getMidiOverlay().getContent().lastMessageLabel.getText().contains("Note 60 ch1"))
        << e.getMidiOverlay().getContent().lastMessageLabel.getText();
    e.getMidiOverlay().onDone();
    EXPECT_FALSE(e.getMidiOverlay().isVisible());
    EXPECT_TRUE(config.isVisible()) << "Done brings the settings back";

    config.onCustomizeSkin();
    EXPECT_FALSE(config.isVisible());
    EXPECT_TRUE(e.getSkinEditor().isVisible());
    // The editor gets its list of gear from this static function when it is opened. Each target
    // must carry a module id, since a skin for gear without one could not be assigned to anything.
    const auto targets = Editor::skinGearTargets();
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(e.getSkinEditor().gearTargets.size(), targets.size());
    for (const auto& target : targets)
        EXPECT_TRUE(target.moduleId.isNotEmpty());
    e.getSkinEditor().onClose();
    EXPECT_FALSE(e.getSkinEditor().isVisible());

    e.getSettingsButton().triggerClick();
    t::runPostedMessages();
    config.onShowAbout();
    EXPECT_FALSE(config.isVisible());
    EXPECT_TRUE(e.getAboutPanel().isVisible());

    // Scale and load mode from the settings take the window's own paths.
    config.onUiScaleChanged(2);
    // The callback takes an index into the steps, so 2 is the third one, 1.5. An index past the
    // end, such as 7 below, changes neither the size nor the setting.
    EXPECT_DOUBLE_EQ(e.getZoom(), 1.5);
    EXPECT_DOUBLE_EQ(AppSettings::instance().getUiZoom(), 1.5);
    config.onUiScaleChanged(7);
    EXPECT_DOUBLE_EQ(e.getZoom(), 1.5);
    config.onLoadModeChanged(3);
    EXPECT_EQ(plain(processor, "loadMode"), 3.0f);
}

TEST_F(EditorWindow, KeysBehindAFullWindowPanelLeaveTheChainAloneAndEscapeClosesThePanel)
{
    auto& e = open();
    // The keys below include delete and slot selection. With an empty chain they would have
    // nothing to act on, and the test would pass without proving anything.
    ASSERT_GT(processor.slotChain.getActiveCount(), 2);
    auto& config = e.getConfigPanel();
    const auto openSettings = [&]
    {
        e.getSettingsButton().triggerClick();
        t::runPostedMessages();
    };
    // What a key behind a panel could change: chain, selection, view, presets, tuner, cards.
    const auto chainState = [&]
    {
        // Writes down as text what a key could alter, so that one comparison covers it and a
        // failure prints both states. It includes whether an undo is available, which catches a
        // key that changed something and changed it back.
        juce::String state;
        for (int slot = 0; slot < 8; ++slot)
            state << plain(processor, slotModuleParamId(slot)) << ","
                  << plain(processor, slotEnableParamId(slot)) << ","
                  << plain(processor, slotKnobParamId(slot, 0)) << ";";
        state << " count " << processor.slotChain.getActiveCount() << " selected " << processor.selectedSlot
              << " view " << e.getViewMode() << " tuner " << (int) e.isTunerShown() << " cards "
              << (int) openCards(e).size() << " undo " << (int) processor.undoManager.canUndo();
        return state;
    };
    const auto command = juce::ModifierKeys(juce::ModifierKeys::commandModifier);
    const juce::KeyPress keys[] = {t::typed('1'), t::typed('1'), t::typed(']'), t::typed('['),
                                   t::key(juce::KeyPress::returnKey), t::key(juce::KeyPress::spaceKey),
                                   t::key(juce::KeyPress::deleteKey), t::key(juce::KeyPress::backspaceKey),
                                   t::typed('i'), t::typed('a'), t::key(juce::KeyPress::rightKey),
                                   t::key(juce::KeyPress::downKey), t::key('S', command, 's'),
                                   t::key('Z', command, 'z'), juce::KeyPress(165, {}, 0xa5)};

    struct Case
    {
        const char* panel;
        std::function<void()> show;
        // The panel is asked for through a function so that it is fetched after show has run. The
        // lambdas spell out their return type, because otherwise a reference would be returned as
        // a copy, and a component cannot be copied.
        std::function<juce::Component&()> shown;
    };
    const Case cases[] = {
        {"settings", openSettings, [&]() -> juce::Component& { return config; }},
        {"MIDI setup",
         [&]
         {
             openSettings();
             config.onMidiSetup();
         },
         [&]() -> juce::Component& { return e.getMidiOverlay(); }},
        {"skin editor",
         [&]
         {
             openSettings();
             config.onCustomizeSkin();
         },
         [&]() -> juce::Component& { return e.getSkinEditor(); }},
        {"About",
         [&]
         {
             openSettings();
             config.onShowAbout();
         },
         [&]() -> juce::Component& { return e.getAboutPanel(); }},
        {"tuner", [&] { e.toggleTuner(); }, [&]() -> juce::Component& { return e.getTunerPanel(); }},
        // A card over the settings was answered: its keys go back to the settings, not the chain.
        {"settings after a card",
         [&]
         {
             // The scan ends in a card, which is answered so that the settings are in front again
             // but without the focus. A failed ASSERT in here leaves just this lambda, not the
             // test, so the checks after show still run.
             openSettings();
             config.getContent().scanCustomGears();
             ASSERT_EQ(openCards(e).size(), 1u);
             answerCard(*openCards(e).front(), true);
             ASSERT_TRUE(openCards(e).empty());
         },
         [&]() -> juce::Component& { return config; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.panel);
        c.show();
        auto& panel = c.shown();
        ASSERT_TRUE(panel.isVisible());
        EXPECT_EQ(e.getPanelInFront(), &panel);
        // The state is taken after the panel has opened, because opening the tuner is itself part
        // of the state. Taken earlier, the tuner case would differ before a key was pressed.
        const auto before = chainState();
        // No focus anywhere in the panel: the keys reach the window, as after a card over it closed.
        for (const auto& k : keys)
            t::pressKey(e, k);
        t::runPostedMessages();
        EXPECT_EQ(chainState(), before);
        EXPECT_TRUE(panel.isVisible());

        t::pressKey(e, t::key(juce::KeyPress::escapeKey));
        t::runPostedMessages();
        EXPECT_FALSE(panel.isVisible());
        // The MIDI setup hands back to the settings, which the next Escape closes.
        if (e.getPanelInFront() == &config)
            t::pressKey(e, t::key(juce::KeyPress::escapeKey));
        EXPECT_EQ(e.getPanelInFront(), nullptr);
        EXPECT_FALSE(processor.tunerActive.load());
    }

    // The zoom keys scale the panel with the window; the tuner key opens the tuner in front and
    // closes it.
    openSettings();
    t::pressKey(e, t::key('=', command, '='));
    // The zoom was 1.0 until here, as none of the keys sent before was a zoom key. One press goes
    // to the next step, 1.25, which is index 1 in the settings' control.
    EXPECT_DOUBLE_EQ(e.getZoom(), 1.25);
    EXPECT_EQ(config.getContent().uiScaleControl.getSelectedIndex(), 1);
    t::pressKey(e, t::typed('t'));
    // The tuner opens above the settings without closing them, so the two are stacked. The same
    // key closes the tuner and the settings are in front again, still open.
    EXPECT_EQ(e.getPanelInFront(), &e.getTunerPanel());
    t::pressKey(e, t::typed('t'));
    EXPECT_EQ(e.getPanelInFront(), &config);
    t::pressKey(e, t::key(juce::KeyPress::escapeKey));

    // With every panel closed the keys work again.
    EXPECT_TRUE(t::pressKey(e, t::typed('2')));
    // The number keys count slots from 1, so "2" selects index 1. It also proves that the keys
    // were held back by the panels and not lost for good.
    EXPECT_EQ(processor.selectedSlot, 1);
}

TEST_F(EditorWindow, TheSettingsButtonShowsThroughTheBackdropAndClosesTheSettings)
{
    // A ready engine, so that no loading veil covers the window.
    processor.prepareToPlay(48000.0, 256);
    // The engine becomes ready in the background, and the messages have to be run for up to 10 s
    // while waiting. Going on without it would leave the loading overlay on top, and it would take
    // the clicks.
    ASSERT_TRUE(t::pumpUntil([&] { return processor.engineReady.load(); }, 10000));
    auto& e = open();
    e.setVisible(true); // a window routes clicks only through what shows
    t::tick(e);
    // The overlay has a timer of its own, separate from the window's. The window is ticked first
    // so that it can tell the overlay that loading is over, and the overlay then gets 30 ticks to
    // disappear.
    t::tick(e.getLoadingOverlay(), 30);
    ASSERT_FALSE(e.getLoadingOverlay().isVisible());
    auto& config = e.getConfigPanel();
    auto& button = e.getSettingsButton();
    // The centre is (1046, 25) in design units. The points checked below are close to it on
    // purpose: (1020, 25) is 11 left of the button's edge at 1031 and (1046, 50) is 5 below its
    // bottom at 45, so the opening in the backdrop can be no larger than about the button. Each is
    // multiplied by the zoom to get window pixels.
    const auto gear = button.getBounds().getCentre().toFloat();
    for (const double zoom : {1.0, 2.0})
    {
        SCOPED_TRACE(zoom);
        e.setZoom(false, zoom);
        button.triggerClick();
        t::runPostedMessages();
        ASSERT_TRUE(config.isVisible());

        // The backdrop keeps its clicks, also right beside the gear; they do not close the panel.
        for (const auto where : {juce::Point<float>(20.0f, 300.0f), juce::Point<float>(1020.0f, 25.0f),
                                 juce::Point<float>(1046.0f, 50.0f)})
        {
            EXPECT_EQ(t::componentAt(e, where * (float) zoom), &config) << where.toString();
            t::clickAt(e, where * (float) zoom);
            EXPECT_TRUE(config.isVisible());
        }

        // A click on the gear reaches the button under the backdrop, which closes the panel.
        auto* under = t::componentAt(e, gear * (float) zoom);
        // The component found may be a part inside the button and not the button itself, so both
        // are accepted. What matters is that the settings panel lets the position through.
        ASSERT_TRUE(under == &button || button.isParentOf(under));
        button.triggerClick();
        t::runPostedMessages();
        EXPECT_FALSE(config.isVisible());
    }
}

TEST_F(EditorWindow, SettingsStayInFrontOfTheSelectedSlotThroughEveryZoomAndView)
{
    processor.prepareToPlay(48000.0, 256);
    ASSERT_TRUE(t::pumpUntil([&] { return processor.engineReady.load(); }, 10000));
    auto& e = open();
    e.setVisible(true);
    t::tick(e);
    t::tick(e.getLoadingOverlay(), 30);
    auto& config = e.getConfigPanel();
    auto& detail = e.getDetailPanel();
    const auto command = juce::ModifierKeys(juce::ModifierKeys::commandModifier);

    struct Case
    {
        const char* how;
        std::function<void()> zoom;
    };
    const Case zooms[] = {
        {"UI Scale 150%", [&] { config.onUiScaleChanged(2); }},
        {"zoom out key", [&] { t::pressKey(e, t::key('-', command, '-')); }},
        {"menu 200%", [&] { e.handleZoomMenuResult(4); }},
    };
    for (const int view : {(int) Editor::Flow, (int) Editor::Rack, (int) Editor::Live})
        for (const auto& c : zooms)
        {
            SCOPED_TRACE(juce::String(c.how) + " in view " + juce::String(view));
            config.setVisible(false);
            e.setViewMode(view, false);
            // Each round starts at 1.25 with the settings closed, so each of the three actions
            // really changes the zoom: to 1.5, down to 1.0 and up to 2.0. Starting from the zoom
            // of the round before could make one of them do nothing.
            e.setZoom(false, 1.25);
            e.selectSlot(0);
            if (view == Editor::Rack)
            {
                e.openModuleSelector(0); // the rack shows the slot's detail only for a gear choice
                // Passing true moves the panel to the end of its slide. In mid-slide it would
                // overlap the settings card in a different place, or not at all.
                juce::Desktop::getInstance().getAnimator().cancelAnimation(&detail, true); // slid in
            }
            t::runPostedMessages();
            ASSERT_TRUE(detail.isVisible());
            // The settings open after the slot's panel, so they start out in front. The zoom
            // change that follows lays the window out again and must not bring the slot's panel
            // forward.
            e.getSettingsButton().triggerClick();
            t::runPostedMessages();
            ASSERT_TRUE(config.isVisible());

            c.zoom();
            t::runPostedMessages();
            EXPECT_TRUE(halvek::isInFrontOf(&config, &detail)) << "the slot's panel came over the settings";
            // Whatever lies under the card in the slot's panel, a press or a drag there reaches the
            // settings, never the slot's controls.
            const auto area = detail.getBoundsInParent().getIntersection(config.getCardBounds());
            // The overlap of the two panels is where a wrong order would matter. An empty one
            // would make the point checks below meaningless, so the test stops here in that case.
            ASSERT_FALSE(area.isEmpty());
            for (const auto p :
                 {area.getCentre(), area.getTopLeft().translated(8, 8), area.getBottomRight().translated(-8, -8)})
            {
                // The points are in design units and are scaled by the window's current zoom,
                // which has to be read after the change, not before. The two corners are moved in
                // by 8 so that they lie clearly inside the overlap.
                auto* under = t::componentAt(e, (p.toFloat() * (float) e.getZoom()));
                EXPECT_TRUE(under == &config || config.isParentOf(under)) << p.toString();
            }
            // The rack's selector was opened just for this round. It is closed again so that the
            // next round does not begin with a choice of gear still under way.
            if (view == Editor::Rack)
                detail.closeModuleSelector();
        }
}

TEST_F(EditorWindow, PresetBarChoicesGoToTheProcessor)
{
    auto& e = open();
    auto& presets = processor.presetManager;
    const auto songs = presets.getSongIds(presets.currentBankId());
    // Choosing the second song proves something only if there is one, and it must differ from the
    // song loaded at the start.
    ASSERT_GE(songs.size(), 2);
    e.getPresetBar().onSongChosen(songs[1]);
    // The switch does not happen within the callback, so the messages are run until the preset
    // manager reports the new song, for 10 s at most.
    EXPECT_TRUE(t::pumpUntil([&] { return presets.currentSongId() == songs[1]; }, 10000));
    EXPECT_EQ(presets.currentPresetId(), presets.getPresetIds(presets.currentBankId(), songs[1])[0])
        << "the song starts at its first preset";
    // Waits for the gear of the new preset to finish loading, so that the window and the processor
    // are not torn down in the middle of it.
    t::pumpUntil([&] { return processor.loader.isIdle(); }, 10000);
}
