/*
 * Connects the bank, song and preset lists and the buttons beside them to the preset manager.
 * Choosing, stepping and pasting first pass confirmDiscardUnsavedThen, while library writes pass
 * writeOrTell, which shows a failure. The lists are then refilled from the manager rather than
 * from what was asked, so a refused change leaves no false entry. Manager callbacks and a timer
 * catch changes made elsewhere. Songs depend on the current bank and presets on both bank and
 * song, so a change higher up needs the lists below it refilled.
 */
#include "ui/panels/PresetBar.h"

#include "storage/PresetManager.h"
#include "ui/shell/SorvaneModal.h"

namespace halvek
{
namespace
{
// Four ticks a second: a name, unsaved marker or selection changed elsewhere shows within about
// 250 ms.
constexpr int timerHz = 4;
constexpr int bubbleFadeMs = 500, bubbleShowMs = 1000;
constexpr float bubbleFontHeight = 14.0f, buttonFontHeight = 14.0f;

const juce::String discardTitle{"Discard unsaved changes?"};
const juce::String discardMessage{"Current preset has unsaved edits that will be lost."};
const juce::String libraryNotSaved{"Library not saved"};
const juce::String libraryRebuilt{"Library rebuilt"};
const juce::String notWrittenNote{"\nOther Sorvane windows do not see the change, and it is gone once Sorvane closes."};

template <typename Name>
void fill(PresetDropdown& dropdown, const juce::Array<unsigned>& ids, unsigned current, Name&& nameOf)
{
    juce::StringArray names;
    for (const auto id : ids)
        names.add(nameOf(id));
    dropdown.setItems(ids, names, current);
}
} // namespace

PresetBar::PresetBar(PresetManager& managerToUse) : manager(managerToUse)
{
    for (auto* d : {&bankDropdown, &songDropdown, &presetDropdown})
        addAndMakeVisible(d);
    wireDropdowns();
    wireButtons();

    refreshBanks();
    refreshSongs();
    refreshPresets();

    // These handlers capture this, so the destructor has to clear them: the manager is held by
    // reference and can outlive the bar.
    manager.onLibraryChanged = [this]
    {
        refreshBanks();
        refreshSongs();
        refreshPresets();
    };
    // The bank list is refilled for any bank, the two below it when the change concerns the bank
    // on show.
    manager.onBankIndexChanged = [this](unsigned bank)
    {
        refreshBanks();
        if (bank == manager.currentBankId())
        {
            refreshSongs();
            refreshPresets();
        }
    };
    manager.onSongIndexChanged = [this](unsigned bank, unsigned song)
    {
        if (bank == manager.currentBankId() && song == manager.currentSongId())
            refreshPresets();
    };
    manager.onClipboardChanged = [this] { pasteButton.setEnabled(manager.hasClipboard()); };

    startTimerHz(timerHz);
}

PresetBar::~PresetBar()
{
    stopTimer();
    manager.onLibraryChanged = nullptr;
    manager.onBankIndexChanged = nullptr;
    manager.onSongIndexChanged = nullptr;
    manager.onClipboardChanged = nullptr;
    // The bubble hangs on the bar's parent, not on the bar, so it is taken off there before it is
    // destroyed.
    if (bubble != nullptr)
        if (auto* parent = bubble->getParentComponent())
            parent->removeChildComponent(bubble.get());
    bubble.reset();
}

//==============================================================================
void PresetBar::refreshBanks()
{
    fill(bankDropdown, manager.getBankIds(), manager.currentBankId(),
         [this](unsigned id) { return manager.getBankName(id); });
}

// A song id has meaning within its bank alone, so scope records which bank the list was filled
// for. timerCallback compares it to notice a bank change even when the song id happens to match.
void PresetBar::refreshSongs()
{
    const auto bank = manager.currentBankId();
    songDropdown.scope = PresetManager::toHexId(bank);
    fill(songDropdown, manager.getSongIds(bank), manager.currentSongId(),
         [this, bank](unsigned id) { return manager.getSongName(bank, id); });
}

// Scope is the bank and the song in hex, joined by a slash. timerCallback builds the same text to
// compare, so the two must change together.
void PresetBar::refreshPresets()
{
    const auto bank = manager.currentBankId();
    const auto song = manager.currentSongId();
    presetDropdown.scope = PresetManager::toHexId(bank) + "/" + PresetManager::toHexId(song);
    fill(presetDropdown, manager.getPresetIds(bank, song), manager.currentPresetId(),
         [this, bank, song](unsigned id) { return manager.getPresetName(bank, song, id); });
}

//==============================================================================
void PresetBar::wireDropdowns()
{
    bankDropdown.onOpen = [this]
    {
        songDropdown.closePopup();
        presetDropdown.closePopup();
    };
    songDropdown.onOpen = [this]
    {
        bankDropdown.closePopup();
        presetDropdown.closePopup();
    };
    presetDropdown.onOpen = [this]
    {
        bankDropdown.closePopup();
        songDropdown.closePopup();
    };

    const auto chooseBank = [this](unsigned bank)
    {
        // The refreshes sit inside the action because the question may be answered long after this
        // returns. They run after onBankChosen, so they read the selection it left.
        confirmDiscardUnsavedThen(
            [this, bank]
            {
                if (onBankChosen)
                    onBankChosen(bank);
                refreshSongs();
                refreshPresets();
                refreshBanks();
            });
    };
    const auto chooseSong = [this](unsigned song)
    {
        confirmDiscardUnsavedThen(
            [this, song]
            {
                if (onSongChosen)
                    onSongChosen(song);
                refreshPresets();
                refreshSongs();
            });
    };

    bankDropdown.onSelect = [this, chooseBank](unsigned id)
    {
        // Picking the entry already selected does nothing, not even ask about unsaved edits.
        if (id != manager.currentBankId())
            chooseBank(id);
    };
    songDropdown.onSelect = [this, chooseSong](unsigned id)
    {
        if (id != manager.currentSongId())
            chooseSong(id);
    };
    presetDropdown.onSelect = [this](unsigned id)
    {
        if (id != manager.currentPresetId())
            confirmDiscardUnsavedThen([this, id] { choosePreset(id); });
    };

    bankDropdown.onAdd = [this, chooseBank](const juce::String& name)
    {
        // Creating and naming run as one change, so a failed write brings one warning. An id of 0
        // means no bank was made: with no failure reported that is the limit, otherwise the
        // warning has already spoken and no bubble is added. The list is refilled in either case,
        // but the new bank is selected only when it was written.
        unsigned id = 0;
        const bool written = writeOrTell(libraryNotSaved,
                                         [&]
                                         {
                                             id = manager.createBank();
                                             if (id != 0 && name.isNotEmpty())
                                                 manager.renameBank(id, name);
                                         });
        if (id == 0 && written)
            showBubble("Bank limit reached (128)", bankDropdown);
        refreshBanks();
        if (id != 0 && written)
            chooseBank(id);
    };
    songDropdown.onAdd = [this, chooseSong](const juce::String& name)
    {
        const auto bank = manager.currentBankId();
        unsigned id = 0;
        const bool written = writeOrTell(libraryNotSaved,
                                         [&]
                                         {
                                             id = manager.createSong(bank);
                                             if (id != 0 && name.isNotEmpty())
                                                 manager.renameSong(bank, id, name);
                                         });
        if (id == 0 && written)
            showBubble("Song limit reached (128)", songDropdown);
        refreshSongs();
        if (id != 0 && written)
            chooseSong(id);
    };
    presetDropdown.onAdd = [this](const juce::String& name)
    {
        const auto bank = manager.currentBankId();
        const auto song = manager.currentSongId();
        unsigned id = 0;
        const bool written = writeOrTell(libraryNotSaved,
                                         [&]
                                         {
                                             id = manager.createPreset(bank, song);
                                             if (id != 0 && name.isNotEmpty())
                                                 manager.renamePreset(bank, song, id, name);
                                         });
        if (id == 0 && written)
            showBubble("Preset limit reached (128)", presetDropdown);
        refreshPresets();
        // Selecting the new preset loads it, so unsaved edits are asked about here; on Cancel the
        // preset stays in the list, unselected.
        if (id != 0 && written)
            confirmDiscardUnsavedThen([this, id] { choosePreset(id); });
    };

    bankDropdown.onDelete = [this](unsigned id)
    {
        writeOrTell(libraryNotSaved, [&] { manager.deleteBank(id); });
        // All three lists are refilled, since deleting the current bank changes what the lower two
        // should show.
        refreshBanks();
        refreshSongs();
        refreshPresets();
    };
    songDropdown.onDelete = [this](unsigned id)
    {
        // The id is read within the current bank, which is why the song list must not lag behind
        // the manager's selection.
        writeOrTell(libraryNotSaved, [&] { manager.deleteSong(manager.currentBankId(), id); });
        refreshSongs();
        refreshPresets();
    };
    presetDropdown.onDelete = [this](unsigned id)
    {
        writeOrTell(libraryNotSaved, [&] { manager.deletePreset(id); });
        refreshPresets();
    };

    bankDropdown.onRename = [this](unsigned id, const juce::String& name)
    {
        writeOrTell(libraryNotSaved, [&] { manager.renameBank(id, name); });
        refreshBanks();
    };
    songDropdown.onRename = [this](unsigned id, const juce::String& name)
    {
        writeOrTell(libraryNotSaved, [&] { manager.renameSong(manager.currentBankId(), id, name); });
        refreshSongs();
    };
    presetDropdown.onRename = [this](unsigned id, const juce::String& name)
    {
        writeOrTell(libraryNotSaved,
                    [&] { manager.renamePreset(manager.currentBankId(), manager.currentSongId(), id, name); });
        refreshPresets();
    };

    bankDropdown.onMove = [this](unsigned id, int position)
    {
        writeOrTell(libraryNotSaved, [&] { manager.moveBank(id, position); });
        refreshBanks();
    };
    songDropdown.onMove = [this](unsigned id, int position)
    {
        writeOrTell(libraryNotSaved, [&] { manager.moveSong(manager.currentBankId(), id, position); });
        refreshSongs();
    };
    presetDropdown.onMove = [this](unsigned id, int position)
    {
        writeOrTell(libraryNotSaved, [&] { manager.movePreset(id, position); });
        refreshPresets();
    };
}

void PresetBar::wireButtons()
{
    prevButton.onClick = [this] { stepPreset(manager.getPreviousPresetId()); };
    nextButton.onClick = [this] { stepPreset(manager.getNextPresetId()); };
    saveButton.onClick = [this] { attemptSave(); };
    copyButton.onClick = [this]
    {
        writeOrTell("Nothing copied", [this] { manager.copyToClipboard(); });
        // Asked of the manager and not assumed, as the copy may have failed with nothing held.
        pasteButton.setEnabled(manager.hasClipboard());
    };
    pasteButton.onClick = [this] { pasteClipboard(); };
    pasteButton.setEnabled(manager.hasClipboard());

    for (auto* b : {&prevButton, &nextButton, &saveButton, &copyButton, &pasteButton})
    {
        b->getProperties().set("pillStyle", true);
        b->getProperties().set("fontHeight", buttonFontHeight);
        addAndMakeVisible(b);
    }
}

void PresetBar::stepPreset(unsigned targetId)
{
    // Zero means there is no preset to step to, so the button does nothing.
    if (targetId != 0)
        confirmDiscardUnsavedThen([this, targetId] { choosePreset(targetId); });
}

void PresetBar::choosePreset(unsigned presetId)
{
    const bool loaded = manager.loadPreset(presetId);
    // Refilled whether or not the load worked, so the list shows the manager's actual selection
    // and not the one clicked.
    refreshPresets();
    // An unreadable preset file leaves the old preset and sound in place; say why nothing changed.
    if (!loaded && manager.getLastError().isNotEmpty())
        SorvaneModal::showWarning(this, "Preset not loaded", manager.getLastError());
}

void PresetBar::pasteClipboard()
{
    if (!manager.hasClipboard())
    {
        showBubble("Nothing to paste", pasteButton);
        return;
    }
    // Pasting replaces the live settings, and the undo history with them.
    confirmDiscardUnsavedThen(
        [this]
        {
            manager.pasteFromClipboard();
            refreshPresets();
        });
}

//==============================================================================
void PresetBar::confirmDiscardUnsavedThen(std::function<void()> action)
{
    // With nothing unsaved the action runs before this returns; otherwise it runs later, or not at
    // all after Cancel. Whatever must follow the action therefore belongs inside it.
    if (!manager.isPresetModified())
    {
        action();
        return;
    }
    SorvaneModal::showQuestion(this, discardTitle, discardMessage, "Continue", "Cancel",
                               [self = juce::Component::SafePointer<PresetBar>(this), action](bool confirmed)
                               {
                                   // Actions capture the bar as a bare pointer, so the SafePointer
                                   // is tested before the action is called.
                                   if (confirmed && self != nullptr)
                                       action();
                               });
}

// Saves in up to three stages: find the selected slot, ask if its file already exists, then check
// that the selection is still the same and write. A slot without a file is written at once.
void PresetBar::attemptSave()
{
    const auto preset = manager.currentPresetId();
    if (preset == 0)
    {
        showBubble("Please select a preset slot first!", presetDropdown);
        return;
    }

    // Copied into the lambda, so that an answer given later is measured against the selection the
    // user was asked about.
    const auto bank = manager.currentBankId();
    const auto song = manager.currentSongId();
    const auto save = [self = juce::Component::SafePointer<PresetBar>(this), bank, song, preset]
    {
        if (self == nullptr)
            return;
        // The question named this preset. While it was open another instance may have deleted it, or a
        // bank or song change moved on before its preset loaded: the answer is not for the preset now
        // current, and saving would write the sound over one the user never chose.
        auto& m = self->manager;
        const auto moved = [&]
        { return m.currentBankId() != bank || m.currentSongId() != song || m.currentPresetId() != preset; };
        if (moved())
        {
            self->showBubble("Preset not saved: the selection changed", self->presetDropdown);
            return;
        }
        // Two results come out of one call: saved is the manager's answer, noFailedWrite says that
        // no write error was recorded. An error has shown its warning by now and the list is
        // refilled. When saved is false without an error the manager refused, and moved() then
        // decides between the two bubble texts.
        bool saved = true;
        const bool noFailedWrite = self->writeOrTell("Preset not saved", [&] { saved = m.saveCurrentPreset(); });
        // The library refused without writing (a failed write has its card): the song's index, read
        // again before the write, no longer lists the preset, or a bank or song change has not loaded
        // its sound yet, and the list and its unsaved marker stay as they are.
        if (saved || !noFailedWrite || moved())
            self->refreshPresets();
        if (!saved && noFailedWrite)
            self->showBubble(moved() ? "Preset not saved: the selection changed"
                                     : "Preset not saved: it is still loading",
                             self->presetDropdown);
    };
    if (!manager.presetFileExists(preset))
    {
        save();
        return;
    }

    const auto lastSaved = manager.getCurrentPresetFile().getLastModificationTime();
    const auto name = manager.getPresetName(manager.currentBankId(), manager.currentSongId(), preset);
    juce::String title, message;
    if (manager.currentBankId() == manager.getFactoryBankId())
    {
        title = "Overwrite factory preset?";
        message = "\"" + name + "\" is a built-in factory preset.\nSaving replaces it with your current settings.";
    }
    else
    {
        title = "Overwrite \"" + name + "\"?";
        message = "Replace this preset's saved settings with the current ones.";
        // A file whose date cannot be read gives time 0; the line is then left out instead of
        // showing 1970.
        if (lastSaved.toMilliseconds() > 0)
            message << "\nLast saved: " << lastSaved.formatted("%Y-%m-%d %H:%M:%S");
    }
    SorvaneModal::showQuestion(this, title, message, "Overwrite", "Cancel",
                               [save](bool confirmed)
                               {
                                   if (confirmed)
                                       save();
                               });
}

bool PresetBar::writeOrTell(const juce::String& title, const std::function<void()>& change)
{
    // A failure left over from someone else's call (the processor's start-up) is not this change's.
    manager.takeWriteFailure();
    // Runs before writeOrTell returns, which is what lets callers capture their locals by
    // reference.
    change();
    const auto failure = manager.takeWriteFailure();
    if (failure.isEmpty())
        return true;
    // The note about other windows fits a change to the library, so it is added under that title
    // alone; failed copies and preset saves show the failure by itself.
    SorvaneModal::showWarning(this, title, failure + (title == libraryNotSaved ? notWrittenNote : juce::String()));
    return false;
}

// One bubble at a time: a new one replaces whatever is still showing. It becomes a child of the
// bar's parent so that it can extend outside the bar's own bounds, and the anchor's rectangle is
// converted to that parent's coordinates.
void PresetBar::showBubble(const juce::String& text, juce::Component& anchor)
{
    if (bubble != nullptr)
        if (auto* parent = bubble->getParentComponent())
            parent->removeChildComponent(bubble.get());
    bubble = std::make_unique<juce::BubbleMessageComponent>(bubbleFadeMs);
    lastBubbleText = text;

    auto* parent = getParentComponent();
    if (parent != nullptr)
        parent->addChildComponent(bubble.get());

    juce::AttributedString attributed;
    attributed.append(text, juce::Font(bubbleFontHeight), juce::Colour(0xffffffff));
    const auto target = parent != nullptr ? parent->getLocalArea(&anchor, anchor.getLocalBounds())
                                          : getLocalArea(&anchor, anchor.getLocalBounds());
    // The last argument keeps the component from deleting itself after use, since the bubble
    // pointer owns it; the one before it lets a click dismiss the bubble.
    bubble->showAt(target, attributed, bubbleShowMs, true, false);
}

//==============================================================================
void PresetBar::timerCallback()
{
    // A host restoring its state moves the selection without telling the bar. Lists left on the
    // previous bank or song would carry out renames and deletions on the entries that share their
    // ids in the new one.
    const auto bank = manager.currentBankId();
    const auto song = manager.currentSongId();
    if (bankDropdown.getCurrentId() != bank)
        refreshBanks();
    // The id alone is not enough: moving from song 3 of one bank to song 3 of another leaves it
    // equal, and the differing scope is what triggers the refill.
    if (songDropdown.scope != PresetManager::toHexId(bank) || songDropdown.getCurrentId() != song)
        refreshSongs();
    if (presetDropdown.scope != PresetManager::toHexId(bank) + "/" + PresetManager::toHexId(song) ||
        presetDropdown.getCurrentId() != manager.currentPresetId())
        refreshPresets();

    // An index that did not read was rebuilt at the processor's start (before any window) or since:
    // the user hears of it as of every damaged file, with where the damaged copy is kept.
    if (getParentComponent() != nullptr)
        if (const auto damage = manager.takeDamageReports(); !damage.isEmpty())
            SorvaneModal::showWarning(this, libraryRebuilt, damage.joinIntoString("\n"));

    const auto preset = manager.currentPresetId();
    if (preset == 0)
        return;
    // Edits to the live settings raise no callback here, so the name and its unsaved marker are
    // set afresh on each tick that finds a preset selected.
    presetDropdown.setCurrentName(manager.getPresetName(manager.currentBankId(), manager.currentSongId(), preset),
                                  manager.isPresetModified());
}

void PresetBar::resized()
{
    auto area = getLocalBounds().reduced(5, 8);
    // Cuts a piece off one end, no wider than what remains; a call whose result is dropped leaves
    // a gap.
    const auto take = [&area](int width, bool fromLeft)
    {
        width = juce::jmin(width, area.getWidth());
        return fromLeft ? area.removeFromLeft(width) : area.removeFromRight(width);
    };
    bankDropdown.setBounds(take(104, true));
    take(8, true);
    songDropdown.setBounds(take(140, true));
    take(8, true);
    prevButton.setBounds(take(28, true));
    take(4, true);

    pasteButton.setBounds(take(50, false));
    take(4, false);
    copyButton.setBounds(take(50, false));
    take(8, false);
    saveButton.setBounds(take(56, false));
    take(8, false);
    nextButton.setBounds(take(28, false));
    take(4, false);

    // The preset list takes what is left. In a 900 px bar that is 890 - 292 - 208 = 390; at 510 px
    // or less the fixed pieces use up everything and it has no width.
    presetDropdown.setBounds(area);
}
} // namespace halvek
