#include "ui/panels/ConfigPanel.h"

#include "PanelTestSupport.h"
#include "gearpack/ZolxModuleRegistry.h"
#include "storage/AppSettings.h"
#include "storage/Folders.h"
#include "storage/KeyBindings.h"
#include "support/GearPackages.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using halvek::ConfigPanel;
namespace t = sorvane::test;

namespace
{
struct Settings : ::testing::Test
{
    // The panel goes into the window first, so cards it raises can be found there and keys it
    // leaves alone can reach the window's shortcuts. The scan callback is left unset; the tests
    // that scan set their own.
    Settings()
    {
        t::placeInWindow(window, panel);
        panel.onLoadModeChanged = [this](int v) { calls.add("load " + juce::String(v)); };
        panel.onUiScaleChanged = [this](int v) { calls.add("scale " + juce::String(v)); };
        panel.onShowAbout = [this] { calls.add("about"); };
        panel.onCustomizeSkin = [this] { calls.add("skin"); };
        panel.onMidiSetup = [this] { calls.add("midi"); };
    }
    // The body runs before the members are destroyed, so messages still queued are delivered while
    // the panel and the window exist.
    ~Settings() override { t::runPostedMessages(); }

    ConfigPanel::CardContent& content() { return panel.getContent(); }
    // Row numbers and KeyBindings indices are the same, so keyButton(tuner) belongs to
    // keys.getBinding(tuner). The row is not range checked here.
    juce::TextButton& keyButton(int row) { return content().shortcutButtons[(size_t) row]; }
    void clickSegment(halvek::SegmentedControl& c, int segment)
    {
        // Segments share the width equally and the half aims at the middle of one: with four
        // options in a width of 180, segment 2 is clicked at 45 * 2.5 = 112.5.
        const float w = (float) c.getWidth() / (float) c.getOptions().size();
        t::click(c, {w * ((float) segment + 0.5f), (float) c.getHeight() * 0.5f});
    }

    // Declaration order matters: the store needs the folder, the keys need the store, and the
    // panel needs the keys and the launcher. Destruction runs the other way, so the panel goes
    // before the window it sits in and the objects it was given.
    juce::File folder = t::makeScratchFolder("config-panel");
    AppSettings store{folder};
    KeyBindings keys{store};
    t::RecordingLauncher launcher;
    t::EditorStandIn window;
    ConfigPanel panel{keys, launcher};
    juce::StringArray calls;
};
} // namespace

TEST_F(Settings, LoadModeAndScaleShowTheEditorsValuesAndReportPicks)
{
    // Segments are not in mode order: modes 0 to 2 sit one place to the right of their number and
    // mode 3 comes first. Values out of range, such as 7 and -1, also show segment 0.
    const struct
    {
        int loadMode, segment;
    } shown[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {7, 0}, {-1, 0}};
    for (const auto& c : shown)
    {
        panel.setLoadMode(c.loadMode);
        EXPECT_EQ(content().loadModeControl.getSelectedIndex(), c.segment) << c.loadMode;
    }
    for (int i = 0; i < 4; ++i)
    {
        panel.setUiScaleIndex(i);
        EXPECT_EQ(content().uiScaleControl.getSelectedIndex(), i);
    }
    // Setting a value from outside must not report it back as a pick.
    EXPECT_TRUE(calls.isEmpty());

    panel.setLoadMode(1); // "Song"
    panel.setUiScaleIndex(3);
    // Starting from segment 2, each click lands on a segment not yet selected. The reported number
    // is the mode, not the segment: segments 0, 1, 3, 2 give modes 3, 0, 2, 1.
    for (int segment : {0, 1, 3, 2})
        clickSegment(content().loadModeControl, segment);
    for (int segment : {0, 2, 1})
        clickSegment(content().uiScaleControl, segment);
    EXPECT_EQ(calls, juce::StringArray({"load 3", "load 0", "load 2", "load 1", "scale 0", "scale 2", "scale 1"}));
}

TEST_F(Settings, KeyCaptureStoresTheNextKeyAndEscapeOnlyCancels)
{
    const juce::KeyPress shiftT('T', juce::ModifierKeys::shiftModifier, 'T');
    const int tuner = KeyBindings::ToggleTuner;
    // Kept to compare with the button after the reset at the end of the test.
    const auto before = keyButton(tuner).getButtonText();
    EXPECT_EQ(before, keys.getBinding(tuner).getTextDescription());

    // Capturing on one row, then another: the capture moves and the first row shows its key again.
    t::clickButton(keyButton(0));
    EXPECT_EQ(keyButton(0).getButtonText(), "Press a key... (Esc)");
    t::clickButton(keyButton(tuner));
    // keyCaptureIndex holds the row waiting for a key, or -1 when none is, so two rows can never
    // capture at once.
    EXPECT_EQ(content().keyCaptureIndex, tuner);
    EXPECT_EQ(keyButton(0).getButtonText(), keys.getBinding(0).getTextDescription());
    EXPECT_EQ(keyButton(tuner).getButtonText(), "Press a key... (Esc)");

    EXPECT_TRUE(t::pressKey(content(), shiftT));
    EXPECT_EQ(keys.getBinding(tuner), shiftT);
    EXPECT_EQ(content().keyCaptureIndex, -1);
    EXPECT_EQ(keyButton(tuner).getButtonText(), shiftT.getTextDescription());

    // Escape while capturing cancels the capture only: the binding stays and the panel stays open.
    panel.setVisible(true);
    t::clickButton(keyButton(tuner));
    EXPECT_TRUE(t::pressKey(content(), t::key(juce::KeyPress::escapeKey)));
    EXPECT_EQ(keys.getBinding(tuner), shiftT);
    EXPECT_TRUE(panel.isVisible());
    // Escape with a modifier is a key like any other.
    const auto shiftEscape = t::key(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier);
    // Only Escape without modifiers cancels, so the whole key press has to be compared and not
    // just its key code.
    t::clickButton(keyButton(tuner));
    EXPECT_TRUE(t::pressKey(content(), shiftEscape));
    EXPECT_EQ(keys.getBinding(tuner), shiftEscape);

    // Without a capture the key goes on to the panel: a plain Escape closes it, others pass.
    EXPECT_FALSE(content().keyPressed(t::key('x')));
    EXPECT_FALSE(panel.keyPressed(t::key('x')));
    // The content leaves the key alone and it travels up to its parent, the panel, which closes
    // and uses it up. That is why the window's shortcuts stay empty below.
    EXPECT_TRUE(t::pressKey(content(), t::key(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(window.shortcuts.isEmpty());

    // The reset also has to refresh the button's text, not just the stored binding.
    t::clickButton(content().resetButton);
    EXPECT_EQ(keys.getBinding(tuner), KeyBindings::defaultKeyFor(tuner));
    EXPECT_EQ(keyButton(tuner).getButtonText(), before);
    // Shortcuts that were saved raise no card; a card means the write failed.
    EXPECT_EQ(t::openCard(window), nullptr);
}

TEST_F(Settings, ShowingThePanelEndsAnOldCapture)
{
    // Hiding the panel in the middle of a capture must not leave a row that swallows the first key
    // pressed after the panel is shown again.
    t::clickButton(keyButton(2));
    panel.setVisible(false);
    panel.setVisible(true);
    EXPECT_EQ(content().keyCaptureIndex, -1);
    EXPECT_NE(keyButton(2).getButtonText(), "Press a key... (Esc)");
}

TEST_F(Settings, ShortcutTheFileRefusedIsReportedWithACard)
{
    // Tests run as root: a file where the settings folder must go is what makes the write fail.
    const auto blocker = folder.getChildFile("blocked");
    ASSERT_TRUE(blocker.replaceWithText("not a folder"));
    // The path runs through a plain file, so the folder for the settings cannot be created and
    // every save through this store fails.
    AppSettings blockedStore(blocker.getChildFile("config"));
    KeyBindings blockedKeys(blockedStore);
    // A second panel with its own keys and store, placed in the fixture's window so that openCard
    // finds its cards there.
    ConfigPanel blockedPanel(blockedKeys, launcher);
    t::placeInWindow(window, blockedPanel);

    auto& row = blockedPanel.getContent().shortcutButtons[1];
    t::clickButton(row);
    t::pressKey(blockedPanel.getContent(), t::typed('q'));
    auto* card = t::openCard(window);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->getKind(), halvek::SorvaneModal::Warning);
    EXPECT_EQ(card->getTitle(), "Shortcut not saved");
    // The failed save must not have replaced the user's file with a folder.
    EXPECT_TRUE(blocker.existsAsFile());
    // The first card has to be gone before the reset, or openCard could return it instead of the
    // new one. The reset has a title of its own, in the plural.
    t::pressKey(*card, t::key(juce::KeyPress::escapeKey));
    t::runPostedMessages();

    t::clickButton(blockedPanel.getContent().resetButton);
    card = t::openCard(window);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->getTitle(), "Shortcuts not saved");
}

TEST_F(Settings, ButtonsReachTheirCallbacksAndTheLauncherOnly)
{
    t::clickButton(content().customizeSkinButton);
    t::clickButton(content().midiSetupButton);
    t::clickButton(content().aboutButton);
    EXPECT_EQ(calls, juce::StringArray({"skin", "midi", "about"}));

    // Neither folder exists yet. Swapping the two lookups keeps the test out of the real user
    // folders and lets it see the panel create them.
    const auto presets = folder.getChildFile("presets-root");
    const auto gears = folder.getChildFile("gears-root");
    content().presetsFolder = [presets] { return presets; };
    content().customGearsFolder = [gears] { return gears; };
    t::clickButton(content().openPresetsButton);
    t::clickButton(content().openGearsButton);
    t::clickButton(content().websiteButton);
    ASSERT_EQ(launcher.folders.size(), 2);
    EXPECT_EQ(launcher.folders[0], presets);
    EXPECT_EQ(launcher.folders[1], gears);
    EXPECT_TRUE(presets.isDirectory()); // made first, so the file manager has somewhere to go
    EXPECT_TRUE(gears.isDirectory());
    EXPECT_EQ(launcher.webPages, juce::StringArray(halvek::ExternalLauncher::makerWebPageAddress));

    // A folder that cannot be made is not opened, and the user is told.
    const auto blocker = folder.getChildFile("file-in-the-way");
    ASSERT_TRUE(blocker.replaceWithText("x"));
    content().presetsFolder = [blocker] { return blocker.getChildFile("presets"); };
    t::clickButton(content().openPresetsButton);
    // Still the two from before: the launcher was not asked for the folder that could not be made.
    EXPECT_EQ(launcher.folders.size(), 2);
    auto* card = t::openCard(window);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->getTitle(), "Folder not available");
    // The click is posted, so the messages must run before the next step can find a card of its
    // own.
    card->getConfirmButton().triggerClick();
    t::runPostedMessages();

    // Where no file manager answers, the user is told where the folder is.
    launcher.folderOpens = false;
    // The launcher now reports that it could not open the folder. The folder itself exists, so
    // this is a different failure from the one above and its card has to name the full path.
    content().presetsFolder = [presets] { return presets; };
    t::clickButton(content().openPresetsButton);
    card = t::openCard(window);
    ASSERT_NE(card, nullptr) << "nothing visible happened";
    EXPECT_TRUE(card->getMessage().contains(presets.getFullPathName())) << card->getMessage();
    card->getConfirmButton().triggerClick();
    t::runPostedMessages();

    // Unset callbacks make their buttons do nothing.
    ConfigPanel bare(keys, launcher);
    t::placeInWindow(window, bare);
    for (auto* b :
         {&bare.getContent().customizeSkinButton, &bare.getContent().midiSetupButton, &bare.getContent().aboutButton})
        t::clickButton(*b);
    // The three entries are those from the start of the test; the panel without callbacks added
    // none.
    EXPECT_EQ(calls.size(), 3);
}

TEST_F(Settings, ScanReportsTheCountInOneCard)
{
    // Only a count of 1 takes the singular. With no callback set, the button still answers and
    // reports 0.
    const struct
    {
        bool set;
        int found;
        const char* message;
    } cases[] = {{true, 1, "Observed 1 custom gear."},
                 {true, 0, "Observed 0 custom gears."},
                 {true, 4, "Observed 4 custom gears."},
                 {false, 0, "Observed 0 custom gears."}};
    for (const auto& c : cases)
    {
        // Cleared first, so the last case really runs without a callback instead of with the one
        // from the case before.
        panel.onScanCustomGears = nullptr;
        if (c.set)
            panel.onScanCustomGears = [n = c.found] { return n; };
        t::clickButton(content().scanGearsButton);
        auto* card = t::openCard(window);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->getKind(), halvek::SorvaneModal::Info);
        EXPECT_EQ(card->getTitle(), "Scan Complete");
        EXPECT_EQ(card->getMessage(), c.message);
        t::pressKey(*card, t::key(juce::KeyPress::returnKey)); // an info card stays on Return
        EXPECT_FALSE(card->isFinished());
        t::pressKey(*card, t::key(juce::KeyPress::escapeKey));
        t::runPostedMessages();
        EXPECT_EQ(t::openCard(window), nullptr);
    }
}

TEST_F(Settings, UserGearListSizesTheCard)
{
    namespace gear = t::gear;
    auto& registry = halvek::ZolxModuleRegistry::getInstance();
    // The registry is shared by the whole process, so packages left by another test would change
    // the counts and heights below.
    gear::clearInstalledPackages();
    gear::installSystem({"amp.zolx"}); // factory gear is never listed

    panel.setVisible(true);
    EXPECT_TRUE(content().customGears.empty());
    // These heights are the base for the rest of the test: the line for an empty list takes 22 of
    // the 1136.
    EXPECT_EQ(content().getPreferredHeight(), 1136);
    EXPECT_EQ(content().customGearListArea.getHeight(), 22);
    EXPECT_EQ(panel.getCardBounds(), juce::Rectangle<int>(313, 20, 440, 560)); // 1066 x 600: the card scrolls

    // A package whose manifest has no name is listed by its folder's name.
    const auto nameless = halvek::folders::customGearsFolder().getChildFile("Zed Rig.zolx");
    ASSERT_TRUE(gear::package("booster.zolx").copyDirectoryTo(nameless));
    auto manifest = juce::JSON::parse(nameless.getChildFile("manifest.json"));
    // getDynamicObject gives the object inside the parsed tree, so the change is in `manifest`
    // when it is written back. The package also gets its own id, as the booster.zolx it was copied
    // from is installed later on.
    manifest["module"].getDynamicObject()->setProperty("name", "");
    manifest["module"].getDynamicObject()->setProperty("id", "test.zed");
    ASSERT_TRUE(nameless.getChildFile("manifest.json").replaceWithText(juce::JSON::toString(manifest)));
    gear::installUser({"rinsk.zolx", "lumbrel.zolx"});

    // Wired to the registry's real scan. After the callback has run, the panel must read the gear
    // list again and resize its content without being reopened.
    panel.onScanCustomGears = [&registry] { return registry.rescanUserGear(); };
    t::click(content().scanGearsButton, {5, 5});
    ASSERT_EQ(content().customGears.size(), 3u);
    // The order is by name, not by installation: Rinsk is installed ahead of Lumbrel, and the
    // package without a name went in first but comes last.
    EXPECT_EQ(content().customGears[0].name, "Lumbrel");
    EXPECT_EQ(content().customGears[1].name, "Rinsk");
    EXPECT_EQ(content().customGears[2].name, "Zed Rig");
    // Three rows of 24 make 72, which is 50 more than the line for an empty list: 1136 + 50 =
    // 1186.
    EXPECT_EQ(content().getPreferredHeight(), 1186);
    EXPECT_EQ(content().getHeight(), 1186);
    EXPECT_EQ(content().customGearListArea.getHeight(), 72);

    gear::installUser({"booster.zolx", "othercomp.zolx", "koskar.zolx", "nerrow.zolx", "multirate.zolx"});
    registry.rescanUserGear();
    panel.setVisible(false);
    panel.setVisible(true); // showing the panel reads the list again
    // All eight are held although only six get a row. Six rows and the closing line, 24 each, make
    // 168, so the height is 1136 - 22 + 168 = 1282.
    EXPECT_EQ(content().customGears.size(), 8u);
    EXPECT_EQ(content().getPreferredHeight(), 1282); // six rows and the "+ 2 more" line
    EXPECT_EQ(content().customGearListArea.getHeight(), 168);
    gear::clearInstalledPackages();
}

TEST_F(Settings, CardFollowsThePanelsSize)
{
    // The card is 440 wide at most and keeps 20 free on each side. Its height is the smaller of
    // the panel's height less 40 and the content's 1136, and it is centred: (1400 - 1136) / 2 =
    // 132. The content is 12 narrower than the card, which leaves room for the scroll bar.
    const struct
    {
        int w, h;
        juce::Rectangle<int> card;
        int contentWidth;
    } cases[] = {
        {1066, 600, {313, 20, 440, 560}, 428},
        {400, 600, {20, 20, 360, 560}, 348},      // narrower than 480: 40 narrower than the panel
        {1066, 1400, {313, 132, 440, 1136}, 428}, // taller than the content: no scrolling needed
    };
    for (const auto& c : cases)
    {
        panel.setSize(c.w, c.h);
        EXPECT_EQ(panel.getCardBounds(), c.card) << c.w << "x" << c.h;
        EXPECT_EQ(panel.getViewport().getBounds(), c.card);
        EXPECT_EQ(content().getWidth(), c.contentWidth);
        // On the card's title row, 28 in from the card's right edge.
        EXPECT_EQ(panel.getCloseButton().getParentComponent(), &content());
        // Relative to the content, since the button is its child: 28 of margin and 28 of button
        // give 440 - 56 = 384 in the widest card.
        EXPECT_EQ(panel.getCloseButton().getBounds(), juce::Rectangle<int>(c.card.getWidth() - 56, 24, 28, 28));
    }
}

TEST_F(Settings, TheCardsCloseButtonAndScrollBarStayWithTheCard)
{
    panel.setSize(1066, 600);
    const auto card = panel.getCardBounds();
    // Without something to scroll, the checks below would prove nothing.
    ASSERT_LT(card.getHeight(), content().getPreferredHeight()) << "the card does not scroll";
    auto& close = panel.getCloseButton();
    // Both areas are worked out anew at each call, because scrolling moves the content and its
    // children within the panel.
    const auto closeInPanel = [&] { return panel.getLocalArea(&close, close.getLocalBounds()); };
    const auto title = [&] { return panel.getLocalArea(&content().titleLabel, content().titleLabel.getLocalBounds()); };

    // The close button scrolls with the title it sits beside, never over the content scrolled under it.
    for (const int scrolled : {0, 40, 200})
    {
        panel.getViewport().setViewPosition(0, scrolled);
        EXPECT_EQ(closeInPanel().getY(), title().getY()) << scrolled;
        // Shows that the view really moved and was not held back at an end; the content can scroll
        // by 1136 - 560 = 576 here.
        EXPECT_EQ(panel.getViewport().getViewPositionY(), scrolled);
    }
    panel.getViewport().setViewPosition(0, 0);

    // The scroll bar runs inside the card: the card is drawn behind it, down the card's right margin.
    auto* bar =
        panel.getViewport().getVerticalScrollBar().isVisible() ? &panel.getViewport().getVerticalScrollBar() : nullptr;
    ASSERT_NE(bar, nullptr);
    const auto barArea = panel.getLocalArea(bar, bar->getLocalBounds());
    EXPECT_TRUE(card.contains(barArea)) << barArea.toString() << " in " << card.toString();
    // The bar has to stay in the 12 between the content's right edge and the card's, so it covers
    // no control.
    EXPECT_GE(barArea.getX(), panel.getLocalArea(&content(), content().getLocalBounds()).getRight());
    const auto picture = t::snapshot(panel);
    for (const auto y : {card.getCentreY(), card.getBottom() - 30})
    {
        // The thumb may lie there; the track must not show the dimmed, colourless backdrop.
        const auto pixel = picture.getPixelAt(barArea.getCentreX(), y);
        EXPECT_GE(pixel.getBlue(), 0x20) << pixel.toDisplayString(true) << " at y " << y;
    }
}

TEST_F(Settings, ContentLayoutFollowsTheSections)
{
    auto& c = content();
    // Content area: 28 in from the sides, 24 from the top; W = 428 - 56 - 24 = 348.
    EXPECT_EQ(c.titleLabel.getBounds(), juce::Rectangle<int>(28, 24, 372, 28));
    EXPECT_EQ(c.sectionHeaders[0].getBounds(), juce::Rectangle<int>(28, 64, 372, 16));
    EXPECT_EQ(c.loadModeLabel.getBounds(), juce::Rectangle<int>(40, 98, 140, 28));
    EXPECT_EQ(c.helpDot->getBounds(), juce::Rectangle<int>(182, 104, 16, 16));
    // Controls on the right end at 40 + 348 = 388: 208 + 180 here, and 248 + 140 for the shortcut
    // buttons.
    EXPECT_EQ(c.loadModeControl.getBounds(), juce::Rectangle<int>(208, 98, 180, 28));
    EXPECT_EQ(c.uiScaleControl.getBounds(), juce::Rectangle<int>(208, 134, 180, 28));
    EXPECT_EQ(c.sectionHeaders[1].getBounds().getY(), 86 + 88 + 18);
    EXPECT_EQ(c.shortcutLabels[0].getBounds(), juce::Rectangle<int>(40, 226, 180, 28));
    EXPECT_EQ(c.shortcutButtons[6].getBounds(), juce::Rectangle<int>(248, 226 + 6 * 36, 140, 28));
    // Seven shortcut rows of 36 take 252, which puts the reset button at 478.
    EXPECT_EQ(c.resetButton.getBounds(), juce::Rectangle<int>(40, 226 + 252, 348, 32));
    // Tied to the last button rather than to a number, because the height above it depends on how
    // many gears are listed.
    EXPECT_EQ(c.aboutButton.getBounds().getBottom() + 12 + 24, c.getPreferredHeight());

    // Every fixed text of the panel has its glyphs, and the close cross is drawn, not typed.
    juce::StringArray texts{c.titleLabel.getText(),
                            c.loadModeLabel.getText(),
                            c.uiScaleLabel.getText(),
                            "(no custom gears installed)",
                            "+ 2 more (open the folder to view all)",
                            "Press a key... (Esc)",
                            "(unset)",
                            ConfigPanel::HelpPopover::titleText,
                            ConfigPanel::HelpPopover::bodyText(),
                            "Scan Complete",
                            "Observed 2 custom gears."};
    // The remaining texts are read from the controls themselves, so a changed wording is checked
    // without touching this list.
    for (const auto& h : c.sectionHeaders)
        texts.add(h.getText());
    for (auto* b : {&c.resetButton, &c.customizeSkinButton, &c.midiSetupButton, &c.openGearsButton, &c.scanGearsButton,
                    &c.openPresetsButton, &c.aboutButton, &c.websiteButton})
        texts.add(b->getButtonText());
    for (const auto& l : c.shortcutLabels)
        texts.add(l.getText());
    for (const auto& o : c.loadModeControl.getOptions())
        texts.add(o);
    for (const auto& o : c.uiScaleControl.getOptions())
        texts.add(o);
    for (const auto& text : texts)
        EXPECT_EQ(t::missingGlyphs(text), "") << text;
    // The button's text has a character the font lacks, so typing it would need a fallback font.
    // The next check looks for the drawn cross in the middle 12 x 12 of the 28 x 28 button.
    EXPECT_NE(t::missingGlyphs(panel.getCloseButton().getButtonText()), "");
    EXPECT_TRUE(
        t::anyPixelDiffers(t::snapshot(panel.getCloseButton()), {8, 8, 12, 12}, juce::Colours::transparentBlack, 40));
}

TEST_F(Settings, HelpPopoverHoverPinAndDismissal)
{
    panel.setVisible(true);
    auto& dot = *content().helpDot;
    t::mouseEnter(dot, {8, 8});
    auto* popover = panel.getHelpPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->getWidth(), 330);
    // Right of the dot, 6 above its top.
    const auto dotInPanel = panel.getLocalArea(&content(), dot.getBounds());
    // With the view at the top, the dot lies at 313 + 182 = 495 and 20 + 104 = 124 in the panel
    // and is 16 wide, so the popover opens at 521, 118.
    EXPECT_EQ(popover->getPosition(), juce::Point<int>(dotInPanel.getRight() + 10, dotInPanel.getY() - 6));
    // An x of 30 is well past the dot's width of 16. Without a pin, leaving the dot hides the
    // popover.
    t::mouseExit(dot, {30, 8});
    EXPECT_FALSE(popover->isVisible());

    t::click(dot, {8, 8}); // pins
    EXPECT_TRUE(panel.isHelpPinned());
    t::mouseExit(dot, {30, 8});
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(t::pressKey(panel, t::key(juce::KeyPress::escapeKey))); // Escape takes the popover first
    EXPECT_FALSE(popover->isVisible());
    EXPECT_TRUE(panel.isVisible());

    t::click(dot, {8, 8});
    t::click(dot, {8, 8}); // a second click unpins and hides
    EXPECT_FALSE(popover->isVisible());

    t::click(dot, {8, 8});
    // This point is outside the card, where a click would normally close the panel; an open
    // popover takes that click first, as it does with Escape.
    t::clickAt(window, {10, 10}); // the backdrop closes only the popover
    EXPECT_FALSE(popover->isVisible());
    EXPECT_FALSE(panel.isHelpPinned());
    EXPECT_TRUE(panel.isVisible());

    t::click(dot, {8, 8});
    // The popover is placed from the dot's position when it opens, so it would no longer point at
    // the dot once the card has scrolled.
    panel.getViewport().setViewPosition(0, 200); // scrolling the card
    EXPECT_FALSE(popover->isVisible());
}
