#pragma once

#include "storage/FileStamp.h"
#include "storage/PresetLibraryFiles.h"
#include "storage/PresetSync.h"

#include <array>
#include <atomic>
#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The bank / song / preset library on disk and this instance's selection in it. Every processor
// owns one; all managers of all processes share the same files, kept in step by PresetSync.
//
// Threads: every operation runs on the message thread. The processor's background jobs also read
// the three current ids (atomics) and the id lists (getSongIds, getPresetIds, under modelLock,
// which every change of the model takes as well).
class PresetManager : public PresetSync::Listener, private juce::ValueTree::Listener
{
public:
    struct PresetEntry
    {
        unsigned id = 0;
        juce::String name;
    };

    struct SongEntry
    {
        unsigned id = 0;
        juce::String name;
        std::vector<PresetEntry> presets;
        unsigned nextPresetId = 1;
        // The song.xml as this manager last read or wrote it.
        halvek::FileStamp indexStamp;
    };

    struct BankEntry
    {
        unsigned id = 0;
        juce::String name;
        std::vector<SongEntry> songs;
        unsigned nextSongId = 1;
        // The bank.xml as this manager last read or wrote it.
        halvek::FileStamp indexStamp;
    };

    // Banks in the library, songs in a bank and presets in a song.
    static constexpr int maxEntries = 128;
    static constexpr int presetsOfNewSong = 8;

    // Gives the local module index of a module id, or a value below 1 when it is unknown.
    using ModuleIndexLookup = std::function<int(const juce::String& moduleId)>;

    PresetManager(juce::AudioProcessorValueTreeState& parameters, const juce::StringArray& excludedParameterIds);
    ~PresetManager() override;

    //==============================================================================
    // Ids and files.
    unsigned currentBankId() const { return bankId.load(); }
    unsigned currentSongId() const { return songId.load(); }
    unsigned currentPresetId() const { return presetId.load(); }

    // The current id, or the pending one while that level has no current selection.
    juce::String getCurrentBankIdHex() const;
    juce::String getCurrentSongIdHex() const;
    juce::String getCurrentPresetIdHex() const;
    // The bank, song and preset a host's project names, as the three getters above give them; while
    // a bank or song change has not loaded its preset yet, those of the selection whose values the
    // parameters still hold, so that the project reopens naming the preset it sounds like.
    std::array<juce::String, 3> getSoundingSelectionHex() const;

    // Lower-case hexadecimal, at least four digits ("0001", "001f", "10000").
    static juce::String toHexId(unsigned id);
    // Non-hexadecimal characters are skipped; an empty text gives 0.
    static unsigned parseHexId(const juce::String& text);

    static juce::File presetsRootDirectory();
    juce::File getPresetFile(unsigned bank, unsigned song, unsigned preset) const;
    juce::File getCurrentPresetFile() const;
    bool presetFileExists(unsigned preset) const;

    const juce::StringArray& getExcludedIds() const { return excludedParameterIds; }

    // The text of the last failure that an operation reported by its result (empty when none).
    juce::String getLastError() const { return lastError; }

    // The first file write or deletion that failed since the previous call, as a sentence for the
    // user; empty when all succeeded. The call forgets it. Operations keep their change in the model
    // when a write fails (other instances do not see it) and never remove a file that an index
    // still lists, so a failed write leaves the files as they were.
    juce::String takeWriteFailure();

    // Index files that did not read and were rebuilt from the folders and files on disk, each as a
    // sentence for the window (what it was, why, where the damaged copy is kept); the call forgets
    // them. The window shows them as it shows its other damaged files.
    juce::StringArray takeDamageReports();

    //==============================================================================
    // Listing.
    juce::Array<unsigned> getBankIds() const;
    juce::String getBankName(unsigned bank) const;
    juce::Array<unsigned> getSongIds(unsigned bank) const;
    juce::String getSongName(unsigned bank, unsigned song) const;
    juce::Array<unsigned> getPresetIds(unsigned bank, unsigned song) const;
    juce::String getPresetName(unsigned bank, unsigned song, unsigned preset) const;
    unsigned getFactoryBankId() const;

    // Creating: the new id, or 0 when refused (limit reached, unknown container, or a counter that
    // has run out of ids).
    unsigned createBank();
    unsigned createSong(unsigned bank);
    unsigned createPreset(unsigned bank, unsigned song);

    void renameBank(unsigned bank, const juce::String& name);
    void renameSong(unsigned bank, unsigned song, const juce::String& name);
    void renamePreset(unsigned bank, unsigned song, unsigned preset, const juce::String& name);

    void deleteBank(unsigned bank);
    void deleteSong(unsigned bank, unsigned song);
    void deletePreset(unsigned preset);

    // newIndex is a gap of the list before the move: 0 before the first entry, count after the last.
    void moveBank(unsigned bank, int newIndex);
    void moveSong(unsigned bank, unsigned song, int newIndex);
    void movePreset(unsigned preset, int newIndex);

    // Ids only: nothing is loaded.
    void selectBank(unsigned bank);
    void selectSong(unsigned song);

    unsigned getNextPresetId() const;
    unsigned getPreviousPresetId() const;
    unsigned loadNextPreset();
    unsigned loadPreviousPreset();

    //==============================================================================
    // Load, save, compare.

    // Makes a preset of the current song current and applies it; a preset without a file resets
    // every parameter but the excluded ones to its default. False when the id is not in the
    // current song, or when its file cannot be read as a parameter state: then the previous
    // selection and sound stay (so that a later save cannot overwrite the unreadable file) and
    // getLastError() says why.
    bool loadPreset(unsigned preset);
    // Applies a state tree ("Parameters") without touching the selection; false when it is not one.
    bool applyState(juce::ValueTree state);
    // Refused (false, with getLastError()) while a bank or song change has selected a preset whose
    // file exists and has not loaded it yet: the sound is still the previous preset's.
    bool saveCurrentPreset();
    bool isSelectedPresetLoading() const { return selectionNotLoaded.load(); }
    bool isPresetModified();
    void clearSavedSnapshot();

    bool copyToClipboard();
    bool pasteFromClipboard();
    bool hasClipboard() const;

    // The selection of a host's saved state; levels the library does not hold are kept pending.
    void restoreSelection(unsigned bank, unsigned song, unsigned preset);
    bool hasPendingSelection() const { return pendingSelection; }

    //==============================================================================
    // Factory library.

    // Writes every missing preset file of the "Factory" bank from the embedded documents; returns
    // the number of files written.
    int installFactoryLibrary();
    int installFactoryLibrary(const ModuleIndexLookup& indexForModuleId);

    //==============================================================================
    // PresetSync::Listener: reports of the other managers' and other processes' writes.
    void libraryChanged(PresetManager* origin) override;
    void bankIndexChanged(unsigned bank, PresetManager* origin) override;
    void songIndexChanged(unsigned bank, unsigned song, PresetManager* origin) override;
    void clipboardChanged(PresetManager* origin) override;

    std::function<void()> onBeforeLoad;
    std::function<void()> onAfterLoad;
    // Changes made elsewhere (another instance or process); never called for this manager's own.
    std::function<void()> onLibraryChanged;
    std::function<void(unsigned bankId)> onBankIndexChanged;
    std::function<void(unsigned bankId, unsigned songId)> onSongIndexChanged;
    std::function<void()> onClipboardChanged;

private:
    juce::File getLibraryFile() const;
    juce::File getBankFolder(unsigned bank) const;
    juce::File getSongFolder(unsigned bank, unsigned song) const;
    juce::File getBankIndexFile(unsigned bank) const;
    juce::File getSongIndexFile(unsigned bank, unsigned song) const;
    juce::File getClipboardFile() const;

    bool loadLibrary();
    bool loadBankIndex(BankEntry& bank, int banksBefore);
    bool loadSongIndex(unsigned bank, SongEntry& song);
    bool writeFile(const juce::File& target, const juce::XmlElement& root);
    bool removeFromDisk(const juce::File& fileOrFolder);
    void noteWriteFailure(const juce::String& text);
    bool writeLibrary();
    bool writeBankIndex(unsigned bank);
    bool writeSongIndex(unsigned bank, unsigned song);
    // Write an entry that need not be in the model yet (one being read), taking its new stamp.
    bool writeBankIndexOf(BankEntry& bank);
    bool writeSongIndexOf(unsigned bank, SongEntry& song);
    void buildFirstStartLibrary();
    using Files = PresetLibraryFiles;
    bool rebuildLibraryFromDisk();
    void songsFromDisk(BankEntry& bank);
    void presetsFromDisk(unsigned bank, SongEntry& song);
    void rebuildBankIndex(BankEntry& bank, int banksBefore, const Files::ReadResult& read);
    void rebuildSongIndex(unsigned bank, SongEntry& song, const Files::ReadResult& read);
    void noteDamage(const Files::ReadResult& read, const juce::File& file, const juce::String& rebuiltFrom);
    void completeFactoryIndexes();
    void rereadLibraryIfChanged();
    void reloadLibraryKeepingSelection();
    void rereadBankIfChanged(unsigned bank);
    void rereadSongIfChanged(unsigned bank, unsigned song);
    void moveSelectionOffUnlisted();

    const BankEntry* findBank(unsigned bank) const;
    BankEntry* findBank(unsigned bank);
    const SongEntry* findSong(unsigned bank, unsigned song) const;
    SongEntry* findSong(unsigned bank, unsigned song);

    void setSelection(unsigned bank, unsigned song, unsigned preset);
    void watchCurrent();
    unsigned firstSongOf(unsigned bank) const;
    unsigned firstPresetOf(unsigned bank, unsigned song) const;

    juce::ValueTree readStateFile(const juce::File& file);
    void stripExcludedParameters(juce::ValueTree& state) const;
    // Drops every entry the parameter layout does not know (see halvek::keepKnownParameters).
    void keepKnownParameters(juce::ValueTree& state) const;
    void graftLiveExcludedParameters(juce::ValueTree& state);
    void replaceParameterState(juce::ValueTree& state);
    void resetParametersToDefaults();
    void clearPendingSelection();
    void valueTreeRedirected(juce::ValueTree&) override { selectionNotLoaded = false; }

    juce::AudioProcessorValueTreeState& parameters;
    const juce::StringArray excludedParameterIds;
    std::shared_ptr<PresetSync> sync;

    // modelLock guards banks and the counters: the message thread changes them under it, other
    // threads read them under it. Never held while calling out or writing files.
    mutable std::mutex modelLock;
    std::vector<BankEntry> banks;
    unsigned nextBankId = 1;

    // Written on the message thread; the hex getters also run on the thread a host saves its state on.
    std::atomic<unsigned> bankId{0}, songId{0}, presetId{0};
    std::atomic<unsigned> pendingBankId{0}, pendingSongId{0}, pendingPresetId{0};
    // The id a project names for one level: the selected one, or the one a restore left pending.
    static unsigned selectedOrPending(unsigned id, const std::atomic<unsigned>& pending);
    bool pendingSelection = false;

    // The content of the current preset's file and the file's stamp when it was read or written.
    juce::ValueTree savedState;
    // selectBank or selectSong moved the selection and neither a load nor another whole state (an
    // A/B side, a paste, the host's project, which the host may restore on its own thread) followed
    // yet; in the load modes that keep gear ahead the load waits for the preloading job.
    std::atomic<bool> selectionNotLoaded{false};
    // The selection (as the hex getters resolve it) whose values the parameters held when
    // selectionNotLoaded was last set; stored before the flag, so a reader that sees it set finds them.
    std::atomic<unsigned> soundingBankId{0}, soundingSongId{0}, soundingPresetId{0};
    void rememberSoundingSelection();
    halvek::FileStamp savedFileStamp;

    juce::String lastError;
    juce::String writeFailure;
    // A damaged library.xml that could not be set aside: it is never written over.
    bool libraryFileKept = false;
    // Why library.xml was set aside at the last read, until the library is rebuilt (message thread).
    std::optional<PresetLibraryFiles::ReadResult> libraryReadProblem;
    juce::StringArray damageReports;
    // library.xml as last read or written here (message thread).
    halvek::FileStamp libraryStamp;

    JUCE_DECLARE_NON_COPYABLE(PresetManager)
};
