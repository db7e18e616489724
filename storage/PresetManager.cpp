/*
 * Keeps a library of banks, songs and presets in memory and mirrors it to a tree of XML index
 * files and preset files, where ids name the folders and files. Loading goes from the library
 * index down through each bank's index to each song's, and an index set aside as damaged is
 * rebuilt from the folders below it. An edit takes the cross-process lock, re-reads the index it
 * will rewrite if its stamp changed, changes the model under modelLock, then writes the index and
 * tells the sync object. The selection is three atomic ids, and loading or saving moves the
 * parameter tree's state between the live parameters and the selected file. Writes by other
 * instances come back through the Changed methods, which skip reports this instance caused.
 */
#include "storage/PresetManager.h"

#include "core/KnownParameters.h"
#include "core/LegacyEqMigration.h"
#include "core/TypedNumber.h"
#include "modules/ModuleIndexRegistry.h"
#include "storage/AtomicFileWriter.h"
#include "storage/CrossProcessHold.h"
#include "storage/DamagedFiles.h"
#include "storage/FactoryLibrary.h"
#include "storage/Folders.h"
#include "storage/PresetLibraryFiles.h"
#include "storage/SafeXmlReader.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

namespace
{
// Identifiers are pooled strings, so building these once spares a pool lookup at each property
// access.
const juce::Identifier idProp{"id"};
const juce::Identifier valueProp{"value"};
const juce::String parametersTag{"Parameters"};

// Kept out of use so that the usual `counter = id + 1` cannot wrap: the highest id handed out is
// 0xfffffffe, which leaves the counter at this value and so without room.
constexpr unsigned invalidId = 0xffffffffu;
// Applied to normalised values from 0 to 1, so it is the same share of each parameter's range
// whatever its unit. It absorbs the rounding of a trip through text and float.
constexpr float modifiedTolerance = 1.0e-6f;

// A counter that would hand out 0xffffffff (or has wrapped to 0) has no id left to give.
bool counterHasRoom(unsigned counter)
{
    return counter != 0 && counter < invalidId;
}

// The first id from `counter` on whose files are not on disk, or 0 when none is left. Files under
// an id the counter has not reached belong to entries that a lost or unreadable index no longer
// lists: they are still the user's, and a new entry written over them would destroy them.
template <typename Taken> unsigned firstFreeId(unsigned counter, Taken&& taken)
{
    // With a counter of 5 and files on disk for 5 and 6, the result is 7. The room check comes
    // first, so the search stops at the top value and does not wrap round.
    while (counterHasRoom(counter) && taken(counter))
        ++counter;
    return counterHasRoom(counter) ? counter : 0u;
}

// Keeps a counter above the ids found on disk: a counter of 1 and id 7 give 8, and a later id 3
// leaves it at 8.
void raiseCounter(unsigned& counter, unsigned id)
{
    if (id >= counter)
        counter = id + 1;
}

// The value of a PARAM as a finite number; false for "nan", "inf" and text that is not a number.
bool finiteValue(const juce::var& value, double& out)
{
    if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
    {
        // Typed numbers need no parsing, and a bool counts as 0 or 1. A double can still be NaN or
        // infinite, hence the check.
        out = (double) value;
        return std::isfinite(out);
    }
    if (!value.isString())
        return false;
    // Trimmed because the test below wants the parse to end exactly at the terminator; a trailing
    // space would otherwise reject a good number.
    const auto text = value.toString().trim();
    if (text.isEmpty())
        return false;
    // Points into the storage of `text`, which therefore has to stay alive and unchanged until the
    // end pointer has been checked.
    const auto* start = text.toRawUTF8();
    char* end = nullptr;
    out = std::strtod(start, &end);
    // All of the text has to be a number: "1.5dB" stops at the "d" and is refused, text with no
    // digits leaves `end` at `start`, and "1e999" parses to infinity and fails the last test.
    return end != start && *end == 0 && std::isfinite(out);
}

// Drops every PARAM child whose value is not a finite number: a NaN would reach the parameters
// and the host, and the parameter keeps its live value instead. The values kept become numbers:
// JUCE's parameter tree would otherwise read their text with its own parser, and cast them to float.
void dropNonFiniteValues(juce::ValueTree& state)
{
    // Runs backwards, so that removing a child does not shift the ones still to be visited.
    for (int i = state.getNumChildren(); --i >= 0;)
    {
        auto child = state.getChild(i);
        // A child without a value stays in the tree: there is no number to check in it.
        if (!child.hasProperty(valueProp))
            continue;
        double v = 0.0;
        // A finite double such as 1e300 is dropped as well, since it does not fit the float that
        // the parameter will hold.
        if (finiteValue(child.getProperty(valueProp), v) && std::abs(v) <= (double) std::numeric_limits<float>::max())
            child.setProperty(valueProp, v, nullptr);
        else
            state.removeChild(i, nullptr);
    }
}

juce::String songNameFor(int n)
{
    return "Song " + juce::String(n);
}
juce::String presetNameFor(int n)
{
    return "Preset " + juce::String(n);
}
juce::String bankNameFor(int n)
{
    return "Bank " + juce::String(n);
}

// Makes the entry in memory only. The caller supplies an id taken from the bank's counter and
// writes the song's index afterwards.
PresetManager::SongEntry buildSong(unsigned id, const juce::String& name, int presetCount)
{
    PresetManager::SongEntry song;
    song.id = id;
    song.name = name;
    // The lower limit gives a new song at least one preset, so a count of 0 or less still makes
    // "Preset 1".
    const int count = juce::jlimit(1, PresetManager::maxEntries, presetCount);
    // Preset ids come from the song's own counter: they are unique within the song, and two songs
    // can both hold the same preset id.
    for (int i = 0; i < count; ++i)
        song.presets.push_back({song.nextPresetId++, presetNameFor(i + 1)});
    return song;
}

// Returns the position, or -1 for an id that is not listed; callers test for a negative result
// before they index with it.
template <typename Entry> int indexOfId(const std::vector<Entry>& list, unsigned id)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return (int) i;
    return -1;
}

// newIndex names a gap in the list as it is before the move, from 0 (before the first entry) to
// the size (after the last). An unknown id, or the gap right before the entry, changes nothing and
// returns false.
template <typename Entry> bool moveEntry(std::vector<Entry>& list, unsigned id, int newIndex)
{
    const int from = indexOfId(list, id);
    if (from < 0)
        return false;
    const int count = (int) list.size();
    const int gap = juce::jlimit(0, count, newIndex);
    if (gap == from)
        return false;
    auto entry = list[(size_t) from];
    list.erase(list.begin() + from);
    // Taking the entry out shifts the gaps behind it down by one. In A B C D, moving A to gap 2
    // inserts at 1 and gives B A C D; moving D to gap 1 inserts at 1 unchanged and gives A D B C.
    const int to = from < gap ? gap - 1 : gap;
    list.insert(list.begin() + to, entry);
    return true;
}

} // namespace

//==============================================================================
PresetManager::PresetManager(juce::AudioProcessorValueTreeState& p, const juce::StringArray& excludedIds)
    : parameters(p), excludedParameterIds(excludedIds), sync(PresetSync::getSharedSync())
{
    // The first thing a process of the program writes is the library: what a killed write of an
    // earlier process left goes before.
    halvek::AtomicFileWriter::removeLeftoversOnce();
    // The folder has to be there before the library is read, because a first start writes its
    // index into it right away.
    const auto root = presetsRootDirectory();
    if (!root.exists())
        root.createDirectory();

    // A library index that does not read (or is lost) is rebuilt from the bank folders on disk:
    // the user's banks stay listed. Only an empty library folder is a first start.
    if (!loadLibrary())
    {
        // With a damaged library file that could not be set aside, the rebuild is skipped. The
        // first-start library is then built in memory only, as writeLibrary refuses to replace
        // that file.
        if (libraryFileKept || !rebuildLibraryFromDisk())
            buildFirstStartLibrary();
        // A rebuild gives a bank that still has its own index just an id and a name. This second
        // load reads that index and so brings in the bank's songs and presets.
        loadLibrary();
    }
    // Comes before the selection is made: on a first start the factory bank has no songs until
    // this has run.
    completeFactoryIndexes();

    const auto firstBank = banks.empty() ? 0u : banks.front().id;
    const auto firstSong = firstSongOf(firstBank);
    // Only the ids are set. No preset is loaded here, so the parameters keep the values they have.
    setSelection(firstBank, firstSong, firstPresetOf(firstBank, firstSong));

    parameters.state.addListener(this);
    // Registered once the model and the selection are complete, so that no report from the sync
    // object meets a half-built manager.
    sync->addListener(this);
    watchCurrent();
}

PresetManager::~PresetManager()
{
    // Both registrations end before the members are destroyed, so that no report arrives at an
    // object that is going away.
    sync->removeListener(this);
    parameters.state.removeListener(this);
}

//==============================================================================
juce::String PresetManager::toHexId(unsigned id)
{
    // At least four lower-case digits: 1 gives "0001", 26 gives "001a", and 0x12345 gives "12345"
    // uncut. Folder and file names are built from this text, so a change of format would leave
    // existing libraries unfound.
    return juce::String::toHexString((juce::int64) id).toLowerCase().paddedLeft('0', 4);
}

unsigned PresetManager::parseHexId(const juce::String& text)
{
    // Text without a hex digit gives 0, the id that stands for no selection.
    return (unsigned) text.getHexValue32();
}

// Zero means that nothing is selected at this level. A restored id whose entry is not listed yet
// is then given instead, so that the selection asked for is not lost to whoever records it.
unsigned PresetManager::selectedOrPending(unsigned id, const std::atomic<unsigned>& pending)
{
    return id != 0 ? id : pending.load();
}

juce::String PresetManager::getCurrentBankIdHex() const
{
    return toHexId(selectedOrPending(currentBankId(), pendingBankId));
}

juce::String PresetManager::getCurrentSongIdHex() const
{
    return toHexId(selectedOrPending(currentSongId(), pendingSongId));
}

juce::String PresetManager::getCurrentPresetIdHex() const
{
    return toHexId(selectedOrPending(currentPresetId(), pendingPresetId));
}

// Choosing a bank or song moves the selection before any preset of it has loaded. Until one has,
// the parameters still hold the earlier sound, and its remembered ids are returned instead of the
// current ones.
std::array<juce::String, 3> PresetManager::getSoundingSelectionHex() const
{
    if (selectionNotLoaded.load())
        return {toHexId(soundingBankId.load()), toHexId(soundingSongId.load()), toHexId(soundingPresetId.load())};
    return {getCurrentBankIdHex(), getCurrentSongIdHex(), getCurrentPresetIdHex()};
}

// Has to run before the selection moves and before the pending ids are cleared, as it reads both.
// With 1/1/2 sounding, choosing bank 2 and then bank 3 leaves 1/1/2 remembered.
void PresetManager::rememberSoundingSelection()
{
    // A second change before the first one's preset has loaded leaves the sound where it was.
    if (selectionNotLoaded.load())
        return;
    soundingBankId.store(selectedOrPending(currentBankId(), pendingBankId));
    soundingSongId.store(selectedOrPending(currentSongId(), pendingSongId));
    soundingPresetId.store(selectedOrPending(currentPresetId(), pendingPresetId));
}

juce::File PresetManager::presetsRootDirectory()
{
    return halvek::folders::presetsFolder();
}

juce::File PresetManager::getLibraryFile() const
{
    return presetsRootDirectory().getChildFile("library.xml");
}
juce::File PresetManager::getClipboardFile() const
{
    return presetsRootDirectory().getChildFile(".clipboard.xml");
}

// Folders carry the id and not the name, so a rename or a move rewrites index files and leaves the
// folders where they are.
juce::File PresetManager::getBankFolder(unsigned bank) const
{
    return presetsRootDirectory().getChildFile("Bank_" + toHexId(bank));
}

juce::File PresetManager::getSongFolder(unsigned bank, unsigned song) const
{
    return getBankFolder(bank).getChildFile("Song_" + toHexId(song));
}

juce::File PresetManager::getBankIndexFile(unsigned bank) const
{
    return getBankFolder(bank).getChildFile("bank.xml");
}

juce::File PresetManager::getSongIndexFile(unsigned bank, unsigned song) const
{
    return getSongFolder(bank, song).getChildFile("song.xml");
}

// Bank 1, song 2, preset 10 is Bank_0001/Song_0002/000a.preset below the root.
juce::File PresetManager::getPresetFile(unsigned bank, unsigned song, unsigned preset) const
{
    return getSongFolder(bank, song).getChildFile(toHexId(preset) + ".preset");
}

// An empty File when no preset is selected; existsAsFile is false for it.
juce::File PresetManager::getCurrentPresetFile() const
{
    if (currentPresetId() == 0)
        return {};
    return getPresetFile(currentBankId(), currentSongId(), currentPresetId());
}

// A listed preset need not have a file: one that has not been saved is just an entry in its song's
// index and loads as the default values.
bool PresetManager::presetFileExists(unsigned preset) const
{
    return getPresetFile(currentBankId(), currentSongId(), preset).existsAsFile();
}

// The clipboard is a file in the shared library folder, so something copied in one instance can be
// pasted in another, also in another process.
bool PresetManager::hasClipboard() const
{
    return getClipboardFile().existsAsFile();
}

//==============================================================================
const PresetManager::BankEntry* PresetManager::findBank(unsigned bank) const
{
    // Takes no lock itself: the listing methods call it with modelLock held. The pointer leads
    // into the vector, so it is stale once banks are added, erased or replaced.
    for (const auto& b : banks)
        if (b.id == bank)
            return &b;
    return nullptr;
}

PresetManager::BankEntry* PresetManager::findBank(unsigned bank)
{
    // The object is not const here, so casting the constness away again is allowed, and the search
    // is written once.
    return const_cast<BankEntry*>(std::as_const(*this).findBank(bank));
}

const PresetManager::SongEntry* PresetManager::findSong(unsigned bank, unsigned song) const
{
    // The pointer returned leads into the bank's song list and goes stale when either that list or
    // the bank list is replaced.
    if (const auto* b = findBank(bank))
        for (const auto& s : b->songs)
            if (s.id == song)
                return &s;
    return nullptr;
}

PresetManager::SongEntry* PresetManager::findSong(unsigned bank, unsigned song)
{
    return const_cast<SongEntry*>(std::as_const(*this).findSong(bank, song));
}

// Gives 0 for an unknown bank and for one without songs, so the result can go straight into
// setSelection or firstPresetOf, which gives 0 for it in turn.
unsigned PresetManager::firstSongOf(unsigned bank) const
{
    const auto* b = findBank(bank);
    return b != nullptr && !b->songs.empty() ? b->songs.front().id : 0u;
}

unsigned PresetManager::firstPresetOf(unsigned bank, unsigned song) const
{
    const auto* s = findSong(bank, song);
    return s != nullptr && !s->presets.empty() ? s->presets.front().id : 0u;
}

// Moves the three ids and nothing else. The callers load the preset, drop the snapshot and renew
// the watch as their case needs.
void PresetManager::setSelection(unsigned bank, unsigned song, unsigned preset)
{
    bankId.store(bank);
    songId.store(song);
    presetId.store(preset);
}

// To be called after the bank or song changes; until then the sync object goes on watching the
// ones given to it before.
void PresetManager::watchCurrent()
{
    sync->watch(this, currentBankId(), currentSongId());
}

//==============================================================================
// Readers.

bool PresetManager::loadLibrary()
{
    const auto file = getLibraryFile();
    if (!file.existsAsFile())
        return false;
    // Taken before the read: a write that lands during it leaves a stamp that differs.
    libraryStamp = halvek::FileStamp::of(file);
    Files::Index index;
    const auto read = Files::readIndex(file, "PresetLibrary", "Bank", "nextBankId", index);
    // Set anew at each read, so a later good read lifts the ban on writing that writeLibrary takes
    // from this flag.
    libraryFileKept = read.outcome == Files::Outcome::damagedInPlace;
    if (read.outcome != Files::Outcome::read)
    {
        // Held back until rebuildLibraryFromDisk has made the new list, as the report tells what
        // the list was rebuilt from.
        if (read.outcome == Files::Outcome::setAside)
            libraryReadProblem = read;
        return false;
    }

    // The new list is built apart from the model, so the slow reading happens without the lock,
    // and another thread sees either the old list or the complete new one. A failed read above
    // leaves the old list in place.
    std::vector<BankEntry> banksRead;
    for (const auto& entry : index.entries)
    {
        // An index that cannot be read now keeps the entries this manager already knew.
        const auto* known = findBank(entry.id);
        BankEntry bank = known != nullptr ? *known : BankEntry();
        bank.id = entry.id;
        bank.name = entry.name;
        // The number of banks read so far serves for a default name: a third bank with no name
        // anywhere becomes "Bank 3".
        loadBankIndex(bank, (int) banksRead.size());
        banksRead.push_back(std::move(bank));
    }

    const std::lock_guard lock(modelLock);
    // The old list moves into `banksRead`, which is declared before the lock and is therefore
    // destroyed after the lock is released.
    banks.swap(banksRead);
    nextBankId = index.counter;
    return true;
}

// Works on an entry the caller owns, which the caller puts into the model under modelLock. False
// means that the file did not supply the songs; the entry may still have been rebuilt and is to be
// used all the same.
bool PresetManager::loadBankIndex(BankEntry& bank, int banksBefore)
{
    const auto file = getBankIndexFile(bank.id);
    // Taken before the read: a write that lands during it leaves a stamp that differs.
    const auto stamp = halvek::FileStamp::of(file);
    if (!file.existsAsFile())
    {
        if (bank.name.isEmpty())
            bank.name = bankNameFor(banksBefore + 1);
        // With no index file and none set aside as damaged, the bank really lists nothing. After a
        // file was set aside, the songs already known are the better record and stay.
        if (!Files::wasSetAside(file))
        {
            bank.songs.clear();
            bank.nextSongId = 1;
        }
        bank.indexStamp = {};
        return false;
    }
    Files::Index index;
    const auto read = Files::readIndex(file, "BankIndex", "Song", "nextSongId", index);
    if (read.outcome != Files::Outcome::read)
    {
        // Taken again because the failed read may have moved the file aside. A damaged file left
        // in place keeps this stamp, so it is not read again until it changes; a rebuild replaces
        // the stamp with that of the file it writes.
        bank.indexStamp = halvek::FileStamp::of(file);
        if (read.outcome == Files::Outcome::setAside)
            rebuildBankIndex(bank, banksBefore, read);
        return false;
    }
    bank.indexStamp = stamp;

    // The bank's own index decides its name. The name that came from the library index is used
    // when this one has none.
    bank.name = index.hasName ? index.name : (bank.name.isNotEmpty() ? bank.name : bankNameFor(1));
    std::vector<SongEntry> songs;
    for (const auto& entry : index.entries)
    {
        // Starts from the song as known, so that a song index that does not read now leaves its
        // presets listed.
        const int known = indexOfId(bank.songs, entry.id);
        SongEntry song = known >= 0 ? bank.songs[(size_t) known] : SongEntry();
        song.id = entry.id;
        song.name = entry.name;
        loadSongIndex(bank.id, song);
        songs.push_back(std::move(song));
    }
    // Assigned after the loop, which looks up the known songs in the old list.
    bank.songs = std::move(songs);
    bank.nextSongId = index.counter;
    return true;
}

// The same steps as loadBankIndex one level down, again on an entry that the caller owns and puts
// into the model.
bool PresetManager::loadSongIndex(unsigned bank, SongEntry& song)
{
    const auto file = getSongIndexFile(bank, song.id);
    const auto stamp = halvek::FileStamp::of(file);
    if (!file.existsAsFile())
    {
        if (song.name.isEmpty())
            song.name = songNameFor(1);
        if (!Files::wasSetAside(file))
        {
            // Starting again at 1 does not endanger preset files still in the folder: createPreset
            // skips ids whose file exists.
            song.presets.clear();
            song.nextPresetId = 1;
        }
        song.indexStamp = {};
        return false;
    }
    Files::Index index;
    const auto read = Files::readIndex(file, "SongIndex", "Preset", "nextPresetId", index);
    if (read.outcome != Files::Outcome::read)
    {
        song.indexStamp = halvek::FileStamp::of(file);
        if (read.outcome == Files::Outcome::setAside)
            rebuildSongIndex(bank, song, read);
        return false;
    }
    song.indexStamp = stamp;

    song.name = index.hasName ? index.name : (song.name.isNotEmpty() ? song.name : songNameFor(1));
    std::vector<PresetEntry> presets;
    // The song's index is the last level: a preset has no index of its own, so its id and name are
    // taken from here and no further file is opened.
    for (const auto& entry : index.entries)
        presets.push_back({entry.id, entry.named ? entry.name : presetNameFor(1)});
    song.presets = std::move(presets);
    song.nextPresetId = index.counter;
    return true;
}

//==============================================================================
// An index that did not read is rebuilt from what is on disk below it; what this manager already
// knew of it stands, as it is newer than anything the folders can tell.

void PresetManager::noteDamage(const Files::ReadResult& read, const juce::File& file, const juce::String& rebuiltFrom)
{
    // The parent folder is part of the message because each bank has a file of the same name:
    // "bank.xml in Bank_0003" tells which one is meant.
    damageReports.add(file.getFileName() + " in " + file.getParentDirectory().getFileName() + " could not be read (" +
                      read.problem + "). It is kept as " + read.keptAs.getFileName() +
                      ", and the list was rebuilt from " + rebuiltFrom + ".");
}

juce::StringArray PresetManager::takeDamageReports()
{
    // Handing the list over empties it, so each report is given out once.
    return std::exchange(damageReports, {});
}

bool PresetManager::rebuildLibraryFromDisk()
{
    const auto onDisk = Files::entriesOnDisk(presetsRootDirectory(), "Bank_", "bank.xml", "BankIndex");
    // Nothing on disk to rebuild from: the constructor takes false as a first start and builds the
    // factory bank.
    if (onDisk.empty())
        return false;
    std::vector<BankEntry> rebuilt;
    for (const auto& entry : onDisk)
    {
        BankEntry bank;
        bank.id = entry.id;
        bank.name = entry.named ? entry.name : bankNameFor((int) rebuilt.size() + 1);
        // A bank whose own index is lost too is rebuilt from its song folders alike.
        if (!getBankIndexFile(bank.id).exists())
        {
            // Nothing else describes this bank any more, so its songs are collected and its index
            // written now. A bank that has its index gets its songs from the load that follows the
            // rebuild.
            songsFromDisk(bank);
            writeBankIndexOf(bank);
        }
        rebuilt.push_back(std::move(bank));
    }
    {
        const std::lock_guard lock(modelLock);
        banks = std::move(rebuilt);
        // The last entry is taken to have the highest id, so this relies on entriesOnDisk listing
        // ids in ascending order: 1, 2 and 7 give a counter of 8.
        nextBankId = onDisk.back().id + 1;
    }
    // A library file that was simply absent left no problem behind, and then nothing is reported.
    if (libraryReadProblem.has_value())
        noteDamage(*libraryReadProblem, getLibraryFile(), "the bank folders on disk");
    libraryReadProblem.reset();
    writeLibrary();
    return true;
}

// Appends to the bank's list, so it is meant for a bank whose list is empty, as both callers see
// to.
void PresetManager::songsFromDisk(BankEntry& bank)
{
    for (const auto& entry : Files::entriesOnDisk(getBankFolder(bank.id), "Song_", "song.xml", "SongIndex"))
    {
        SongEntry song;
        song.id = entry.id;
        song.name = entry.named ? entry.name : songNameFor((int) bank.songs.size() + 1);
        // A song with its own index is loaded in the usual way, which can also replace the name
        // given above. Without one, its presets are taken from the file names and a new index is
        // written.
        if (getSongIndexFile(bank.id, song.id).exists())
        {
            loadSongIndex(bank.id, song);
        }
        else
        {
            presetsFromDisk(bank.id, song);
            writeSongIndexOf(bank.id, song);
        }
        bank.songs.push_back(std::move(song));
        // Each id found pushes the counter past it, so that a song created later does not get the
        // id of one listed here.
        raiseCounter(bank.nextSongId, entry.id);
    }
}

void PresetManager::presetsFromDisk(unsigned bank, SongEntry& song)
{
    for (const auto id : Files::idsOnDisk(getSongFolder(bank, song.id), "", ".preset", false))
    {
        // File names tell ids but no names, so presets are named by their place: files 0003 and
        // 0007 become "Preset 1" and "Preset 2" and keep the ids 3 and 7.
        song.presets.push_back({id, presetNameFor((int) song.presets.size() + 1)});
        raiseCounter(song.nextPresetId, id);
    }
}

void PresetManager::rebuildBankIndex(BankEntry& bank, int banksBefore, const Files::ReadResult& read)
{
    // Songs this manager already knew are kept as they are; the folders are searched only when it
    // knew none.
    if (bank.songs.empty())
        songsFromDisk(bank);
    if (bank.name.isEmpty())
        bank.name = bankNameFor(banksBefore + 1);
    noteDamage(read, getBankIndexFile(bank.id), "the song folders on disk");
    // Uses the variant that takes an entry, because this bank is the caller's copy and may not be
    // in the model yet.
    writeBankIndexOf(bank);
}

void PresetManager::rebuildSongIndex(unsigned bank, SongEntry& song, const Files::ReadResult& read)
{
    // Known presets win over the files on disk, since they still have their names, which the file
    // names cannot supply.
    if (song.presets.empty())
        presetsFromDisk(bank, song);
    if (song.name.isEmpty())
        song.name = songNameFor(1);
    noteDamage(read, getSongIndexFile(bank, song.id), "the preset files on disk");
    writeSongIndexOf(bank, song);
}

//==============================================================================
// Writers.

bool PresetManager::writeFile(const juce::File& target, const juce::XmlElement& root)
{
    // Every index, preset and clipboard write comes through here, so the reason of a failure is
    // recorded in one place and callers need to test only the bool.
    const auto written = Files::writeDocument(target, root);
    if (written.failed())
        noteWriteFailure(written.getErrorMessage());
    return written.wasOk();
}

bool PresetManager::removeFromDisk(const juce::File& fileOrFolder)
{
    // Nothing to delete counts as success: a preset that was not saved has no file.
    if (!fileOrFolder.exists())
        return true;
    const bool removed = fileOrFolder.isDirectory() ? fileOrFolder.deleteRecursively() : fileOrFolder.deleteFile();
    if (!removed)
        noteWriteFailure("Could not delete " + fileOrFolder.getFullPathName() + ".");
    return removed;
}

void PresetManager::noteWriteFailure(const juce::String& text)
{
    // The first failure of an action is the one that explains it; later ones usually follow from it.
    if (writeFailure.isEmpty())
        writeFailure = text;
}

juce::String PresetManager::takeWriteFailure()
{
    // Emptied as it is taken, so that the first failure of the next action can be recorded.
    return std::exchange(writeFailure, {});
}

bool PresetManager::writeLibrary()
{
    // Never replace what could not be kept: the library then lives in memory only.
    if (libraryFileKept)
    {
        noteWriteFailure("Could not write " + getLibraryFile().getFullPathName() +
                         ": the damaged file could not be set aside, so it is left as it was.");
        return false;
    }
    // Bank names are stored here and in each bank's own index, which is why a rename writes both.
    std::vector<Files::Entry> entries;
    for (const auto& b : banks)
        entries.push_back({b.id, b.name});
    const auto root = Files::indexDocument("PresetLibrary", 0, {}, "nextBankId", nextBankId, "Bank", entries);
    if (!writeFile(getLibraryFile(), *root))
        return false;
    // Records this instance's own write, so that the next rereadLibraryIfChanged does not take it
    // for someone else's.
    libraryStamp = halvek::FileStamp::of(getLibraryFile());
    // `this` goes along as the origin, by which libraryChanged knows the report as its own and
    // skips it.
    sync->noteLibraryWritten(this);
    return true;
}

bool PresetManager::writeBankIndex(unsigned bank)
{
    const auto* b = findBank(bank);
    if (b == nullptr)
        return false;
    // The write puts the new stamp into the entry it is given. Using a copy lets the file be
    // written without modelLock held; the stamp then goes into the model under the lock.
    auto entry = *b;
    if (!writeBankIndexOf(entry))
        return false;
    const std::lock_guard lock(modelLock);
    findBank(bank)->indexStamp = entry.indexStamp;
    return true;
}

bool PresetManager::writeBankIndexOf(BankEntry& bank)
{
    // Ids and names of the songs only: each song's presets are in that song's own index, so a
    // change to a preset does not rewrite this file.
    std::vector<Files::Entry> entries;
    for (const auto& s : bank.songs)
        entries.push_back({s.id, s.name});
    const auto root =
        Files::indexDocument("BankIndex", bank.id, bank.name, "nextSongId", bank.nextSongId, "Song", entries);
    if (!writeFile(getBankIndexFile(bank.id), *root))
        return false;
    bank.indexStamp = halvek::FileStamp::of(getBankIndexFile(bank.id));
    sync->noteBankIndexWritten(bank.id, this);
    return true;
}

bool PresetManager::writeSongIndex(unsigned bank, unsigned song)
{
    const auto* s = findSong(bank, song);
    if (s == nullptr)
        return false;
    // The same copy, write and stamp steps as in writeBankIndex.
    auto entry = *s;
    if (!writeSongIndexOf(bank, entry))
        return false;
    const std::lock_guard lock(modelLock);
    findSong(bank, song)->indexStamp = entry.indexStamp;
    return true;
}

bool PresetManager::writeSongIndexOf(unsigned bank, SongEntry& song)
{
    std::vector<Files::Entry> entries;
    for (const auto& p : song.presets)
        entries.push_back({p.id, p.name});
    const auto root =
        Files::indexDocument("SongIndex", song.id, song.name, "nextPresetId", song.nextPresetId, "Preset", entries);
    if (!writeFile(getSongIndexFile(bank, song.id), *root))
        return false;
    song.indexStamp = halvek::FileStamp::of(getSongIndexFile(bank, song.id));
    // Also how other instances learn of a changed preset file: a save rewrites this index just to
    // send the notice.
    sync->noteSongIndexWritten(bank, song.id, this);
    return true;
}

// Writes the library index alone. The bank's songs and presets are added by
// completeFactoryIndexes, which also finishes a start that was cut short after this point.
void PresetManager::buildFirstStartLibrary()
{
    BankEntry bank;
    bank.id = 1;
    bank.name = halvek::factory::bankName;
    {
        const std::lock_guard lock(modelLock);
        banks.clear();
        banks.push_back(bank);
        // Id 1 is taken by the factory bank, so the next bank gets 2.
        nextBankId = 2;
    }
    writeLibrary();
}

// A start cut short (the process killed, the disk full) may have written the library but not the
// factory bank's index or some of its songs' indexes; every start writes those still missing, so the
// factory library completes whenever a start gets that far. Index files found on disk belong to the
// user (or to a library that was lost): they are read, never replaced by the factory listing, and
// nor is one set aside as damaged.
void PresetManager::completeFactoryIndexes()
{
    const auto factoryBank = getFactoryBankId();
    if (factoryBank == 0)
        return;
    const auto& table = halvek::factory::songs();

    const auto bankIndex = getBankIndexFile(factoryBank);
    if (!bankIndex.exists() && !Files::wasSetAside(bankIndex))
    {
        {
            const std::lock_guard lock(modelLock);
            auto* bank = findBank(factoryBank);
            bank->songs.clear();
            // Counting starts at 1 so that the song at table position h gets id h + 1, which the
            // loop below relies on to find it again.
            bank->nextSongId = 1;
            for (const auto& fs : table)
            {
                SongEntry song;
                song.id = bank->nextSongId++;
                song.name = fs.name;
                bank->songs.push_back(std::move(song));
            }
        }
        // Outside the block above, because writeBankIndex takes modelLock itself to store the
        // stamp.
        writeBankIndex(factoryBank);
    }

    // The factory's own songs are those with the ids the first start gave them (ids are never reused).
    for (size_t h = 0; h < table.size(); ++h)
    {
        const auto songId = (unsigned) h + 1;
        const auto songIndex = getSongIndexFile(factoryBank, songId);
        // A factory song that the user deleted is not found in the bank and is not brought back.
        if (findSong(factoryBank, songId) == nullptr || songIndex.exists() || Files::wasSetAside(songIndex))
            continue;
        {
            const std::lock_guard lock(modelLock);
            auto* song = findSong(factoryBank, songId);
            song->presets.clear();
            song->nextPresetId = 1;
            for (const auto& fp : table[h].presets)
                song->presets.push_back({song->nextPresetId++, fp.name});
        }
        // Here too the lock is released first, since writeSongIndex takes it.
        writeSongIndex(factoryBank, songId);
    }
}

// The watcher polls only the bank and song each instance shows, once a second, and takes a file's
// present stamp when it starts watching it, trusting the model to match. Another process may have
// rewritten any other index meanwhile, or the watched ones since the last poll; a write from the
// older model would then drop the entries it added. So an index is read again as the user turns to
// it and before every change written to it. A change
// whose write failed stays in the model unless the file has since been written by someone else; a
// file that has gone is no newer listing, and the model's is then the only record of the entries.
// The bank list is written whole as well: one another process rewrote since the watcher last looked
// is read again first, with the selection kept where it can be.
void PresetManager::rereadLibraryIfChanged()
{
    const auto stamp = halvek::FileStamp::of(getLibraryFile());
    if (!stamp.exists || stamp == libraryStamp || libraryFileKept)
        return;
    reloadLibraryKeepingSelection();
}

// Can replace the bank's entry in the model, so pointers from findBank or findSong taken before
// the call are stale after it. Callers look their entry up again afterwards.
void PresetManager::rereadBankIfChanged(unsigned bank)
{
    const int index = indexOfId(banks, bank);
    if (index < 0)
        return;
    const auto stamp = halvek::FileStamp::of(getBankIndexFile(bank));
    if (!stamp.exists || stamp == banks[(size_t) index].indexStamp)
        return;
    // Read into a copy, which holds the known songs in case the file does not read, and moved into
    // the model as a whole.
    auto entry = banks[(size_t) index];
    loadBankIndex(entry, index);
    {
        const std::lock_guard lock(modelLock);
        banks[(size_t) index] = std::move(entry);
    }
    moveSelectionOffUnlisted();
}

// Like rereadBankIfChanged, this replaces the entry and can move the selection, so callers read
// both after the call or compare them with what they held before.
void PresetManager::rereadSongIfChanged(unsigned bank, unsigned song)
{
    const auto* s = findSong(bank, song);
    if (s == nullptr)
        return;
    const auto stamp = halvek::FileStamp::of(getSongIndexFile(bank, song));
    if (!stamp.exists || stamp == s->indexStamp)
        return;
    auto entry = *s;
    loadSongIndex(bank, entry);
    {
        const std::lock_guard lock(modelLock);
        *findSong(bank, song) = std::move(entry);
    }
    moveSelectionOffUnlisted();
}

// The write that follows a re-read takes the stamp the watcher would have reported, so the repair
// the report would have made is made here: a save must not go to a song or preset no index lists.
void PresetManager::moveSelectionOffUnlisted()
{
    const auto bank = currentBankId();
    auto song = currentSongId();
    auto preset = currentPresetId();
    // Without a listed bank or a chosen song there is nothing here to repair. A bank that vanished
    // is handled by reloadLibraryKeepingSelection.
    if (findBank(bank) == nullptr || song == 0)
        return;
    if (findSong(bank, song) == nullptr)
    {
        // With 1/4/2 selected and song 4 no longer listed, the selection goes to the bank's first
        // song and that song's first preset. When just the preset has gone, the song stays and its
        // first preset is chosen. A preset of 0 stays 0.
        song = firstSongOf(bank);
        preset = firstPresetOf(bank, song);
    }
    else if (preset != 0 && indexOfId(findSong(bank, song)->presets, preset) < 0)
    {
        preset = firstPresetOf(bank, song);
    }
    // An unchanged selection keeps its snapshot, which is still the right one to compare with.
    if (song == currentSongId() && preset == currentPresetId())
        return;
    setSelection(bank, song, preset);
    clearSavedSnapshot();
    watchCurrent();
}

//==============================================================================
// Listing.

juce::Array<unsigned> PresetManager::getBankIds() const
{
    // Listings are copied out under the lock, so the caller holds nothing that points into the
    // model.
    const std::lock_guard lock(modelLock);
    juce::Array<unsigned> ids;
    for (const auto& b : banks)
        ids.add(b.id);
    return ids;
}

juce::String PresetManager::getBankName(unsigned bank) const
{
    const std::lock_guard lock(modelLock);
    const auto* b = findBank(bank);
    // An unknown bank gives an empty string, so a caller holding an id that was deleted meanwhile
    // needs no special case.
    return b != nullptr ? b->name : juce::String();
}

juce::Array<unsigned> PresetManager::getSongIds(unsigned bank) const
{
    const std::lock_guard lock(modelLock);
    juce::Array<unsigned> ids;
    if (const auto* b = findBank(bank))
        for (const auto& s : b->songs)
            ids.add(s.id);
    return ids;
}

juce::String PresetManager::getSongName(unsigned bank, unsigned song) const
{
    const std::lock_guard lock(modelLock);
    const auto* s = findSong(bank, song);
    return s != nullptr ? s->name : juce::String();
}

juce::Array<unsigned> PresetManager::getPresetIds(unsigned bank, unsigned song) const
{
    const std::lock_guard lock(modelLock);
    juce::Array<unsigned> ids;
    if (const auto* s = findSong(bank, song))
        for (const auto& p : s->presets)
            ids.add(p.id);
    return ids;
}

juce::String PresetManager::getPresetName(unsigned bank, unsigned song, unsigned preset) const
{
    const std::lock_guard lock(modelLock);
    if (const auto* s = findSong(bank, song))
        for (const auto& p : s->presets)
            if (p.id == preset)
                return p.name;
    return {};
}

// The factory bank is known by its name alone, and the first bank with that name wins. Once it is
// renamed this gives 0, and completeFactoryIndexes and installFactoryLibrary leave it alone.
unsigned PresetManager::getFactoryBankId() const
{
    const std::lock_guard lock(modelLock);
    for (const auto& b : banks)
        if (b.name == halvek::factory::bankName)
            return b.id;
    return 0;
}

//==============================================================================
// Creating, renaming, deleting, moving.

unsigned PresetManager::createBank()
{
    // Held from the re-read to the last write, so that another process taking the same lock cannot
    // write between the two and have its entries dropped.
    const halvek::CrossProcessHold hold(sync->writeLock());
    rereadLibraryIfChanged();
    const auto free = firstFreeId(nextBankId, [this](unsigned id) { return getBankFolder(id).isDirectory(); });
    // A return of 0 means that nothing was created: the list is full or no id is left.
    if ((int) banks.size() >= maxEntries || free == 0)
        return 0;
    BankEntry bank;
    {
        const std::lock_guard lock(modelLock);
        bank.id = free;
        // Also passes the ids that were skipped: a counter of 4 with Bank_0004 on disk gives id 5
        // and a counter of 6.
        nextBankId = free + 1;
        // Named by its place in the list and not by its id: with three banks listed the new one is
        // "Bank 4".
        bank.name = bankNameFor((int) banks.size() + 1);
        bank.songs.push_back(buildSong(bank.nextSongId++, songNameFor(1), presetsOfNewSong));
        banks.push_back(bank);
    }
    // Written from the inside out. If the run stops in between, a folder stays behind that the
    // library does not list, and not a listed bank without its index.
    writeBankIndex(bank.id);
    writeSongIndex(bank.id, bank.songs.front().id);
    writeLibrary();
    return bank.id;
}

unsigned PresetManager::createSong(unsigned bank)
{
    const halvek::CrossProcessHold hold(sync->writeLock());
    // Done before the pointer below is taken, because it can replace the bank's entry.
    rereadBankIfChanged(bank);
    auto* b = findBank(bank);
    if (b == nullptr || (int) b->songs.size() >= maxEntries)
        return 0;
    const auto id = firstFreeId(b->nextSongId, [&](unsigned s) { return getSongFolder(bank, s).isDirectory(); });
    if (id == 0)
        return 0;
    {
        const std::lock_guard lock(modelLock);
        b->nextSongId = id + 1;
        b->songs.push_back(buildSong(id, songNameFor((int) b->songs.size() + 1), presetsOfNewSong));
    }
    // The song's own index goes first, so that the bank does not list a song that has nothing on
    // disk.
    writeSongIndex(bank, id);
    writeBankIndex(bank);
    return id;
}

unsigned PresetManager::createPreset(unsigned bank, unsigned song)
{
    const halvek::CrossProcessHold hold(sync->writeLock());
    rereadSongIfChanged(bank, song);
    auto* s = findSong(bank, song);
    if (s == nullptr || (int) s->presets.size() >= maxEntries)
        return 0;
    // Checks the file itself, since presets have no folder of their own. No preset file is written
    // here: the new preset is an index entry until it is saved.
    const auto id = firstFreeId(s->nextPresetId, [&](unsigned p) { return getPresetFile(bank, song, p).exists(); });
    if (id == 0)
        return 0;
    {
        const std::lock_guard lock(modelLock);
        s->nextPresetId = id + 1;
        s->presets.push_back({id, presetNameFor((int) s->presets.size() + 1)});
    }
    writeSongIndex(bank, song);
    return id;
}

void PresetManager::renameBank(unsigned bank, const juce::String& name)
{
    const halvek::CrossProcessHold hold(sync->writeLock());
    rereadLibraryIfChanged();
    // The bank list offers banks this instance does not show.
    rereadBankIfChanged(bank);
    auto* b = findBank(bank);
    if (b == nullptr)
        return;
    {
        const std::lock_guard lock(modelLock);
        b->name = name;
    }
    // The name is in both files, and loadBankIndex prefers the one in the bank's index, so writing
    // the library alone would bring the old name back.
    writeBankIndex(bank);
    writeLibrary();
}

void PresetManager::renameSong(unsigned bank, unsigned song, const juce::String& name)
{
    const halvek::CrossProcessHold hold(sync->writeLock());
    // The song list offers songs this instance does not show; their song.xml is written whole.
    rereadBankIfChanged(bank);
    rereadSongIfChanged(bank, song);
    auto* s = findSong(bank, song);
    if (s == nullptr)
        return;
    {
        const std::lock_guard lock(modelLock);
        s->name = name;
    }
    // As with banks, the name is stored in the song's own index and in the bank's, and both have
    // to agree.
    writeSongIndex(bank, song);
    writeBankIndex(bank);
}

void PresetManager::renamePreset(unsigned bank, unsigned song, unsigned preset, const juce::String& name)
{
    const halvek::CrossProcessHold hold(sync->writeLock());
    rereadSongIfChanged(bank, song);
    auto* s = findSong(bank, song);
    if (s == nullptr)
        return;
    const int i = indexOfId(s->presets, preset);
    if (i < 0)
        return;
    {
        const std::lock_guard lock(modelLock);
        s->presets[(size_t) i].name = name;
    }
    // A preset's name is stored in the song's index alone; its file is named by id and stays as it
    // is.
    writeSongIndex(bank, song);
}

void PresetManager::deleteBank(unsigned bank)
{
    const halvek::CrossProcessHold hold(sync->writeLock());
    rereadLibraryIfChanged();
    const int i = indexOfId(banks, bank);
    // The last bank stays, so `banks.front()` further down has a bank to return.
    if (i < 0 || banks.size() < 2)
        return;
    {
        const std::lock_guard lock(modelLock);
        banks.erase(banks.begin() + i);
    }
    // The files go only once the library no longer lists them: should the index not be written,
    // the bank is still whole on disk.
    if (writeLibrary())
        removeFromDisk(getBankFolder(bank));

    // Asked after the re-read above, which may itself have moved the selection.
    if (currentBankId() != bank)
        return;
    const auto first = banks.front().id;
    // The bank and song about to be shown may have been rewritten by another process while nobody
    // here was looking at them.
    rereadBankIfChanged(first);
    const auto song = firstSongOf(first);
    rereadSongIfChanged(first, song);
    // The deleted bank's preset is gone: should the new one fail to load, nothing points at it.
    setSelection(first, song, 0);
    clearSavedSnapshot();
    watchCurrent();
    // loadPreset looks for the id in the selected song, so the selection has to be on the new bank
    // and song first.
    if (const auto preset = firstPresetOf(first, song); preset != 0)
        loadPreset(preset);
}

void PresetManager::deleteSong(unsigned bank, unsigned song)
{
    const halvek::CrossProcessHold hold(sync->writeLock());
    rereadBankIfChanged(bank);
    auto* b = findBank(bank);
    // The last song of a bank stays, so the selection has another one to go to.
    if (b == nullptr || b->songs.size() < 2)
        return;
    const int i = indexOfId(b->songs, song);
    if (i < 0)
        return;
    {
        const std::lock_guard lock(modelLock);
        b->songs.erase(b->songs.begin() + i);
    }
    // The folder goes only once the bank's index no longer lists the song; a failed write leaves
    // the song whole on disk.
    if (writeBankIndex(bank))
        removeFromDisk(getSongFolder(bank, song));

    if (currentBankId() != bank || currentSongId() != song)
        return;
    const auto first = firstSongOf(bank);
    rereadSongIfChanged(bank, first);
    // Preset 0 until the load below succeeds, so that a failure does not leave the deleted song's
    // preset id selected in another song.
    setSelection(bank, first, 0);
    clearSavedSnapshot();
    watchCurrent();
    if (const auto preset = firstPresetOf(bank, first); preset != 0)
        loadPreset(preset);
}

void PresetManager::deletePreset(unsigned preset)
{
    const halvek::CrossProcessHold hold(sync->writeLock());
    rereadSongIfChanged(currentBankId(), currentSongId());
    // Read after the re-read, which can move the selection.
    const auto bank = currentBankId();
    const auto song = currentSongId();
    auto* s = findSong(bank, song);
    if (s == nullptr)
        return;
    const int i = indexOfId(s->presets, preset);
    if (i < 0)
        return;

    const auto file = getPresetFile(bank, song, preset);
    const bool wasCurrent = currentPresetId() == preset;

    // The last preset of a song is emptied and not removed: its name goes back to "Preset 1" and
    // its file is deleted. If it is the selected one, loading it then finds no file and sets the
    // parameters to their defaults.
    if (s->presets.size() < 2)
    {
        {
            const std::lock_guard lock(modelLock);
            s->presets[(size_t) i].name = presetNameFor(1);
        }
        if (writeSongIndex(bank, song))
            removeFromDisk(file);
        if (wasCurrent)
            loadPreset(preset);
        return;
    }

    {
        const std::lock_guard lock(modelLock);
        s->presets.erase(s->presets.begin() + i);
    }
    // As with banks and songs: the file goes only once the index no longer lists it.
    if (writeSongIndex(bank, song))
        removeFromDisk(file);
    if (!wasCurrent)
        return;
    // The entry that moved into the gap, or the last one. Of five presets, deleting position 1
    // selects the one that followed it; deleting position 4 gives min(4, 3) and selects the new
    // last.
    const auto next = s->presets[(size_t) juce::jmin(i, (int) s->presets.size() - 1)].id;
    // Cleared before the load, so that a failure does not leave the deleted preset selected.
    presetId.store(0);
    clearSavedSnapshot();
    loadPreset(next);
}

void PresetManager::moveBank(unsigned bank, int newIndex)
{
    const halvek::CrossProcessHold hold(sync->writeLock());
    rereadLibraryIfChanged();
    {
        const std::lock_guard lock(modelLock);
        if (indexOfId(banks, bank) < 0)
            return;
        // newIndex counts gaps as moveEntry explains: 3 moves the first of three banks to the end.
        moveEntry(banks, bank, newIndex);
    }
    writeLibrary();
}

void PresetManager::moveSong(unsigned bank, unsigned song, int newIndex)
{
    const halvek::CrossProcessHold hold(sync->writeLock());
    rereadBankIfChanged(bank);
    auto* b = findBank(bank);
    if (b == nullptr)
        return;
    {
        const std::lock_guard lock(modelLock);
        // An id that the re-read no longer lists ends the move here, before the index is written.
        if (indexOfId(b->songs, song) < 0)
            return;
        moveEntry(b->songs, song, newIndex);
    }
    writeBankIndex(bank);
}

void PresetManager::movePreset(unsigned preset, int newIndex)
{
    const halvek::CrossProcessHold hold(sync->writeLock());
    rereadSongIfChanged(currentBankId(), currentSongId());
    // Taken after the re-read, which can replace the song's entry or select another song.
    auto* s = findSong(currentBankId(), currentSongId());
    if (s == nullptr)
        return;
    {
        const std::lock_guard lock(modelLock);
        if (indexOfId(s->presets, preset) < 0)
            return;
        moveEntry(s->presets, preset, newIndex);
    }
    writeSongIndex(currentBankId(), currentSongId());
}

//==============================================================================
// Selecting and stepping.

void PresetManager::selectBank(unsigned bank)
{
    if (findBank(bank) == nullptr)
        return;
    // First of all steps, as both the re-read and the clearing of the pending ids can change what
    // it has to record.
    rememberSoundingSelection();
    rereadBankIfChanged(bank);
    // A choice by the user ends the wait for a restored selection that was not listed yet.
    clearPendingSelection();
    const auto song = firstSongOf(bank);
    rereadSongIfChanged(bank, song);
    setSelection(bank, song, firstPresetOf(bank, song));
    clearSavedSnapshot();
    // The ids have moved but the sound has not. Until loadPreset clears this flag, saving over a
    // preset that has a file is refused. Without a preset there is nothing to wait for.
    selectionNotLoaded = currentPresetId() != 0;
    watchCurrent();
}

void PresetManager::selectSong(unsigned song)
{
    if (findSong(currentBankId(), song) == nullptr)
        return;
    // The same order as in selectBank, for the same reason; the bank stays.
    rememberSoundingSelection();
    rereadSongIfChanged(currentBankId(), song);
    clearPendingSelection();
    setSelection(currentBankId(), song, firstPresetOf(currentBankId(), song));
    clearSavedSnapshot();
    selectionNotLoaded = currentPresetId() != 0;
    watchCurrent();
}

unsigned PresetManager::getNextPresetId() const
{
    const auto* s = findSong(currentBankId(), currentSongId());
    if (s == nullptr || s->presets.size() < 2)
        return 0;
    const int n = (int) s->presets.size();
    const int i = indexOfId(s->presets, currentPresetId());
    // Wraps at the end: at position 4 of 5 the next is 5 % 5 = 0. A selection that is not in the
    // list goes to the first preset.
    const auto id = s->presets[(size_t) ((i < 0 ? 0 : i + 1) % n)].id;
    return id == currentPresetId() ? 0u : id;
}

unsigned PresetManager::getPreviousPresetId() const
{
    const auto* s = findSong(currentBankId(), currentSongId());
    if (s == nullptr || s->presets.size() < 2)
        return 0;
    const int n = (int) s->presets.size();
    const int i = indexOfId(s->presets, currentPresetId());
    // Adding n keeps the remainder from going negative: at position 0 of 5 it is (5 + 0 - 1) % 5 =
    // 4. A selection that is not in the list is treated as position 0 and so goes to the last
    // preset.
    const auto id = s->presets[(size_t) ((n + juce::jmax(i, 0) - 1) % n)].id;
    return id == currentPresetId() ? 0u : id;
}

unsigned PresetManager::loadNextPreset()
{
    const auto id = getNextPresetId();
    if (id == 0 || id == currentPresetId())
        return 0;
    // 0 stands both for nothing to step to and for a preset that did not load.
    return loadPreset(id) ? id : 0u;
}

unsigned PresetManager::loadPreviousPreset()
{
    const auto id = getPreviousPresetId();
    if (id == 0 || id == currentPresetId())
        return 0;
    return loadPreset(id) ? id : 0u;
}

//==============================================================================
// Load, save, compare.

juce::ValueTree PresetManager::readStateFile(const juce::File& file)
{
    juce::String problem;
    const auto xml = halvek::SafeXmlReader::parseFile(file, &problem);
    if (xml == nullptr)
    {
        // The user's message names just the file; the full path and the parser's reason go to the
        // error stream.
        lastError = "Could not read " + file.getFileName() + ": it is not a readable XML file";
        std::cerr << "[Sorvane] " << file.getFullPathName() << " could not be read (" << problem << ")" << std::endl;
        return {};
    }
    // Anything else would become the parameter tree's state and make every later host save unloadable.
    if (!xml->hasTagName(parametersTag))
    {
        lastError = "Could not read " + file.getFileName() + ": it does not hold preset parameters";
        return {};
    }
    auto state = juce::ValueTree::fromXml(*xml);
    // Entries for ids that the parameter tree does not have are filtered out before anyone sees
    // the state. An invalid tree, as returned above, is the sign of failure.
    keepKnownParameters(state);
    return state;
}

void PresetManager::keepKnownParameters(juce::ValueTree& state) const
{
    halvek::keepKnownParameters(state, [this](const juce::String& id) { return parameters.getParameter(id) != nullptr; });
}

// Takes out the parameters that do not belong to a preset, so that neither a saved preset nor the
// clipboard carries them.
void PresetManager::stripExcludedParameters(juce::ValueTree& state) const
{
    for (const auto& id : excludedParameterIds)
        for (int i = state.getNumChildren(); --i >= 0;)
            if (state.getChild(i).getProperty(idProp).toString() == id)
                state.removeChild(i, nullptr);
}

// Makes a load leave the excluded parameters as they are: whatever the incoming state says about
// them is replaced by their live entries.
void PresetManager::graftLiveExcludedParameters(juce::ValueTree& state)
{
    const auto live = parameters.copyState();
    for (const auto& id : excludedParameterIds)
    {
        // Removed first, so that an id the incoming state already holds does not end up in it
        // twice.
        for (int i = state.getNumChildren(); --i >= 0;)
            if (state.getChild(i).getProperty(idProp).toString() == id)
                state.removeChild(i, nullptr);
        for (const auto& child : live)
        {
            if (child.getProperty(idProp).toString() == id)
            {
                // Copied because a tree node can have one parent only, and this one still belongs
                // to the live copy.
                state.appendChild(child.createCopy(), nullptr);
                break;
            }
        }
    }
}

// The one way in for a state from a preset, the clipboard or applyState. It changes the caller's
// tree in place before handing it to the parameters.
void PresetManager::replaceParameterState(juce::ValueTree& state)
{
    // The live values are read once the load has begun, so that the window in which a host's write
    // could be overwritten is only the replacement itself.
    if (onBeforeLoad)
        onBeforeLoad();
    // Repeated for states that come through applyState and have not been through readStateFile.
    keepKnownParameters(state);
    dropNonFiniteValues(state);
    // After the two filters, so that the live entries go in untouched, and before the migration,
    // which then sees the complete state.
    graftLiveExcludedParameters(state);
    halvek::migrateLegacyEqState(state);
    parameters.replaceState(state);
    if (onAfterLoad)
        onAfterLoad();
}

void PresetManager::resetParametersToDefaults()
{
    // Both getDefaultValue and setValueNotifyingHost use normalised values, so no conversion is
    // needed. The excluded parameters keep their live values, as they do when a file is loaded.
    for (auto* p : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            if (!excludedParameterIds.contains(ranged->getParameterID()))
                ranged->setValueNotifyingHost(ranged->getDefaultValue());
}

void PresetManager::clearPendingSelection()
{
    pendingBankId = 0;
    pendingSongId = 0;
    pendingPresetId = 0;
    pendingSelection = false;
}

// An invalid savedState makes isPresetModified read the preset's file again at its next call.
void PresetManager::clearSavedSnapshot()
{
    savedState = {};
    savedFileStamp = {};
}

bool PresetManager::loadPreset(unsigned preset)
{
    const auto bank = currentBankId();
    const auto song = currentSongId();
    const auto* s = findSong(bank, song);
    // Only a preset listed in the selected song can be loaded; callers that change bank or song do
    // that first.
    if (s == nullptr || indexOfId(s->presets, preset) < 0)
        return false;

    const auto file = getPresetFile(bank, song, preset);
    if (file.existsAsFile())
    {
        auto state = readStateFile(file);
        // A file that does not read leaves the selection, the parameters and the snapshot as they
        // were.
        if (!state.isValid())
            return false;
        clearPendingSelection();
        presetId.store(preset);
        selectionNotLoaded = false;
        replaceParameterState(state);
        // Taken from the parameters and not from the file, so that what the load itself changed
        // (migration, dropped entries) does not make the preset look modified.
        savedState = parameters.copyState();
        savedFileStamp = halvek::FileStamp::of(file);
        return true;
    }

    // Listed but without a file: the preset stands for the default values. The two callbacks
    // enclose the reset just as they enclose a replacement.
    clearPendingSelection();
    presetId.store(preset);
    selectionNotLoaded = false;
    if (onBeforeLoad)
        onBeforeLoad();
    resetParametersToDefaults();
    if (onAfterLoad)
        onAfterLoad();
    // There is no file to compare with; isPresetModified then compares with the defaults.
    clearSavedSnapshot();
    return true;
}

bool PresetManager::applyState(juce::ValueTree state)
{
    if (!state.isValid() || !state.hasType(parameters.state.getType()))
        return false;
    // Selection and snapshot stay, so a pasted sound counts as a change to the selected preset
    // until it is saved.
    replaceParameterState(state);
    return true;
}

bool PresetManager::saveCurrentPreset()
{
    const halvek::CrossProcessHold hold(sync->writeLock());
    const auto bank = currentBankId();
    const auto song = currentSongId();
    const auto preset = currentPresetId();
    // A restored selection that is still waiting for its entry has 0 here and cannot be saved to.
    if (bank == 0 || song == 0 || preset == 0)
        return false;
    // The song's index is written again below: one that another process rewrote since the watcher
    // last looked is read first. Should that have deleted this preset, the sound is not the one of
    // the preset selected now.
    rereadSongIfChanged(bank, song);
    // The ids were noted before the re-read, so a selection that it moved shows up here.
    if (currentSongId() != song || currentPresetId() != preset)
    {
        lastError = "The selection changed";
        return false;
    }
    // The parameters still hold the earlier preset's sound, and saving now would overwrite this
    // preset's file with it. A preset without a file has nothing to lose.
    if (selectionNotLoaded && presetFileExists(preset))
    {
        lastError = "The preset is still loading";
        return false;
    }

    auto state = parameters.copyState();
    stripExcludedParameters(state);
    const auto xml = state.createXml();
    const auto file = getPresetFile(bank, song, preset);
    // After a failed write the old snapshot stays, so the preset still shows as modified.
    if (xml == nullptr || !writeFile(file, *xml))
        return false;

    // Unchanged content; the rewrite tells the other instances that the song's preset changed.
    writeSongIndex(bank, song);
    // Includes the excluded parameters, which the comparison in isPresetModified passes over.
    savedState = parameters.copyState();
    savedFileStamp = halvek::FileStamp::of(file);
    return true;
}

bool PresetManager::isPresetModified()
{
    if (currentPresetId() == 0)
        return false;

    // An entry that a replaced state left out has no value until its parameter moves (the tree
    // learns values from changes only): the parameter itself holds it then.
    std::unordered_map<juce::String, float> live;
    for (const auto& child : parameters.copyState())
    {
        const auto id = child.getProperty(idProp).toString();
        if (child.hasProperty(valueProp))
            live[id] = (float) juce::jlimit(-(double) std::numeric_limits<float>::max(),
                                            (double) std::numeric_limits<float>::max(),
                                            halvek::numberOf(child.getProperty(valueProp)).value_or(0.0));
        else if (auto* param = parameters.getParameter(id))
            live[id] = param->convertFrom0to1(param->getValue());
    }

    // Compares normalised values, so for a linear range from 0 to 20000 the tolerance is 0.02. An
    // id without a parameter or a live value counts as equal.
    const auto differs = [this, &live](const juce::String& id, float plain)
    {
        auto* param = parameters.getParameter(id);
        const auto it = live.find(id);
        if (param == nullptr || it == live.end())
            return false;
        return std::abs(param->convertTo0to1(plain) - param->convertTo0to1(it->second)) > modifiedTolerance;
    };

    const auto file = getCurrentPresetFile();
    if (file.existsAsFile())
    {
        const auto stamp = halvek::FileStamp::of(file);
        // The file is read when there is no snapshot, or when its stamp shows that it was written
        // since the snapshot was taken, for instance by another instance.
        if (!savedState.isValid() || !(stamp == savedFileStamp))
        {
            savedState = readStateFile(file);
            savedFileStamp = savedState.isValid() ? stamp : halvek::FileStamp();
            // With nothing readable to compare with, the preset is reported as unmodified.
            if (!savedState.isValid())
                return false;
        }
        // Per id and only the ids the file holds: a preset written with fewer parameters than
        // the layout has (the factory documents) is not modified for the ids it leaves out.
        for (const auto& child : savedState)
        {
            const auto id = child.getProperty(idProp).toString();
            double saved = 0.0;
            if (excludedParameterIds.contains(id) || !finiteValue(child.getProperty(valueProp), saved))
                continue;
            if (differs(id, (float) saved))
                return true;
        }
        return false;
    }

    // The preset has no file and stands for the defaults. getDefaultValue is already normalised,
    // so only the live value is converted.
    for (auto* p : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        if (ranged == nullptr || excludedParameterIds.contains(ranged->getParameterID()))
            continue;
        const auto it = live.find(ranged->getParameterID());
        if (it == live.end())
            continue;
        if (std::abs(ranged->convertTo0to1(it->second) - ranged->getDefaultValue()) > modifiedTolerance)
            return true;
    }
    return false;
}

bool PresetManager::copyToClipboard()
{
    auto state = parameters.copyState();
    // Without the excluded parameters, as in a preset file, so that a paste does not carry them to
    // another instance.
    stripExcludedParameters(state);
    const auto xml = state.createXml();
    if (xml == nullptr || !writeFile(getClipboardFile(), *xml))
        return false;
    sync->noteClipboardWritten(this);
    return true;
}

bool PresetManager::pasteFromClipboard()
{
    const auto file = getClipboardFile();
    if (!file.existsAsFile())
        return false;
    auto state = readStateFile(file);
    if (!state.isValid())
        return false;
    // Changes the sound only: the selected preset stays selected and its file is not written.
    return applyState(state);
}

void PresetManager::restoreSelection(unsigned bank, unsigned song, unsigned preset)
{
    // The host's state is the sound of this selection.
    selectionNotLoaded = false;
    clearPendingSelection();
    clearSavedSnapshot();
    // Read before the ids are looked up below, so that an entry another process added meanwhile is
    // found.
    rereadBankIfChanged(bank);
    rereadSongIfChanged(bank, song);

    if (bank == 0)
    {
        setSelection(0, 0, 0);
    }
    else if (findBank(bank) == nullptr)
    {
        // The bank is not listed yet. Zeros keep saves and loads away from it, while the pending
        // ids keep what was asked for; reloadLibraryKeepingSelection tries again once the bank
        // appears.
        setSelection(0, 0, 0);
        pendingBankId = bank;
        pendingSongId = song;
        pendingPresetId = preset;
        pendingSelection = true;
    }
    else if (song == 0)
    {
        setSelection(bank, 0, 0);
    }
    else if (findSong(bank, song) == nullptr)
    {
        // The known part becomes the real selection and the rest is kept as pending. Restoring
        // 2/5/1 without song 5 selects 2/0/0, and the hex getters still give 0002, 0005 and 0001.
        setSelection(bank, 0, 0);
        pendingSongId = song;
        pendingPresetId = preset;
        pendingSelection = true;
    }
    else if (preset == 0)
    {
        setSelection(bank, song, 0);
    }
    else if (indexOfId(findSong(bank, song)->presets, preset) < 0)
    {
        // Bank and song are selected as asked, and only the preset's id waits.
        setSelection(bank, song, 0);
        pendingPresetId = preset;
        pendingSelection = true;
    }
    else
    {
        setSelection(bank, song, preset);
    }
    watchCurrent();
}

//==============================================================================
// Factory library.

namespace
{
// Every instance's start looks at the same factory preset files: one that read whole in this
// process reads whole while it is unchanged, so it is read again only when its stamp differs.
class FactoryFilesReadWhole
{
public:
    static bool contains(const juce::File& file, const halvek::FileStamp& stamp)
    {
        const std::lock_guard lock(mutex());
        const auto found = stamps().find(file.getFullPathName());
        // A file counts as known under its full path and only with an equal stamp; any rewrite
        // makes it be read again.
        return found != stamps().end() && found->second == stamp;
    }

    static void add(const juce::File& file, const halvek::FileStamp& stamp)
    {
        const std::lock_guard lock(mutex());
        stamps()[file.getFullPathName()] = stamp;
    }

private:
    static std::mutex& mutex()
    {
        // A static inside a function is built at first use, and that is safe from several threads
        // at once. The mutex and the map are shared by all instances in the process.
        static std::mutex m;
        return m;
    }
    static std::map<juce::String, halvek::FileStamp>& stamps()
    {
        static std::map<juce::String, halvek::FileStamp> s;
        return s;
    }
};

// Whether a factory preset's file has to be written: it is missing, or it is one an earlier version
// cut short on a full disk (kept aside, as every damaged file of the user's is, then written anew).
bool factoryPresetMissing(const juce::File& target)
{
    if (!target.exists())
        return true;
    // Something that is not a file, such as a folder of that name, is left alone and not written
    // over.
    if (!target.existsAsFile())
        return false;
    const auto stamp = halvek::FileStamp::of(target);
    if (FactoryFilesReadWhole::contains(target, stamp))
        return false;
    juce::String problem;
    // Being readable XML is enough. The content is not compared with the factory's, so a factory
    // preset the user has saved over stays the user's.
    if (halvek::SafeXmlReader::parseFile(target, &problem) != nullptr)
    {
        FactoryFilesReadWhole::add(target, stamp);
        return false;
    }
    // True only when the damaged file was set aside. If it could not be, it stays and is not
    // overwritten.
    return halvek::setAsideDamagedFile(target, problem + "; the factory preset is written again", true) != juce::File();
}
} // namespace

int PresetManager::installFactoryLibrary()
{
    // Gear not installed on a first start still gets its index: the files are written only once, and
    // with 0 its slots would stay empty after the gear is installed.
    return installFactoryLibrary([](const juce::String& id)
                                 { return ModuleIndexRegistry::getInstance().reserveIndex(id); });
}

int PresetManager::installFactoryLibrary(const ModuleIndexLookup& indexForModuleId)
{
    const auto factoryBank = getFactoryBankId();
    if (factoryBank == 0)
        return 0;

    // Translates the module numbers used in the factory documents into the indexes that the lookup
    // gives in this installation. 0 stands for an empty slot.
    std::map<int, int> localIndex;
    for (const auto& row : halvek::factory::moduleNumbers())
    {
        const int index = indexForModuleId != nullptr ? indexForModuleId(row.moduleId) : 0;
        if (index < 1)
        {
            localIndex[row.number] = 0;
        }
        else if (!ModuleIndexRegistry::fitsSlotParameter(index))
        {
            // A slot's Module parameter cannot hold it: the slot stays empty rather than pointing at
            // whatever gear holds the clamped index.
            std::cerr << "[Sorvane] factory presets: module " << row.moduleId << " has index " << index
                      << ", above the " << ModuleIndexRegistry::maxSlotParameterIndex
                      << " a slot can hold; its slots are left empty" << std::endl;
            localIndex[row.number] = 0;
        }
        else
        {
            localIndex[row.number] = index;
        }
    }

    // Not null: the id was taken from the model just above.
    const auto* bank = findBank(factoryBank);
    const auto& table = halvek::factory::songs();
    int written = 0;
    for (size_t h = 0; h < table.size() && h < bank->songs.size(); ++h)
    {
        const auto& song = bank->songs[h];
        for (size_t i = 0; i < table[h].presets.size() && i < song.presets.size(); ++i)
        {
            const auto target = getPresetFile(factoryBank, song.id, song.presets[i].id);
            if (!factoryPresetMissing(target))
                continue;
            const auto& doc = table[h].presets[i];
            auto xml = juce::parseXML(juce::String::fromUTF8(doc.document, doc.documentSize));
            if (xml == nullptr)
                continue;
            for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            {
                const auto id = param->getStringAttribute("id");
                // Only the slots' module parameters hold a module number; the other values are
                // written as the document has them.
                if (!id.startsWith("slot") || !id.endsWith("Module"))
                    continue;
                // Half is added so that the cast rounds and does not cut: 2.9999 becomes 3.4999
                // and then 3. A value outside int's range must not be cast, so it gets int's
                // lowest value instead.
                const double v = param->getDoubleAttribute("value", 0.0) + 0.5;
                const int n = (std::isfinite(v) && v > (double) std::numeric_limits<int>::min() &&
                               v < (double) std::numeric_limits<int>::max())
                                  ? (int) v
                                  : std::numeric_limits<int>::min();
                const auto found = localIndex.find(n);
                // A number that the table above does not list empties the slot.
                param->setAttribute("value", found != localIndex.end() ? (double) found->second : 0.0);
            }
            if (writeFile(target, *xml))
                ++written;
        }
    }

    // On a start where all files are there, this ends the work without rewriting an index or
    // disturbing the parameters.
    if (written == 0)
        return 0;

    // Rewritten with the same content, because that is how other instances are told that presets
    // of these songs now have files.
    for (const auto& song : bank->songs)
        writeSongIndex(factoryBank, song.id);
    // The selected factory preset may have been loaded while it had no file, which gave the
    // defaults; now that the file is there, its real values are loaded.
    if (currentBankId() == factoryBank && currentPresetId() != 0 && getCurrentPresetFile().existsAsFile())
        loadPreset(currentPresetId());
    return written;
}

//==============================================================================
// Reports from the watcher.

void PresetManager::libraryChanged(PresetManager* origin)
{
    if (origin == this)
        return;
    // The model is brought up to date before the callback, so a listener that lists the banks sees
    // the new ones.
    reloadLibraryKeepingSelection();
    if (onLibraryChanged)
        onLibraryChanged();
}

void PresetManager::reloadLibraryKeepingSelection()
{
    if (pendingSelection)
    {
        loadLibrary();
        // The awaited bank has arrived and the restore is tried again. Otherwise the selection
        // stays empty and the pending ids are kept for the next report.
        if (findBank(pendingBankId) != nullptr)
            restoreSelection(pendingBankId, pendingSongId, pendingPresetId);
        return;
    }

    // Noted before the load, which replaces the lists the ids refer to. If the load fails, the
    // lists stay and the ids are found again.
    const auto oldBank = currentBankId(), oldSong = currentSongId(), oldPreset = currentPresetId();
    loadLibrary();
    auto bank = findBank(oldBank) != nullptr ? oldBank : (banks.empty() ? 0u : banks.front().id);
    auto song = findSong(bank, oldSong) != nullptr ? oldSong : firstSongOf(bank);
    const auto* s = findSong(bank, song);
    // A level that is still listed is kept: with 2/3/4 selected and only preset 4 gone, the result
    // is the first preset of song 3.
    auto preset = s != nullptr && indexOfId(s->presets, oldPreset) >= 0 ? oldPreset : firstPresetOf(bank, song);
    setSelection(bank, song, preset);
    // The snapshot is dropped only when the selection moved, which saves reading the same preset
    // file again.
    if (bank != oldBank || song != oldSong || preset != oldPreset)
        clearSavedSnapshot();
    watchCurrent();
}

void PresetManager::bankIndexChanged(unsigned bank, PresetManager* origin)
{
    if (origin == this)
        return;

    const int index = indexOfId(banks, bank);
    if (index < 0)
    {
        // A bank this model does not know means that the library itself has grown, so the whole of
        // it is read and reported as a library change.
        loadLibrary();
        if (onLibraryChanged)
            onLibraryChanged();
        return;
    }

    auto entry = banks[(size_t) index];
    loadBankIndex(entry, index);
    {
        const std::lock_guard lock(modelLock);
        banks[(size_t) index] = std::move(entry);
    }

    // The song shown here was deleted by the other instance, so the bank's first song takes its
    // place.
    if (bank == currentBankId() && findSong(bank, currentSongId()) == nullptr)
    {
        const auto song = firstSongOf(bank);
        setSelection(bank, song, firstPresetOf(bank, song));
        clearSavedSnapshot();
        watchCurrent();
    }
    // Reported for any listed bank and not just the selected one, as a view may show the others
    // too.
    if (onBankIndexChanged)
        onBankIndexChanged(bank);
}

void PresetManager::songIndexChanged(unsigned bank, unsigned song, PresetManager* origin)
{
    if (origin == this)
        return;

    if (auto* s = findSong(bank, song))
    {
        auto entry = *s;
        loadSongIndex(bank, entry);
        {
            const std::lock_guard lock(modelLock);
            *s = std::move(entry);
        }
        // The notice also follows a save that changed only a preset file. Dropping the snapshot
        // makes the next comparison use the file as it is now.
        if (bank == currentBankId() && song == currentSongId())
        {
            if (indexOfId(s->presets, currentPresetId()) < 0)
                presetId.store(firstPresetOf(bank, song));
            clearSavedSnapshot();
        }
        if (onSongIndexChanged)
            onSongIndexChanged(bank, song);
        return;
    }

    // The bank is known but not this song, so the bank's index is newer than the model and is read
    // instead.
    if (const int index = indexOfId(banks, bank); index >= 0)
    {
        auto entry = banks[(size_t) index];
        loadBankIndex(entry, index);
        // Released at the end of this block, so the callback below can call the listing methods,
        // which take the same lock.
        const std::lock_guard lock(modelLock);
        banks[(size_t) index] = std::move(entry);
    }
    if (onBankIndexChanged)
        onBankIndexChanged(bank);
}

void PresetManager::clipboardChanged(PresetManager* origin)
{
    if (origin == this)
        return;
    // The clipboard is read from its file at each paste, so there is nothing in memory to bring up
    // to date.
    if (onClipboardChanged)
        onClipboardChanged();
}
