#include "ui/panels/PresetBar.h"

#include "core/SorvaneAudioProcessor.h"
#include "storage/Folders.h"
#include "storage/PresetSync.h"
#include "support/EditorStandIn.h"
#include "support/GearSlots.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"
#include "ui/panels/PresetDropdownPopup.h"
#include "ui/shell/SorvaneModal.h"
#include "ui/shell/ThemeScope.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using halvek::PresetBar;
using halvek::PresetDropdown;
using halvek::SorvaneModal;
namespace t = sorvane::test;

namespace
{
juce::File presetsRoot()
{
    return halvek::folders::presetsFolder();
}

// One plug-in instance with its bar as the editor wires it, at the editor's place in a stand-in
// window, over the real library of the test's data root.
struct BarInstance
{
    BarInstance()
    {
        processor.setLoadMode((int) SorvaneAudioProcessor::LoadMode::Preset);
        // What the processor's start-up does once the editor opens: the current preset sounds.
        processor.presetManager.loadPreset(processor.presetManager.currentPresetId());
        window.layer.addAndMakeVisible(bar);
        bar.setBounds(0, 0, 706, 50);
        bar.onBankChosen = [this](unsigned id) { processor.onBankChanged(id); };
        bar.onSongChosen = [this](unsigned id) { processor.onSongChanged(id, 0); };
    }

    ~BarInstance()
    {
        while (auto* card = SorvaneModal::openCardIn(&window.layer))
            delete card;
    }

    PresetManager& manager() { return processor.presetManager; }
    SorvaneModal* card() { return SorvaneModal::openCardIn(&window.layer); }

    float value(const juce::String& id) { return processor.apvts.getParameter(id)->getValue(); }
    void set(const juce::String& id, float normalised)
    {
        processor.apvts.getParameter(id)->setValueNotifyingHost(normalised);
    }

    // What the three headers show once the bar's timer has looked at the preset.
    juce::String headers()
    {
        t::tick(bar);
        return bar.bankDropdown.getHeaderText() + " / " + bar.songDropdown.getHeaderText() + " / " +
               bar.presetDropdown.getHeaderText();
    }

    // Opens a drop-down and clicks the row of `name`, as the user does.
    void choose(PresetDropdown& dropdown, const juce::String& name)
    {
        t::click(dropdown, {20.0f, 17.0f});
        auto* popup = dropdown.getPopup();
        ASSERT_NE(popup, nullptr);
        for (int i = 0; i < popup->getNumRows(); ++i)
            if (popup->getRow(i)->name == name)
            {
                t::click(*popup->getRow(i), {20.0f, 14.0f});
                t::runPostedMessages();
                return;
            }
        FAIL() << "no row " << name;
    }

    void answer(bool confirm)
    {
        auto* c = card();
        ASSERT_NE(c, nullptr);
        t::click(confirm ? c->getConfirmButton() : c->getCancelButton(), {5.0f, 5.0f});
        t::runPostedMessages();
    }

    juce::Component themeOwner;
    sorvane::theme::ThemeScope theme{themeOwner};
    SorvaneAudioProcessor processor;
    t::EditorStandIn window;
    PresetBar bar{processor.presetManager};
};

class PresetBarTest : public ::testing::Test
{
protected:
    void SetUp() override { presetsRoot().deleteRecursively(); }
    void TearDown() override
    {
        t::runPostedMessages();
        presetsRoot().setReadOnly(false, true);
        presetsRoot().deleteRecursively();
    }
};

// A knob of slot 0 that every factory preset stores.
const juce::String knob{"slot0_k0"};
} // namespace

TEST_F(PresetBarTest, LayoutAndButtons)
{
    BarInstance a;
    struct Case
    {
        juce::Component* c;
        juce::Rectangle<int> bounds;
    } cases[] = {
        {&a.bar.bankDropdown, {5, 8, 104, 34}}, {&a.bar.songDropdown, {117, 8, 140, 34}},
        {&a.bar.prevButton, {265, 8, 28, 34}},  {&a.bar.presetDropdown, {297, 8, 196, 34}},
        {&a.bar.nextButton, {497, 8, 28, 34}},  {&a.bar.saveButton, {533, 8, 56, 34}},
        {&a.bar.copyButton, {597, 8, 50, 34}},  {&a.bar.pasteButton, {651, 8, 50, 34}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.c->getBounds(), c.bounds) << c.c->getName();

    for (auto* b : {&a.bar.prevButton, &a.bar.nextButton, &a.bar.saveButton, &a.bar.copyButton, &a.bar.pasteButton})
    {
        EXPECT_TRUE((bool) b->getProperties()["pillStyle"]);
        EXPECT_EQ((float) b->getProperties()["fontHeight"], 14.0f);
    }
    EXPECT_EQ(a.bar.prevButton.getButtonText(), "<");
    EXPECT_EQ(a.bar.nextButton.getButtonText(), ">");

    // A narrow bar clips each piece to what is left, never below zero.
    a.bar.setBounds(0, 0, 200, 50);
    for (const auto& c : cases)
        EXPECT_GE(c.c->getWidth(), 0);
    EXPECT_EQ(a.bar.presetDropdown.getWidth(), 0);
}

TEST_F(PresetBarTest, ShowsTheFactoryLibraryAndMarksUnsavedEdits)
{
    BarInstance a;
    EXPECT_EQ(a.headers(), "Factory / Clean Tones / Sparkle Clean");
    EXPECT_EQ(a.bar.songDropdown.getItemNames(),
              juce::StringArray({"Clean Tones", "Crunch & Drive", "High Gain & Lead"}));
    EXPECT_FALSE(a.bar.pasteButton.isEnabled()) << "no clipboard yet";

    const auto saved = a.value(knob);
    a.set(knob, saved > 0.5f ? 0.1f : 0.9f);
    EXPECT_EQ(a.headers(), "Factory / Clean Tones / Sparkle Clean *");
    a.set(knob, saved);
    EXPECT_EQ(a.headers(), "Factory / Clean Tones / Sparkle Clean");
}

TEST_F(PresetBarTest, LeavingAPresetWithUnsavedEditsAsksFirst)
{
    BarInstance a;
    // Without edits: no question, the preset loads at once; the current one does nothing.
    a.choose(a.bar.presetDropdown, "Pristine Edge");
    EXPECT_EQ(a.card(), nullptr);
    EXPECT_EQ(a.manager().currentPresetId(), 2u);
    a.choose(a.bar.presetDropdown, "Pristine Edge");
    EXPECT_EQ(a.card(), nullptr);

    a.set(knob, 0.123f);
    struct Step
    {
        const char* what;
        std::function<void()> act;
    } steps[] = {
        {"another preset", [&] { a.choose(a.bar.presetDropdown, "Crisp Cut"); }},
        {">",
         [&] {
             t::click(a.bar.nextButton, {5.0f, 5.0f});
         }},
        {"<",
         [&] {
             t::click(a.bar.prevButton, {5.0f, 5.0f});
         }},
        {"another song", [&] { a.choose(a.bar.songDropdown, "Crunch & Drive"); }},
        {"paste",
         [&]
         {
             ASSERT_TRUE(a.manager().getPresetFile(1, 1, 1).copyFileTo(presetsRoot().getChildFile(".clipboard.xml")));
             a.bar.pasteButton.setEnabled(true);
             t::click(a.bar.pasteButton, {5.0f, 5.0f});
         }},
    };
    for (const auto& s : steps)
    {
        s.act();
        auto* question = a.card();
        ASSERT_NE(question, nullptr) << s.what;
        EXPECT_EQ(question->getTitle(), "Discard unsaved changes?");
        EXPECT_EQ(question->getMessage(), "Current preset has unsaved edits that will be lost.");
        EXPECT_EQ(question->getConfirmButton().getButtonText(), "Continue");
        a.answer(false);
        EXPECT_EQ(a.manager().currentSongId(), 1u) << s.what;
        EXPECT_EQ(a.manager().currentPresetId(), 2u) << s.what;
        EXPECT_FLOAT_EQ(a.value(knob), 0.123f) << s.what << ": Cancel keeps the edits";
        EXPECT_EQ(a.headers(), "Factory / Clean Tones / Pristine Edge *") << s.what;
    }

    a.choose(a.bar.presetDropdown, "Crisp Cut");
    a.answer(true);
    EXPECT_EQ(a.manager().currentPresetId(), 4u);
    EXPECT_EQ(a.headers(), "Factory / Clean Tones / Crisp Cut");
}

TEST_F(PresetBarTest, StepsWrapWithinTheSong)
{
    BarInstance a;
    struct Case
    {
        juce::TextButton* button;
        unsigned from, to;
    } cases[] = {
        {&a.bar.nextButton, 4, 1}, {&a.bar.nextButton, 1, 2}, {&a.bar.prevButton, 1, 4}, {&a.bar.prevButton, 3, 2}};
    for (const auto& c : cases)
    {
        ASSERT_TRUE(a.manager().loadPreset(c.from));
        t::click(*c.button, {5.0f, 5.0f});
        EXPECT_EQ(a.manager().currentPresetId(), c.to) << c.button->getButtonText() << " from " << c.from;
        EXPECT_EQ(a.bar.presetDropdown.getCurrentId(), c.to) << "the list follows";
    }

    // A song of one preset: neither button does anything.
    a.manager().deletePreset(2), a.manager().deletePreset(3), a.manager().deletePreset(4);
    a.bar.refreshPresets();
    const auto only = a.manager().currentPresetId();
    for (auto* b : {&a.bar.nextButton, &a.bar.prevButton})
    {
        t::click(*b, {5.0f, 5.0f});
        EXPECT_EQ(a.manager().currentPresetId(), only);
        EXPECT_EQ(a.card(), nullptr);
    }
}

TEST_F(PresetBarTest, ChoosingAndAddingBanksAndSongs)
{
    BarInstance a;
    a.choose(a.bar.songDropdown, "High Gain & Lead");
    EXPECT_EQ(a.headers(), "Factory / High Gain & Lead / Ilvenor Rapture");
    EXPECT_EQ(a.bar.presetDropdown.getItemNames()[1], "Modern Metal");

    // A new bank with a typed name is selected, and its first (empty) preset resets the sound.
    a.set(knob, 0.77f);
    a.bar.bankDropdown.onAdd("Gigs");
    a.answer(true);
    EXPECT_EQ(a.bar.bankDropdown.getItemNames(), juce::StringArray({"Factory", "Gigs"}));
    EXPECT_EQ(a.headers(), "Gigs / Song 1 / Preset 1");
    auto* p = a.processor.apvts.getParameter(knob);
    EXPECT_FLOAT_EQ(p->getValue(), p->getDefaultValue());

    // An empty name keeps the manager's.
    a.bar.songDropdown.onAdd("");
    EXPECT_EQ(a.headers(), "Gigs / Song 2 / Preset 1");
    a.bar.presetDropdown.onAdd("Wah Lead");
    EXPECT_EQ(a.headers(), "Gigs / Song 2 / Wah Lead") << "a new empty slot shows its name without the marker";
    EXPECT_EQ(a.bar.presetDropdown.getItemIds().size(), 9);

    // Back to the factory bank: its first song and preset.
    a.choose(a.bar.bankDropdown, "Factory");
    EXPECT_EQ(a.headers(), "Factory / Clean Tones / Sparkle Clean");
}

TEST_F(PresetBarTest, RenamingMovingAndDeletingThroughTheLists)
{
    BarInstance a;
    auto& presets = a.bar.presetDropdown;

    // A header rename of a preset with unsaved edits stores the name without the marker.
    a.set(knob, 0.42f);
    t::tick(a.bar);
    ASSERT_EQ(presets.getHeaderText(), "Sparkle Clean *");
    t::mouseDown(presets, {20.0f, 17.0f}, t::rightButton);
    ASSERT_NE(presets.getHeaderEditor(), nullptr);
    presets.getHeaderEditor()->setText(presets.getHeaderEditor()->getText() + " II", false);
    t::pressKey(*presets.getHeaderEditor(), t::key(juce::KeyPress::returnKey));
    t::runPostedMessages();
    EXPECT_EQ(a.manager().getPresetName(1, 1, 1), "Sparkle Clean II");
    EXPECT_EQ(a.headers(), "Factory / Clean Tones / Sparkle Clean II *");

    presets.onMove(1, 4);
    EXPECT_EQ(presets.getItemNames(),
              juce::StringArray({"Pristine Edge", "Funky Squeeze", "Crisp Cut", "Sparkle Clean II"}));

    // Deleting the current preset, after its question, loads the one that takes its place.
    t::click(presets, {20.0f, 17.0f});
    auto& row = *presets.getPopup()->getRow(3);
    t::mouseDown(row, {(float) row.getWidth() - 17.0f, 14.0f});
    ASSERT_NE(a.card(), nullptr);
    EXPECT_EQ(a.card()->getMessage(), "Preset: Sparkle Clean II\nThis cannot be undone.");
    a.answer(true);
    EXPECT_EQ(presets.getItemIds().size(), 3);
    EXPECT_EQ(a.headers(), "Factory / Clean Tones / Crisp Cut");
    EXPECT_FALSE(a.manager().getPresetFile(1, 1, 1).exists());

    // The last bank and the last song of a bank are kept; the refresh shows the list unchanged.
    a.bar.bankDropdown.onDelete(1);
    EXPECT_EQ(a.bar.bankDropdown.getItemNames(), juce::StringArray{"Factory"});
    a.bar.songDropdown.onDelete(2);
    a.bar.songDropdown.onRename(1, "Cleans");
    EXPECT_EQ(a.bar.songDropdown.getItemNames(), juce::StringArray({"Cleans", "High Gain & Lead"}));
}

TEST_F(PresetBarTest, SavingAsksBeforeOverwriting)
{
    BarInstance a;
    a.set(knob, 0.31f);

    // A factory preset.
    a.bar.attemptSave();
    ASSERT_NE(a.card(), nullptr);
    EXPECT_EQ(a.card()->getTitle(), "Overwrite factory preset?");
    EXPECT_EQ(a.card()->getMessage(),
              "\"Sparkle Clean\" is a built-in factory preset.\nSaving replaces it with your current settings.");
    const auto before = a.manager().getPresetFile(1, 1, 1).loadFileAsString();
    a.answer(false);
    EXPECT_EQ(a.manager().getPresetFile(1, 1, 1).loadFileAsString(), before) << "Cancel writes nothing";
    a.bar.attemptSave();
    a.card()->keyPressed(t::key(juce::KeyPress::returnKey));
    t::runPostedMessages();
    EXPECT_NE(a.manager().getPresetFile(1, 1, 1).loadFileAsString(), before) << "Return overwrites";
    EXPECT_EQ(a.headers(), "Factory / Clean Tones / Sparkle Clean");

    // A user bank: the first save of an empty slot asks nothing, the next one names the time.
    a.bar.bankDropdown.onAdd("Mine");
    a.set(knob, 0.66f);
    a.bar.attemptSave();
    EXPECT_EQ(a.card(), nullptr);
    const auto file = a.manager().getCurrentPresetFile();
    ASSERT_TRUE(file.existsAsFile());
    a.set(knob, 0.67f);
    a.bar.attemptSave();
    ASSERT_NE(a.card(), nullptr);
    EXPECT_EQ(a.card()->getTitle(), "Overwrite \"Preset 1\"?");
    EXPECT_EQ(a.card()->getMessage(), "Replace this preset's saved settings with the current ones.\nLast saved: " +
                                          file.getLastModificationTime().formatted("%Y-%m-%d %H:%M:%S"));
    a.answer(true);
    EXPECT_EQ(a.headers(), "Mine / Song 1 / Preset 1");

    // No current preset.
    a.manager().restoreSelection(1, 1, 0);
    a.bar.attemptSave();
    EXPECT_EQ(a.card(), nullptr);
    EXPECT_EQ(a.bar.getLastBubbleText(), "Please select a preset slot first!");
}

// The question names one preset; while it is open the selection can move (another instance deletes
// that preset, a bank change waits for its gear). Confirming must not write over a preset it never named.
TEST_F(PresetBarTest, AnOverwriteConfirmedAfterTheSelectionMovedWritesNothing)
{
    BarInstance a, b;
    a.set(knob, 0.31f);
    a.bar.attemptSave();
    ASSERT_NE(a.card(), nullptr);
    EXPECT_EQ(a.card()->getMessage(),
              "\"Sparkle Clean\" is a built-in factory preset.\nSaving replaces it with your current settings.");

    b.manager().deletePreset(1);
    ASSERT_EQ(a.manager().currentPresetId(), 2u);
    const auto next = a.manager().getPresetFile(1, 1, 2);
    const auto before = next.loadFileAsString();
    a.answer(true);
    EXPECT_EQ(next.loadFileAsString(), before);
    EXPECT_EQ(a.bar.getLastBubbleText(), "Preset not saved: the selection changed");

    // With the selection unchanged the confirmed save goes ahead.
    a.bar.attemptSave();
    a.answer(true);
    EXPECT_NE(next.loadFileAsString(), before);

    // Another process deletes the preset shown, and the save comes before the watcher looks again:
    // the index read before the write no longer lists it.
    const auto index = next.getSiblingFile("song.xml");
    auto xml = juce::parseXML(index);
    ASSERT_NE(xml, nullptr);
    xml->removeChildElement(xml->getChildByAttribute("id", PresetManager::toHexId(2)), true);
    ASSERT_TRUE(xml->writeTo(index));
    const auto saved = next.loadFileAsString();
    a.set(knob, 0.42f);
    a.bar.attemptSave();
    a.answer(true);
    EXPECT_EQ(a.bar.getLastBubbleText(), "Preset not saved: the selection changed");
    EXPECT_EQ(next.loadFileAsString(), saved);
    EXPECT_EQ(juce::parseXML(index)->getChildByAttribute("id", PresetManager::toHexId(2)), nullptr);
}

// A song change in the Song load mode loads its preset once the song's gear is ready; a save asked for
// before then would write the previous preset's sound over the new one.
TEST_F(PresetBarTest, ASaveWhileASongChangeIsLoadingWritesNothing)
{
    BarInstance a;
    auto& p = a.processor;
    p.setLoadMode((int) SorvaneAudioProcessor::LoadMode::Song);
    ASSERT_TRUE(t::pumpUntil([&] { return p.loader.isIdle() && p.engineReady.load(); }, 20000));
    a.set(knob, 0.37f);

    t::LoaderHold hold(p);
    const auto songs = a.manager().getSongIds(a.manager().currentBankId());
    p.onSongChanged(songs[1], 0);
    const auto file = a.manager().getCurrentPresetFile();
    const auto before = file.loadFileAsString();
    a.bar.attemptSave();
    a.answer(true);
    EXPECT_EQ(file.loadFileAsString(), before);
    EXPECT_EQ(a.bar.getLastBubbleText(), "Preset not saved: it is still loading");

    hold.release();
    ASSERT_TRUE(t::pumpUntil([&] { return p.loader.isIdle() && p.engineReady.load(); }, 20000));
    a.set(knob, 0.37f);
    a.bar.attemptSave();
    a.answer(true);
    EXPECT_NE(file.loadFileAsString(), before);
}

// Preset ids repeat from song to song and song ids from bank to bank. A deletion confirmed after
// the list moved to another song or bank must not delete the entry that now has the same id.
TEST_F(PresetBarTest, ADeletionConfirmedAfterTheListMovedDeletesNothing)
{
    BarInstance a, b;
    const auto askToDeleteRow = [&](PresetDropdown& list, int index)
    {
        t::click(list, {20.0f, 17.0f});
        ASSERT_NE(list.getPopup(), nullptr);
        auto& row = *list.getPopup()->getRow(index);
        t::mouseDown(row, {(float) row.getWidth() - 17.0f, 14.0f});
        ASSERT_NE(a.card(), nullptr);
    };

    // A song's deletion asked for in bank 1 and confirmed once a bank change shows bank 2.
    a.bar.bankDropdown.onAdd("Second");
    a.manager().createSong(2);
    a.bar.bankDropdown.onSelect(1);
    askToDeleteRow(a.bar.songDropdown, 0);
    a.bar.bankDropdown.onSelect(2);
    ASSERT_EQ(a.manager().currentBankId(), 2u);
    a.answer(true);
    EXPECT_EQ(a.manager().getSongIds(2), (juce::Array<unsigned>{1, 2}));
    EXPECT_EQ(a.manager().getSongIds(1), (juce::Array<unsigned>{1, 2, 3}));

    // A preset's deletion confirmed after the other instance deleted the song: a shows the next one.
    a.bar.bankDropdown.onSelect(1);
    askToDeleteRow(a.bar.presetDropdown, 2);
    const auto id = a.bar.presetDropdown.getItemIds()[2];
    b.manager().deleteSong(1, 1);
    ASSERT_EQ(a.manager().currentSongId(), 2u);
    const auto sameId = a.manager().getPresetFile(1, 2, id);
    ASSERT_TRUE(sameId.existsAsFile());
    a.answer(true);
    EXPECT_TRUE(sameId.existsAsFile());
    EXPECT_EQ(a.manager().getPresetIds(1, 2).size(), 4);

    // Asked and confirmed on the same list, the deletion goes ahead.
    askToDeleteRow(a.bar.presetDropdown, 2);
    a.answer(true);
    EXPECT_FALSE(sameId.existsAsFile());
}

// A host restoring the project's state (a project switch, the host's own undo or presets) moves the
// library's selection without a word to the bar. Its lists must follow before they are acted on:
// a stale list names the entries of another song, whose presets carry the same ids.
TEST_F(PresetBarTest, AHostRestoreOfAnotherSongIsShownBeforeItsListsAreActedOn)
{
    BarInstance a;
    a.bar.songDropdown.onSelect(2);
    ASSERT_EQ(a.headers(), "Factory / Crunch & Drive / British Crunch");
    juce::MemoryBlock projectState;
    a.processor.getStateInformation(projectState);
    a.bar.songDropdown.onSelect(1);
    ASSERT_EQ(a.headers(), "Factory / Clean Tones / Sparkle Clean");

    // Asked on the list of song 1, the host restores song 2 while the question is open.
    t::click(a.bar.presetDropdown, {20.0f, 17.0f});
    auto& row = *a.bar.presetDropdown.getPopup()->getRow(2);
    t::mouseDown(row, {(float) row.getWidth() - 17.0f, 14.0f});
    ASSERT_NE(a.card(), nullptr);
    EXPECT_EQ(a.card()->getMessage(), "Preset: Funky Squeeze\nThis cannot be undone.");
    a.processor.setStateInformation(projectState.getData(), (int) projectState.getSize());
    ASSERT_EQ(a.manager().currentSongId(), 2u);

    EXPECT_EQ(a.headers(), "Factory / Crunch & Drive / British Crunch");
    EXPECT_EQ(a.bar.presetDropdown.getItemNames(),
              juce::StringArray({"British Crunch", "Boosted Tweed", "Morvask Bite", "Chunky Rhythm"}));
    const auto sameId = a.manager().getPresetFile(1, 2, 3);
    ASSERT_TRUE(sameId.existsAsFile());
    a.answer(true);
    EXPECT_TRUE(sameId.existsAsFile()) << "song 2's preset deleted for song 1's row";
    EXPECT_EQ(a.manager().getPresetIds(1, 2).size(), 4);

    // A header rename begun before the restore names the old song's preset: it is dropped.
    a.bar.songDropdown.onSelect(1);
    ASSERT_EQ(a.headers(), "Factory / Clean Tones / Sparkle Clean");
    t::mouseDown(a.bar.presetDropdown, {20.0f, 17.0f}, t::rightButton);
    ASSERT_NE(a.bar.presetDropdown.getHeaderEditor(), nullptr);
    a.processor.setStateInformation(projectState.getData(), (int) projectState.getSize());
    t::tick(a.bar);
    if (auto* editor = a.bar.presetDropdown.getHeaderEditor())
    {
        editor->setText("Renamed", false);
        t::pressKey(*editor, t::key(juce::KeyPress::returnKey));
        t::runPostedMessages();
    }
    EXPECT_EQ(a.manager().getPresetName(1, 2, 1), "British Crunch");
    EXPECT_EQ(a.manager().getPresetName(1, 1, 1), "Sparkle Clean");
}

TEST_F(PresetBarTest, CopyAndPasteAcrossInstances)
{
    BarInstance a, b;
    EXPECT_FALSE(b.bar.pasteButton.isEnabled()) << "no clipboard yet";

    a.set(knob, 0.25f);
    t::click(a.bar.copyButton, {5.0f, 5.0f});
    EXPECT_TRUE(a.bar.pasteButton.isEnabled()) << "copying enables Paste at once";
    EXPECT_TRUE(b.bar.pasteButton.isEnabled()) << "the other instance hears of the copy";

    t::click(b.bar.pasteButton, {5.0f, 5.0f});
    EXPECT_EQ(b.card(), nullptr) << "no edits to lose";
    EXPECT_FLOAT_EQ(b.value(knob), 0.25f);
    EXPECT_EQ(b.headers(), "Factory / Clean Tones / Sparkle Clean *");

    // Removed from outside: a click before the watcher notices finds nothing to paste, and its
    // next poll disables Paste.
    ASSERT_TRUE(presetsRoot().getChildFile(".clipboard.xml").deleteFile());
    b.set(knob, 0.5f);
    t::click(b.bar.pasteButton, {5.0f, 5.0f});
    EXPECT_EQ(b.card(), nullptr);
    EXPECT_EQ(b.bar.getLastBubbleText(), "Nothing to paste");
    ASSERT_NE(b.bar.getBubble(), nullptr);
    EXPECT_EQ(b.bar.getBubble()->getParentComponent(), &b.window.layer);
    EXPECT_FLOAT_EQ(b.value(knob), 0.5f);
    EXPECT_TRUE(t::pumpUntil([&] { return !a.bar.pasteButton.isEnabled() && !b.bar.pasteButton.isEnabled(); }, 3000));
}

TEST_F(PresetBarTest, BubblesForRefusalsReplaceEachOther)
{
    BarInstance a;
    // A song of 128 presets.
    while (a.manager().createPreset(1, 1) != 0)
    {
    }
    a.bar.refreshPresets();
    a.bar.presetDropdown.onAdd("One more");
    EXPECT_EQ(a.bar.getLastBubbleText(), "Preset limit reached (128)");
    EXPECT_EQ(a.card(), nullptr);
    juce::Component::SafePointer<juce::Component> first(a.bar.getBubble());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());

    a.manager().restoreSelection(1, 1, 0);
    a.bar.attemptSave();
    EXPECT_EQ(a.bar.getLastBubbleText(), "Please select a preset slot first!");
    EXPECT_EQ(first, nullptr) << "the second bubble replaces the first at once";
    EXPECT_EQ(a.window.layer.getIndexOfChildComponent(a.bar.getBubble()) >= 0, true);
}

// The other instance's bar follows at once within the process, and within about a second when
// another process edits the files (the watcher's poll).
TEST_F(PresetBarTest, TwoInstancesBarsStayInStep)
{
    BarInstance a, b;
    a.bar.presetDropdown.onRename(1, "Sparkle Two");
    EXPECT_EQ(b.bar.presetDropdown.getItemNames()[0], "Sparkle Two");

    // The other saves the preset b shows: b's marker compares with the new file from its next tick.
    EXPECT_EQ(b.headers(), "Factory / Clean Tones / Sparkle Two");
    a.set(knob, 0.9f);
    t::click(a.bar.saveButton, {5.0f, 5.0f});
    a.answer(true);
    EXPECT_EQ(b.headers(), "Factory / Clean Tones / Sparkle Two *");

    a.bar.bankDropdown.onAdd("Shared");
    EXPECT_EQ(a.headers(), "Shared / Song 1 / Preset 1");
    EXPECT_EQ(b.bar.bankDropdown.getItemNames(), juce::StringArray({"Factory", "Shared"}));
    EXPECT_EQ(b.headers(), "Factory / Clean Tones / Sparkle Two *") << "b keeps its own selection";

    const auto song = presetsRoot().getChildFile("Bank_0001/Song_0001/song.xml");
    ASSERT_TRUE(song.replaceWithText(song.loadFileAsString().replace("Pristine Edge", "From Elsewhere")));
    EXPECT_TRUE(t::pumpUntil([&] { return b.bar.presetDropdown.getItemNames()[1] == "From Elsewhere"; }, 3000));
    EXPECT_EQ(a.manager().getPresetName(1, 1, 2), "From Elsewhere");
}

// A file that cannot be written is told on a card, never passed over as done, and the files on
// disk stay as they were.
TEST_F(PresetBarTest, AFailedWriteIsToldAndLeavesTheFiles)
{
    BarInstance a;
    const auto blockWithFolder = [](const juce::File& f)
    {
        f.deleteRecursively();
        ASSERT_TRUE(f.getChildFile("keep.txt").create());
    };

    struct Case
    {
        const char* what;
        juce::File blocked;
        std::function<void()> act;
        const char* title;
    } cases[] = {
        {"add a bank", presetsRoot().getChildFile("library.xml"), [&] { a.bar.bankDropdown.onAdd("Gigs"); },
         "Library not saved"},
        {"delete a song", presetsRoot().getChildFile("Bank_0001/bank.xml"), [&] { a.bar.songDropdown.onDelete(3); },
         "Library not saved"},
        {"save", a.manager().getPresetFile(1, 1, 1), [&] { a.bar.attemptSave(); }, "Preset not saved"},
        {"copy", presetsRoot().getChildFile(".clipboard.xml"),
         [&] {
             t::click(a.bar.copyButton, {5.0f, 5.0f});
         },
         "Nothing copied"},
    };
    for (const auto& c : cases)
    {
        const auto songThree = presetsRoot().getChildFile("Bank_0001/Song_0003/0001.preset");
        ASSERT_TRUE(songThree.existsAsFile());
        // Put back as it was before the message loop runs again: the watcher must not find the
        // library without its index.
        const bool existed = c.blocked.existsAsFile();
        const auto original = c.blocked.loadFileAsString();
        blockWithFolder(c.blocked);
        c.act();
        auto* told = a.card();
        ASSERT_NE(told, nullptr) << c.what;
        EXPECT_EQ(told->getKind(), SorvaneModal::Warning) << c.what;
        EXPECT_EQ(told->getTitle(), c.title) << c.what;
        EXPECT_TRUE(told->getMessage().contains(c.blocked.getFullPathName())) << c.what << ": " << told->getMessage();
        EXPECT_TRUE(c.blocked.getChildFile("keep.txt").existsAsFile()) << c.what;
        EXPECT_TRUE(songThree.existsAsFile()) << c.what << ": nothing the index lists is removed";
        EXPECT_EQ(a.bar.bankDropdown.getCurrentId(), 1u) << c.what << ": the new bank is not chosen";
        c.blocked.deleteRecursively();
        if (existed)
            ASSERT_TRUE(c.blocked.replaceWithText(original)) << c.what;
        a.answer(true);
        EXPECT_EQ(a.card(), nullptr) << c.what << ": one card per failure";
    }
    EXPECT_FALSE(a.bar.pasteButton.isEnabled()) << "a copy that was not written enables nothing";

    // The everyday cause: a read-only library folder. Root writes there all the same.
    ASSERT_TRUE(presetsRoot().setReadOnly(true, true));
    const bool enforced = !presetsRoot().getChildFile("probe.txt").create();
    a.bar.presetDropdown.onRename(2, "Renamed");
    auto* told = a.card();
    ASSERT_TRUE(presetsRoot().setReadOnly(false, true));
    if (!enforced)
        GTEST_SKIP() << "running as root: the read-only folder stays writable";
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->getTitle(), "Library not saved");
}

TEST_F(PresetBarTest, EveryFixedTextHasItsGlyphs)
{
    const char* texts[] = {
        "<",
        ">",
        "Save",
        "Copy",
        "Paste",
        "Bank",
        "Song",
        "Preset",
        "+ Add Bank",
        "+ Add Song",
        "+ Add Preset",
        PresetDropdown::unsavedMarker,
        "Discard unsaved changes?",
        "Current preset has unsaved edits that will be lost.",
        "Continue",
        "Cancel",
        "Delete",
        "Delete Preset?",
        "This cannot be undone.",
        "Overwrite factory preset?",
        "\"Sparkle Clean\" is a built-in factory preset.",
        "Saving replaces it with your current settings.",
        "Overwrite",
        "Replace this preset's saved settings with the current ones.",
        "Last saved: 2024-01-31 23:59:59",
        "Bank limit reached (128)",
        "Song limit reached (128)",
        "Preset limit reached (128)",
        "Please select a preset slot first!",
        "Nothing to paste",
        "Library not saved",
        "Preset not saved",
        "Preset not saved: the selection changed",
        "Nothing copied",
        "Preset not loaded",
        "Other Sorvane windows do not see the change, and it is gone once Sorvane closes.",
        "Could not write /a/b.xml. The folder may be read-only or the disk full; the file was left as "
        "it was.",
        "Crunch & Drive",
        "High Gain & Lead"};
    for (const auto* text : texts)
        EXPECT_EQ(t::missingGlyphs(text), "") << text;
}

// A library index that does not read at the start is rebuilt from the bank folders, and the window
// says so once, naming the damaged copy it kept, as it tells of other damaged files.
TEST_F(PresetBarTest, ALibraryRebuiltAtTheStartIsToldOnceInTheWindow)
{
    {
        BarInstance first;
        ASSERT_EQ(first.manager().createBank(), 2u);
        first.manager().renameBank(2, "Gigs");
    }
    ASSERT_TRUE(presetsRoot().getChildFile("library.xml").replaceWithText("<PresetLibrary version=\"2\"><Bank"));

    BarInstance next;
    EXPECT_EQ(next.manager().getBankName(2), "Gigs") << "the user's bank stays listed";
    t::tick(next.bar);
    auto* told = next.card();
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->getKind(), SorvaneModal::Warning);
    EXPECT_EQ(told->getTitle(), "Library rebuilt");
    const auto kept = presetsRoot().findChildFiles(juce::File::findFiles, false, "library.xml.bad-*");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(told->getMessage().contains(kept[0].getFileName())) << told->getMessage();
    delete told;
    t::tick(next.bar);
    EXPECT_EQ(next.card(), nullptr) << "told once";
}
