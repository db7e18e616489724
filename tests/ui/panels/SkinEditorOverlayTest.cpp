#include "ui/panels/SkinEditorOverlay.h"

#include "PanelTestSupport.h"
#include "storage/AppSettings.h"
#include "storage/SkinManager.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"
#include "ui/chain/CategoryStyle.h"

#include <gtest/gtest.h>

using halvek::SkinEditorOverlay;
using halvek::SkinManager;
using halvek::SorvaneModal;
namespace t = sorvane::test;

namespace
{
// The tests share no state: GoogleTest builds a new fixture for each one, so skins, counters and
// open cards start afresh.
struct SkinEditor : ::testing::Test
{
    SkinEditor()
    {
        t::placeInWindow(window, overlay);
        // Closing is only counted. The overlay stays in the window and keeps working, which lets
        // one test press Done or Cancel several times.
        overlay.onClose = [this] { ++closes; };
        // Replaces the file dialog and answers within the same call, so the result of an import
        // can be checked right after the click. An empty chosenFile plays the part of a dialog
        // closed without a choice.
        overlay.chooseImageFile = [this](std::function<void(const juce::File&)> use)
        {
            ++chooserOpened;
            use(chosenFile);
        };
        overlay.reloadSkins();
    }
    // The destructor body runs while the members still exist, so messages left in the queue are
    // delivered before the overlay, window and manager they may refer to are destroyed.
    ~SkinEditor() override { t::runPostedMessages(); }

    // A generated PNG, standing in for the file the user picks.
    juce::File writePng(const juce::String& name, int w, int h)
    {
        // Kept apart from both skins folders, so that the source picture is never mistaken for a
        // skin or for an imported copy.
        const auto folder = root.getChildFile("pictures");
        folder.createDirectory();
        const auto file = t::writeSolidPicture(folder.getChildFile(name), juce::Colours::orange, w, h);
        EXPECT_TRUE(juce::ImageFileFormat::loadFrom(file).isValid());
        return file;
    }

    // Puts a skin on disk without going through the manager, which is how factory skins get into
    // these tests. The overlay shows it only after reloadSkins. The ASSERT macros need a void
    // function and leave just this helper when they fail; the calling test carries on.
    static void writeSkin(const juce::File& parent, const juce::String& name, const juce::String& json = "{}")
    {
        ASSERT_TRUE(parent.getChildFile(name).createDirectory().wasOk());
        ASSERT_TRUE(parent.getChildFile(name).getChildFile("skin.json").replaceWithText(json));
    }

    // Types `text` into the input card now open and submits it.
    void answerInput(const juce::String& text)
    {
        auto* card = t::openCard(window);
        ASSERT_NE(card, nullptr);
        ASSERT_EQ(card->getKind(), SorvaneModal::Input);
        card->getInputEditor().setText(text);
        t::pressKey(*card, t::key(juce::KeyPress::returnKey));
        t::runPostedMessages();
    }

    // Returns an empty string when no card is open, so comparing with "" is how the tests state
    // that nothing was reported.
    juce::String cardTitle()
    {
        auto* card = t::openCard(window);
        return card != nullptr ? card->getTitle() : juce::String();
    }

    // Does nothing to the window when no card is open, but still runs the posted messages.
    void dismissCard()
    {
        if (auto* card = t::openCard(window))
            t::pressKey(*card, t::key(juce::KeyPress::escapeKey));
        t::runPostedMessages();
    }

    // Reads the file again on each call, so it shows what was really saved and not the values the
    // manager holds in memory.
    juce::var skinJson(const juce::String& name) const
    {
        return juce::JSON::parse(userSkins.getChildFile(name).getChildFile("skin.json"));
    }

    // The order of these members matters. The paths are derived from root, the manager takes the
    // paths and the store, and the overlay takes the manager. Destruction runs the other way
    // round, so the overlay goes before the window it sits in and before the manager it uses.
    juce::File root = t::makeScratchFolder("skin-editor");
    juce::File userSkins = root.getChildFile("Skins");
    juce::File factorySkins = root.getChildFile("FactorySkins");
    AppSettings store{root.getChildFile("config")};
    SkinManager skins{userSkins, factorySkins, store};
    t::EditorStandIn window;
    SkinEditorOverlay overlay{skins};
    juce::File chosenFile;
    int chooserOpened = 0, closes = 0;
};
} // namespace

TEST_F(SkinEditor, NewSkinsTakeTheManagersNames)
{
    t::clickButton(overlay.newButton);
    EXPECT_EQ(t::openCard(window)->getTitle(), "New Skin");
    answerInput(""); // untouched: the manager's default
    EXPECT_EQ(skins.getActiveSkinName(), "Skin");
    EXPECT_EQ(cardTitle(), "");

    t::clickButton(overlay.newButton);
    answerInput("");
    // "Skin" is taken by the first round, so the default moves on to the next free number.
    EXPECT_EQ(skins.getActiveSkinName(), "Skin 2");
    EXPECT_EQ(overlay.skinSelector.getText(), "Skin 2");
    EXPECT_EQ(store.getCurrentSkinName(), "Skin 2");

    // A typed name the manager had to change is shown as it ended up.
    t::clickButton(overlay.newButton);
    // The blanks are trimmed to "Skin", which is taken, as is "Skin 2", so the result is "Skin 3".
    // That differs from what was typed, and therefore a card tells the user, unlike in the two
    // rounds before.
    answerInput("  Skin ");
    EXPECT_EQ(skins.getActiveSkinName(), "Skin 3");
    auto* card = t::openCard(window);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->getMessage(), "The skin is named \"Skin 3\".");
    dismissCard();

    EXPECT_EQ(overlay.skinSelector.getNumItems(), 4); // Default and three skins
    EXPECT_TRUE(overlay.renameButton.isEnabled());
    EXPECT_TRUE(overlay.deleteButton.isEnabled());
}

// Covers separators, a leading dot, control characters and blank names across all three ways of
// naming a skin. The cases run one after another on the same skin, so a single name wrongly
// accepted would also upset the checks of the cases after it.
TEST_F(SkinEditor, NamesTheManagerRefusesAreShownAndChangeNothing)
{
    ASSERT_EQ(skins.createSkin("Mine"), "Mine");
    overlay.reloadSkins();

    const struct
    {
        juce::Button* button;
        const char* typed;
    } cases[] = {
        {&overlay.newButton, "a/b"},          {&overlay.newButton, ".hidden"},   {&overlay.newButton, "..\\up"},
        {&overlay.newButton, "tab\tname"},    {&overlay.duplicateButton, "x/y"}, {&overlay.duplicateButton, "  "},
        {&overlay.renameButton, "../Escape"}, {&overlay.renameButton, "   "},    {&overlay.renameButton, "bell\x07"},
    };
    // The first card is the input, the second the warning that replaces it. The warning must be
    // dismissed before the next round, because answerInput expects the open card to be an input.
    for (const auto& c : cases)
    {
        t::clickButton(*c.button);
        answerInput(c.typed);
        auto* card = t::openCard(window);
        ASSERT_NE(card, nullptr) << c.typed;
        EXPECT_EQ(card->getKind(), SorvaneModal::Warning) << c.typed;
        EXPECT_EQ(card->getTitle(), "Name not allowed") << c.typed;
        dismissCard();
        EXPECT_EQ(skins.getSkinNames(), juce::StringArray("Mine")) << c.typed;
        EXPECT_EQ(skins.getActiveSkinName(), "Mine") << c.typed;
    }
    EXPECT_EQ(userSkins.findChildFiles(juce::File::findDirectories, false, "*").size(), 1);
    // "../Escape" taken from root/Skins would lead to root/Escape, so that is where a rename that
    // left the folder would show up.
    EXPECT_FALSE(root.getChildFile("Escape").exists()); // nothing reached beside the skins folder
}

TEST_F(SkinEditor, DuplicateAndRenameShowTheFinalName)
{
    ASSERT_EQ(skins.createSkin("Red"), "Red");
    // The skin created last is the active one, so the duplicate below is made from "Blue" and
    // merely asks for the name "Red".
    ASSERT_EQ(skins.createSkin("Blue"), "Blue");
    overlay.reloadSkins();

    t::clickButton(overlay.duplicateButton);
    answerInput("Red"); // taken
    EXPECT_EQ(skins.getActiveSkinName(), "Red 2");
    EXPECT_EQ(t::openCard(window)->getMessage(), "The skin is named \"Red 2\".");
    dismissCard();

    // Renaming to its own name changes nothing.
    t::clickButton(overlay.renameButton);
    // Trimmed, this is the skin's present name. The check for taken names must leave out the skin
    // being renamed, or it would clash with itself and become "Red 2 2".
    answerInput("Red 2 ");
    EXPECT_EQ(skins.getActiveSkinName(), "Red 2");
    EXPECT_EQ(cardTitle(), "");
    EXPECT_FALSE(userSkins.getChildFile("Red 2 2").exists());

    t::clickButton(overlay.renameButton);
    answerInput("Green");
    EXPECT_EQ(skins.getActiveSkinName(), "Green");
    EXPECT_EQ(cardTitle(), ""); // as typed: nothing to tell
    EXPECT_TRUE(userSkins.getChildFile("Green").isDirectory());
    EXPECT_FALSE(userSkins.getChildFile("Red 2").exists());
}

// Duplicate suggests a name no skin has yet, and confirming the untouched field takes that name
// as it stands; Rename's untouched field keeps the skin's own name.
TEST_F(SkinEditor, DuplicateTakesTheFreeNameItSuggests)
{
    writeSkin(factorySkins, "Sample Skin");
    ASSERT_EQ(skins.createSkin("Red"), "Red");
    skins.setActiveSkin("Sample Skin");
    overlay.reloadSkins();

    struct Step
    {
        const char* active;
        const char* suggested;
    };
    // The order counts, since each step leaves its copy behind for the next. The second "Red" step
    // gets "Red copy 2" only because the step before made "Red copy". Duplicating "Red copy" adds
    // the suffix again instead of raising a number.
    const Step steps[] = {
        {"Sample Skin", "Sample Skin copy"}, // from a factory skin: an editable copy
        {"Red", "Red copy"},
        {"Red", "Red copy 2"}, // "Red copy" is taken now
        {"Red copy", "Red copy copy"},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.suggested);
        // A finished duplicate becomes the active skin, so the source has to be chosen again in
        // each round.
        skins.setActiveSkin(s.active);
        overlay.reloadSkins();
        t::clickButton(overlay.duplicateButton);
        auto* card = t::openCard(window);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->getTitle(), "Duplicate Skin");
        // The suggestion is the field's placeholder and not its text, so a field left alone
        // submits an empty string and the overlay has to put the suggested name in its place.
        EXPECT_EQ(card->getInputEditor().getTextToShowWhenEmpty(), s.suggested);
        answerInput(""); // untouched
        EXPECT_EQ(skins.getActiveSkinName(), s.suggested);
        EXPECT_EQ(cardTitle(), "") << "neither refused nor renamed";
        EXPECT_TRUE(userSkins.getChildFile(s.suggested).getChildFile("skin.json").existsAsFile());
    }

    // The active skin is now the last copy. An empty answer means "keep the name" here, whereas
    // for a duplicate it means "take the suggestion".
    t::clickButton(overlay.renameButton);
    answerInput("");
    EXPECT_EQ(skins.getActiveSkinName(), "Red copy copy");
    EXPECT_EQ(cardTitle(), "");
}

TEST_F(SkinEditor, DeleteAsksFirstAndOnlyAYesDeletes)
{
    ASSERT_EQ(skins.createSkin("Doomed"), "Doomed");
    overlay.reloadSkins();

    // Escape, Cancel and a click beside the card keep the skin.
    for (int way = 0; way < 3; ++way)
    {
        t::clickButton(overlay.deleteButton);
        auto* card = t::openCard(window);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->getKind(), SorvaneModal::Confirm);
        EXPECT_TRUE(card->isQuestion());
        EXPECT_EQ(card->getTitle(), "Delete Skin");
        EXPECT_EQ(card->getMessage(), "Delete \"Doomed\"? This removes its folder and images.");
        if (way == 0)
            t::pressKey(*card, t::key(juce::KeyPress::escapeKey));
        else if (way == 1)
            t::clickButton(card->getCancelButton());
        else
            t::clickAt(window, {10.0f, 300.0f});
        // The card is finished as soon as the input arrives. This is checked before the posted
        // messages run, and the pointer is not used after them.
        EXPECT_TRUE(card->isFinished()) << way;
        t::runPostedMessages();
        EXPECT_TRUE(userSkins.getChildFile("Doomed").isDirectory());
    }

    // Return answers the card in front with yes.
    t::clickButton(overlay.deleteButton);
    t::pressKey(*t::openCard(window), t::key(juce::KeyPress::returnKey));
    t::runPostedMessages();
    EXPECT_FALSE(userSkins.getChildFile("Doomed").exists());
    // No other skin is selected in place of the deleted one: the manager has no active skin, and
    // the selector falls back to "Default", which has the id 1.
    EXPECT_EQ(skins.getActiveSkin(), nullptr);
    EXPECT_EQ(overlay.skinSelector.getSelectedId(), 1);
    EXPECT_FALSE(overlay.deleteButton.isEnabled());
}

TEST_F(SkinEditor, PlusButtonCreatesASkinThenImportsTheChosenImage)
{
    // The folder holds no skin.json and so is no skin, yet its name must not be reused, or the new
    // skin would be written into somebody's leftover files. Hence "My Skin 2" below.
    ASSERT_TRUE(userSkins.getChildFile("My Skin").createDirectory().wasOk()); // a leftover takes the name
    chosenFile = writePng("wide.png", 200, 100);
    auto& preview = *overlay.preview;
    EXPECT_FALSE(overlay.resetButton.isVisible());

    t::click(preview, preview.getPlusButtonBounds().getCentre());
    EXPECT_EQ(chooserOpened, 1);
    EXPECT_EQ(skins.getActiveSkinName(), "My Skin 2");
    EXPECT_TRUE(skins.getBackgroundImage().isValid());
    EXPECT_FALSE(preview.getImageBounds().isEmpty());
    EXPECT_TRUE(overlay.resetButton.isVisible());
    // The picture is copied into the skin under a name given by its target, so "wide.png" arrives
    // as "background.png".
    EXPECT_TRUE(userSkins.getChildFile("My Skin 2").getChildFile("background.png").existsAsFile());

    // A chooser closed without a file changes nothing.
    overlay.handleTargetMenuResult(2);
    chosenFile = juce::File();
    t::click(preview, preview.getPlusButtonBounds().getCentre());
    EXPECT_FALSE(skins.getControlsBackgroundImage().isValid());
    EXPECT_EQ(cardTitle(), "");

    // Back to the chain background, since Reset clears the picture of the current target.
    overlay.handleTargetMenuResult(1);
    t::clickButton(overlay.resetButton);
    EXPECT_FALSE(skins.getBackgroundImage().isValid());
    EXPECT_FALSE(overlay.resetButton.isVisible());
}

TEST_F(SkinEditor, PlaceResizeHideAndGlassAreSavedByDone)
{
    ASSERT_EQ(skins.createSkin("Placed"), "Placed");
    overlay.reloadSkins();
    chosenFile = writePng("square.png", 100, 100);
    auto& preview = *overlay.preview;
    t::click(preview, preview.getPlusButtonBounds().getCentre());
    ASSERT_TRUE(skins.getBackgroundImage().isValid());

    const auto area = preview.getPreviewArea();
    auto image = preview.getImageBounds();
    // Far to the right: the centre stops at 1.25 of the area's width.
    t::drag(preview, image.getCentre(), image.getCentre().translated(area.getWidth() * 3.0f, 0.0f));
    EXPECT_FLOAT_EQ(skins.getBackgroundTransform().cx, 1.25f);
    EXPECT_FLOAT_EQ(skins.getBackgroundTransform().cy, 0.5f);
    // The bounds are read again because the image has moved. From 1.25 the centre goes back by
    // 0.75 to 0.5, and down by a tenth of the height from 0.5 to 0.6. The limited value is the
    // starting point; the part of the first drag beyond it is not remembered.
    t::drag(preview, preview.getImageBounds().getCentre(),
            preview.getImageBounds().getCentre().translated(-area.getWidth() * 0.75f, area.getHeight() * 0.1f));
    EXPECT_NEAR(skins.getBackgroundTransform().cx, 0.5f, 0.01f);
    EXPECT_NEAR(skins.getBackgroundTransform().cy, 0.6f, 0.01f);

    // Resizing grows about the centre, whichever corner is held, and stops at 4 and 0.05.
    image = preview.getImageBounds();
    // The corner ends up 21 times as far from the centre as it was, which asks for far more than
    // the upper limit of 4.
    t::drag(preview, image.getBottomRight(),
            image.getBottomRight() + (image.getBottomRight() - image.getCentre()) * 20.0f);
    EXPECT_FLOAT_EQ(skins.getBackgroundTransform().scale, 4.0f);
    image = preview.getImageBounds();
    // Here the opposite corner is pulled onto the centre. The distance becomes zero, and the lower
    // limit of 0.05 keeps the image from vanishing.
    t::drag(preview, image.getTopLeft(), image.getCentre());
    EXPECT_FLOAT_EQ(skins.getBackgroundTransform().scale, 0.05f);
    EXPECT_NEAR(skins.getBackgroundTransform().cx, 0.5f, 0.01f);

    overlay.visibilitySlider.setValue(70.0, juce::sendNotificationSync); // hides the panels' veil
    overlay.glassSlider.setValue(40.0, juce::sendNotificationSync);
    // Both sliders are percentages, but visibility runs against the stored value: 70 % visible
    // gives a panelAlpha of 1 - 0.7 = 0.3, while glass 40 gives 0.4 directly. The manager has
    // these values before Done is pressed.
    EXPECT_FLOAT_EQ(skins.getActiveSkin()->panelAlpha, 0.3f);
    EXPECT_FLOAT_EQ(skins.getActiveSkin()->glassAmount, 0.4f);
    EXPECT_EQ(closes, 0);

    t::clickButton(overlay.doneButton);
    EXPECT_EQ(closes, 1);
    // From here the values come from the file, so they prove that Done wrote them. The tolerances
    // allow for floats stored as decimal text.
    const auto json = skinJson("Placed");
    EXPECT_NEAR((double) json["panelAlpha"], 0.3, 1e-6);
    EXPECT_NEAR((double) json["glassAmount"], 0.4, 1e-6);
    EXPECT_NEAR((double) json["background"]["scale"], 0.05, 1e-6);
    EXPECT_NEAR((double) json["background"]["cy"], 0.6, 0.01);
}

TEST_F(SkinEditor, CancelAndEscapeDropUnsavedEditsButKeepTheSelection)
{
    ASSERT_EQ(skins.createSkin("Keep"), "Keep");
    ASSERT_EQ(skins.createSkin("Other"), "Other");
    overlay.reloadSkins();
    // Index 0 is "Default", so the skins start at index 1. "Other" was created last and is active
    // until this selection changes it.
    overlay.skinSelector.setSelectedId(overlay.skinSelector.getItemId(1) /* "Keep" */, juce::sendNotificationSync);
    EXPECT_EQ(skins.getActiveSkinName(), "Keep");

    overlay.glassSlider.setValue(90.0, juce::sendNotificationSync);
    t::clickButton(overlay.cancelButton);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(skins.getActiveSkinName(), "Keep");
    // The glass amount returns to that of the saved skin, and the slider must follow it, or it
    // would show a value the skin no longer has.
    EXPECT_FLOAT_EQ(skins.getActiveSkin()->glassAmount, 0.0f);
    EXPECT_EQ(overlay.glassSlider.getValue(), 0.0);

    overlay.glassSlider.setValue(50.0, juce::sendNotificationSync);
    // The overlay reports Escape as handled and closes as Cancel does. A key it has no use for,
    // such as "q" below, is reported as not handled.
    EXPECT_TRUE(t::pressKey(overlay, t::key(juce::KeyPress::escapeKey)));
    EXPECT_EQ(closes, 2);
    EXPECT_FLOAT_EQ(skins.getActiveSkin()->glassAmount, 0.0f);
    EXPECT_FALSE(overlay.keyPressed(t::key('q')));

    // "Default" leaves no skin and stores an empty name.
    overlay.skinSelector.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_EQ(skins.getActiveSkin(), nullptr);
    EXPECT_EQ(store.getCurrentSkinName(), "");
    EXPECT_FALSE(overlay.duplicateButton.isEnabled());
    EXPECT_FALSE(overlay.targetButton.isEnabled());
    // Without a skin the slider shows 28, a default of its own and not a value left over from
    // "Keep".
    EXPECT_EQ(overlay.visibilitySlider.getValue(), 28.0);
}

TEST_F(SkinEditor, FactorySkinsAreReadOnly)
{
    writeSkin(factorySkins, "Sample Skin", R"({"panelAlpha": 0.5, "background": {"image": "bg.png"}})");
    const auto bg = writePng("bg.png", 80, 40);
    ASSERT_TRUE(bg.copyFileTo(factorySkins.getChildFile("Sample Skin").getChildFile("bg.png")));
    overlay.reloadSkins();
    // Id 1 is "Default" and ids from 2 on are skins, so with a single skin on disk this picks
    // "Sample Skin".
    overlay.skinSelector.setSelectedId(2, juce::sendNotificationSync);
    ASSERT_TRUE(skins.isActiveSkinFactory());

    EXPECT_FALSE(overlay.renameButton.isEnabled());
    EXPECT_FALSE(overlay.deleteButton.isEnabled());
    EXPECT_FALSE(overlay.visibilitySlider.isEnabled());
    EXPECT_FALSE(overlay.glassSlider.isEnabled());
    EXPECT_FALSE(overlay.resetButton.isVisible());
    EXPECT_TRUE(overlay.duplicateButton.isEnabled());
    EXPECT_EQ(overlay.hintLabel.getText(), SkinEditorOverlay::factoryHint);

    auto& preview = *overlay.preview;
    const auto before = skins.getBackgroundTransform();
    const auto image = preview.getImageBounds();
    // The skin must show a picture, or the drag below would have nothing to grab and would prove
    // nothing.
    ASSERT_FALSE(image.isEmpty());
    t::drag(preview, image.getCentre(), image.getCentre().translated(40.0f, 10.0f));
    // Compared exactly and not within a tolerance, because a drag on a read-only skin must not
    // touch the value at all.
    EXPECT_EQ(skins.getBackgroundTransform().cx, before.cx);

    // The plus button of an empty target explains instead of importing.
    overlay.handleTargetMenuResult(2);
    chosenFile = writePng("c.png", 10, 10);
    t::click(preview, preview.getPlusButtonBounds().getCentre());
    // The refusal comes before the chooser opens, so the user is not asked for a file that could
    // not be used.
    EXPECT_EQ(chooserOpened, 0);
    auto* card = t::openCard(window);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->getTitle(), "Factory skin");
    EXPECT_EQ(card->getMessage(), "\"Sample Skin\" is a built-in sample and cannot be edited.\nUse Duplicate to make "
                                  "an editable copy.");
    dismissCard();

    t::clickButton(overlay.duplicateButton);
    answerInput("Mine");
    EXPECT_EQ(skins.getActiveSkinName(), "Mine");
    // The copy lands among the user's skins, and that makes it editable although its source was
    // not.
    EXPECT_FALSE(skins.isActiveSkinFactory());
    EXPECT_TRUE(overlay.renameButton.isEnabled());
    t::clickButton(overlay.doneButton); // nothing unsaved; closes
    EXPECT_EQ(closes, 1);
}

TEST_F(SkinEditor, FailedWritesLeaveTheOldFilesAndSaySo)
{
    ASSERT_EQ(skins.createSkin("Solid"), "Solid");
    overlay.reloadSkins();
    const auto folder = userSkins.getChildFile("Solid");

    // A gear picture whose folder is a file cannot be imported.
    overlay.setGearTargets({{"builtin.delay", "Delay", 5}});
    // Menu results 1 and 2 are the two backgrounds. Gears follow from 3 in the order given to
    // setGearTargets, so 3 is the first gear.
    overlay.handleTargetMenuResult(3);
    EXPECT_EQ(overlay.getCurrentTarget(), "builtin.delay");
    ASSERT_TRUE(folder.getChildFile("gears").deleteRecursively());
    // With a plain file of that name in place, the folder for gear pictures cannot be created and
    // the import has to fail.
    ASSERT_TRUE(folder.getChildFile("gears").replaceWithText("in the way"));
    chosenFile = writePng("gear.png", 30, 20);
    t::click(*overlay.preview, overlay.preview->getPlusButtonBounds().getCentre());
    auto* card = t::openCard(window);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->getTitle(), "Import failed");
    EXPECT_EQ(card->getMessage(), "Could not import this image:\n" + chosenFile.getFullPathName());
    dismissCard();

    // Done with a skin.json that cannot be replaced: the card tells, the overlay stays open.
    const auto oldJson = folder.getChildFile("skin.json").loadFileAsString();
    overlay.handleTargetMenuResult(1);
    overlay.glassSlider.setValue(60.0, juce::sendNotificationSync);
    ASSERT_TRUE(folder.getChildFile("skin.json").deleteFile());
    // Creating "keep" also creates a folder named skin.json around it. The file inside matters: an
    // empty folder could be removed by a plain delete, a filled one cannot, so the save has
    // nowhere to go.
    ASSERT_TRUE(folder.getChildFile("skin.json").getChildFile("keep").create().wasOk());
    t::clickButton(overlay.doneButton);
    // The overlay must not close after a failed save, or the user would lose the edits without a
    // chance to try again.
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(cardTitle(), "Skin not saved");
    EXPECT_TRUE(folder.getChildFile("skin.json").isDirectory());
    dismissCard();

    // Creating under a skins folder that is a file.
    const auto blockedRoot = root.getChildFile("blocked");
    ASSERT_TRUE(blockedRoot.replaceWithText("x"));
    // A second manager and overlay are needed because the skins path is set on construction. The
    // overlay is declared after its manager and is therefore destroyed first.
    SkinManager blockedSkins(blockedRoot.getChildFile("Skins"), factorySkins, store);
    SkinEditorOverlay blocked(blockedSkins);
    t::placeInWindow(window, blocked);
    t::clickButton(blocked.newButton);
    answerInput("Fresh");
    EXPECT_EQ(cardTitle(), "Skin not created");
    EXPECT_EQ(blockedSkins.getActiveSkin(), nullptr);
    EXPECT_TRUE(oldJson.isNotEmpty());
}

TEST_F(SkinEditor, TargetMenuListsOnlyCategoriesWithGear)
{
    // The last value of each entry is its category, the number categoryDisplayName takes. The two
    // amps are kept apart on purpose, to show that entries are grouped by category and not by
    // their place in the list.
    overlay.setGearTargets(
        {{"builtin.delay", "Delay", 5}, {"amp.one", "Amp One", 1}, {"builtin.eq", "EQ", 8}, {"amp.two", "Amp Two", 1}});
    const auto menu = overlay.buildTargetMenu();
    juce::StringArray top, ampItems;
    // The iterator stays on the top level here, so the entries of a submenu are gathered by a
    // second one.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        auto& item = it.getItem();
        if (item.isSeparator)
            continue;
        top.add(item.text);
        if (item.text == "Gear: Amp")
            for (juce::PopupMenu::MenuItemIterator sub(*item.subMenu); sub.next();)
                ampItems.add(sub.getItem().text + "=" + juce::String(sub.getItem().itemID));
    }
    // Categories appear by number (1, 5, 8), although Delay was given first.
    juce::StringArray expected{"Background: Chain", "Background: Controls", "Gear: Amp", "Gear: Delay"};
    expected.add("Gear: " + halvek::categoryDisplayName(8));
    EXPECT_EQ(top, expected);
    // An id is 3 plus the position in the whole gear list, not in the submenu: Amp One is at
    // position 1 and gets 4, Amp Two at position 3 gets 6. The gap is the EQ at position 2.
    EXPECT_EQ(ampItems, juce::StringArray({"Amp One=4", "Amp Two=6"}));

    overlay.handleTargetMenuResult(6);
    EXPECT_EQ(overlay.getCurrentTarget(), "amp.two");
    EXPECT_EQ(overlay.targetButton.getButtonText(), "Gear: Amp Two");
    // Panel visibility belongs to the backgrounds, so its slider is hidden while a gear is the
    // target.
    EXPECT_FALSE(overlay.visibilitySlider.isVisible());
    // JUCE reports 0 for a menu closed without a choice, and 99 lies beyond the list. Neither may
    // move the target.
    overlay.handleTargetMenuResult(0);
    overlay.handleTargetMenuResult(99);
    EXPECT_EQ(overlay.getCurrentTarget(), "amp.two");
    overlay.handleTargetMenuResult(2);
    EXPECT_EQ(overlay.targetButton.getButtonText(), "Background: Controls");
    EXPECT_TRUE(overlay.visibilitySlider.isVisible());
    // The current gear is no longer on offer, so the target has to fall back to one that always
    // exists, the chain background.
    overlay.setGearTargets({});
    EXPECT_EQ(overlay.getCurrentTarget(), "chain");
}

TEST_F(SkinEditor, LayoutAndPreviewProportions)
{
    EXPECT_EQ(overlay.titleLabel.getBounds(), juce::Rectangle<int>(20, 20, 1026, 34));
    EXPECT_EQ(overlay.skinSelector.getBounds(), juce::Rectangle<int>(20, 62, 220, 30));
    EXPECT_EQ(overlay.deleteButton.getBounds(), juce::Rectangle<int>(250 + 3 * 102, 62, 96, 30));
    EXPECT_EQ(overlay.targetButton.getBounds(), juce::Rectangle<int>(74, 102, 300, 28));
    EXPECT_EQ(overlay.cancelButton.getBounds(), juce::Rectangle<int>(936, 546, 110, 34));
    EXPECT_EQ(overlay.doneButton.getBounds(), juce::Rectangle<int>(818, 546, 110, 34));
    EXPECT_EQ(overlay.glassSlider.getBounds(), juce::Rectangle<int>(120, 508, 280, 28));
    EXPECT_EQ(overlay.visibilitySlider.getBounds(), juce::Rectangle<int>(120, 472, 280, 28));
    EXPECT_EQ(overlay.hintLabel.getBounds(), juce::Rectangle<int>(20, 440, 1026, 24));
    EXPECT_EQ(overlay.preview->getBounds(), juce::Rectangle<int>(20, 142, 1026, 290));

    // The frame keeps the target's proportions inside the canvas less 8 px.
    const struct
    {
        int item;
        float ratio, heightShare;
    } cases[] = {{1, 1.7766666f, 1.0f}, {2, 5.33f, 0.45f}};
    for (const auto& c : cases)
    {
        overlay.handleTargetMenuResult(c.item);
        const auto area = overlay.preview->getPreviewArea();
        EXPECT_NEAR(area.getWidth() / area.getHeight(), c.ratio, 0.01f) << c.item;
        // The 1026 x 290 canvas less 8 px on each side leaves 1010 x 274. For item 1 the height is
        // min(274, 1010 / 1.777 = 568) = 274. For item 2 it is min(274 * 0.45 = 123.3, 1010 / 5.33
        // = 189.5) = 123.3. The height decides in both cases.
        EXPECT_NEAR(area.getHeight(), juce::jmin(274.0f * c.heightShare, 1010.0f / c.ratio), 0.5f) << c.item;
        EXPECT_EQ(area.getCentre(), overlay.preview->getLocalBounds().toFloat().getCentre());
    }

    // The hints are taken from the overlay's own constants, so a reworded hint with a character
    // the font lacks is caught here.
    for (const auto& text : {juce::String(SkinEditorOverlay::editHint), juce::String(SkinEditorOverlay::factoryHint),
                             juce::String("Customize Skin"), juce::String("Background visibility"),
                             juce::String("No image"), juce::String("(no skin)"), juce::String("Import failed"),
                             juce::String("Name for the new skin:"), juce::String("70 %")})
        EXPECT_EQ(t::missingGlyphs(text), "") << text;
}

// "Cancel" drops a picture imported since the last "Done": the picture saved before is shown again,
// for a gear as for the background, even when both files have the same type.
TEST_F(SkinEditor, CancelAfterAnImportBringsTheSavedPictureBack)
{
    ASSERT_EQ(skins.createSkin("Pictures"), "Pictures");
    overlay.setGearTargets({{"builtin.reverb.hall", "Hall", 0}});
    overlay.reloadSkins();
    // The pictures are a single colour, so one pixel is enough to tell which file is being shown.
    const auto picture = [this](const juce::String& name, juce::Colour colour)
    {
        const auto folder = root.getChildFile("pictures");
        folder.createDirectory();
        return t::writeSolidPicture(folder.getChildFile(name), colour, 8, 8);
    };
    const struct
    {
        const char* label;
        int menuItem;
    } cases[] = {{"background", 1}, {"gear", 3}};
    for (const auto& c : cases)
    {
        overlay.handleTargetMenuResult(c.menuItem);
        auto& preview = *overlay.preview;
        chosenFile = picture(juce::String(c.label) + "-red.png", juce::Colours::red);
        t::click(preview, preview.getPlusButtonBounds().getCentre());
        // Done makes red the saved picture, the state Cancel has to return to. The overlay goes on
        // working, since closing is only counted.
        t::clickButton(overlay.doneButton);

        chosenFile = picture(juce::String(c.label) + "-blue.png", juce::Colours::blue);
        // Reset empties the target, so that the plus button can import again. Cancel therefore has
        // to undo both the removal and the import.
        t::clickButton(overlay.resetButton);
        t::click(preview, preview.getPlusButtonBounds().getCentre());
        // Makes sure that blue really replaced red; otherwise the check after Cancel would pass
        // without anything having been restored.
        ASSERT_EQ(skins.getImageForTarget(overlay.getCurrentTarget()).getPixelAt(4, 4), juce::Colours::blue) << c.label;
        t::clickButton(overlay.cancelButton);

        const auto shown = skins.getImageForTarget(overlay.getCurrentTarget());
        ASSERT_TRUE(shown.isValid()) << c.label;
        EXPECT_EQ(shown.getPixelAt(4, 4), juce::Colours::red) << c.label << ": the saved picture is lost";
    }
}
