/*
 * Tracks changes to the library, clipboard, bank and song index files by remembering a stamp of
 * each and telling registered listeners when one differs. Changes come in two ways: a note call
 * stores the new stamp first, so the next poll stays quiet about that write, while the timer finds
 * the changes nobody noted. Both end in the same listener loop, after the stamp lock is released.
 * Which bank and song files are polled follows from the watches, and the stamp maps are rebuilt
 * whenever those change.
 */
#include "storage/PresetSync.h"

#include "storage/Folders.h"
#include "storage/PresetManager.h"

#include <algorithm>

namespace
{
struct SharedSyncRecord
{
    juce::SpinLock lock;
    // Weak, so the record never keeps the watcher alive. It expires as soon as the last owner lets
    // go, even if the deletion is still queued, and the next request then makes a new watcher.
    std::weak_ptr<PresetSync> instance;
};

SharedSyncRecord& sharedSyncRecord()
{
    static SharedSyncRecord record;
    return record;
}
} // namespace

std::shared_ptr<PresetSync> PresetSync::getSharedSync()
{
    auto& record = sharedSyncRecord();
    // Held across both the lookup and the creation, so two threads asking at once can't each make
    // a watcher.
    const juce::SpinLock::ScopedLockType lock(record.lock);
    if (auto live = record.instance.lock())
        return live;
    std::shared_ptr<PresetSync> made(new PresetSync(halvek::folders::presetsFolder()),
                                     [](PresetSync* sync)
                                     {
                                         // Stopped at once, on whichever thread let go last,
                                         // because the deletion itself may have to wait for the
                                         // message loop.
                                         sync->stopTimer();
                                         auto* mm = juce::MessageManager::getInstanceWithoutCreating();
                                         // Direct deletion is fine when there is no message
                                         // manager to post to, or when this thread is the message
                                         // thread or holds its lock, as no poll can then run
                                         // alongside. Otherwise a queued lambda owns the object
                                         // and deletes it when the lambda is destroyed.
                                         if (mm == nullptr || mm->isThisTheMessageThread() ||
                                             mm->currentThreadHasLockedMessageManager())
                                             delete sync;
                                         else
                                             juce::MessageManager::callAsync(
                                                 [left = std::shared_ptr<PresetSync>(sync)] {});
                                     });
    record.instance = made;
    return made;
}

// JUCE takes an absolute lock name as the lock file's path.
PresetSync::PresetSync(juce::File root)
    : presetsRoot(std::move(root)), indexWriteLock(getLockFile().getFullPathName())
{
    // Stamped before the timer starts, so files already present are not reported as changes by the
    // first poll.
    libraryStamp = halvek::FileStamp::of(getLibraryFile());
    clipboardStamp = halvek::FileStamp::of(getClipboardFile());
    startTimer(pollIntervalMs);
}

PresetSync::~PresetSync()
{
    // Needed here too, since an instance built through the public constructor doesn't pass through
    // the shared deleter.
    stopTimer();
}

juce::File PresetSync::getLibraryFile() const
{
    return presetsRoot.getChildFile("library.xml");
}
juce::File PresetSync::getClipboardFile() const
{
    return presetsRoot.getChildFile(".clipboard.xml");
}

juce::File PresetSync::getBankIndexFile(unsigned bankId) const
{
    // Id 0 means no bank and gives an empty File rather than a path to a bank folder.
    if (bankId == 0)
        return {};
    return presetsRoot.getChildFile("Bank_" + PresetManager::toHexId(bankId)).getChildFile("bank.xml");
}

juce::File PresetSync::getSongIndexFile(unsigned bankId, unsigned songId) const
{
    if (bankId == 0 || songId == 0)
        return {};
    return presetsRoot.getChildFile("Bank_" + PresetManager::toHexId(bankId))
        .getChildFile("Song_" + PresetManager::toHexId(songId))
        .getChildFile("song.xml");
}

// Null and repeated registrations are ignored, so a listener gets one call per report.
void PresetSync::addListener(Listener* listener)
{
    if (listener == nullptr)
        return;
    const juce::ScopedLock lock(listenerLock);
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void PresetSync::removeListener(Listener* listener)
{
    {
        // Takes callLock before listenerLock, the same order as callListeners; reversing it could
        // deadlock. CriticalSection is re-entrant, so a listener may call this from its own
        // callback.
        const juce::ScopedLock calling(callLock);
        const juce::ScopedLock lock(listenerLock);
        listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
    }
    const juce::ScopedLock stamps(stampLock);
    const auto before = watches.size();
    watches.erase(
        std::remove_if(watches.begin(), watches.end(), [listener](const Watch& w) { return w.owner == listener; }),
        watches.end());
    if (watches.size() != before)
        updateWatchedSet();
}

std::vector<PresetSync::Listener*> PresetSync::copyListeners() const
{
    const juce::ScopedLock lock(listenerLock);
    return listeners;
}

// Compares addresses only and never dereferences, so a pointer to a deleted listener can be
// passed. The answer holds only while the caller keeps callLock.
bool PresetSync::isRegistered(Listener* listener) const
{
    const juce::ScopedLock lock(listenerLock);
    return std::find(listeners.begin(), listeners.end(), listener) != listeners.end();
}

template <typename Call> void PresetSync::callListeners(Call&& call) const
{
    // A listener may remove (and delete) another one from its callback: call only those still here.
    for (auto* l : copyListeners())
    {
        // Taken anew for each listener, so removals can happen between calls. If A's callback
        // removes B, B is still in the copy but fails the check below and is skipped.
        const juce::ScopedLock calling(callLock);
        if (isRegistered(l))
            call(*l);
    }
}

void PresetSync::watch(Listener* owner, unsigned bankId, unsigned songId)
{
    const juce::ScopedLock stamps(stampLock);
    auto it = std::find_if(watches.begin(), watches.end(), [owner](const Watch& w) { return w.owner == owner; });
    if (it == watches.end())
        watches.push_back({owner, bankId, songId});
    else
        *it = {owner, bankId, songId};
    updateWatchedSet();
}

// Call with stampLock held. A file still watched keeps its remembered stamp, because a fresh one
// would swallow a change not yet polled. When the only owner moves from bank 5, song 1 to bank 5,
// song 2, bank 5 keeps its stamp, song 1 is dropped and song 2 is stamped now.
void PresetSync::updateWatchedSet()
{
    std::map<unsigned, halvek::FileStamp> banks;
    std::map<SongKey, halvek::FileStamp> songs;
    for (const auto& w : watches)
    {
        if (w.bankId == 0)
            continue;
        if (banks.count(w.bankId) == 0)
        {
            const auto known = bankStamps.find(w.bankId);
            banks[w.bankId] =
                known != bankStamps.end() ? known->second : halvek::FileStamp::of(getBankIndexFile(w.bankId));
        }
        if (w.songId == 0)
            continue;
        const SongKey key{w.bankId, w.songId};
        if (songs.count(key) == 0)
        {
            const auto known = songStamps.find(key);
            songs[key] =
                known != songStamps.end() ? known->second : halvek::FileStamp::of(getSongIndexFile(w.bankId, w.songId));
        }
    }
    bankStamps.swap(banks);
    songStamps.swap(songs);
}

// Call after the file is on disk, since the stamp is read from there. If the file can't be found
// the old stamp stays, but listeners are told all the same.
void PresetSync::noteLibraryWritten(PresetManager* origin)
{
    const auto stamp = halvek::FileStamp::of(getLibraryFile());
    {
        const juce::ScopedLock stamps(stampLock);
        if (stamp.exists)
            libraryStamp = stamp;
    }
    callListeners([origin](Listener& l) { l.libraryChanged(origin); });
}

void PresetSync::noteBankIndexWritten(unsigned bankId, PresetManager* origin)
{
    if (bankId == 0)
        return;
    const auto stamp = halvek::FileStamp::of(getBankIndexFile(bankId));
    {
        const juce::ScopedLock stamps(stampLock);
        // A bank nobody watches has no entry and gets none here; adding one would make the poll
        // follow it.
        if (auto it = bankStamps.find(bankId); it != bankStamps.end() && stamp.exists)
            it->second = stamp;
    }
    callListeners([=](Listener& l) { l.bankIndexChanged(bankId, origin); });
}

void PresetSync::noteSongIndexWritten(unsigned bankId, unsigned songId, PresetManager* origin)
{
    if (bankId == 0 || songId == 0)
        return;
    const auto stamp = halvek::FileStamp::of(getSongIndexFile(bankId, songId));
    {
        const juce::ScopedLock stamps(stampLock);
        if (auto it = songStamps.find({bankId, songId}); it != songStamps.end() && stamp.exists)
            it->second = stamp;
    }
    callListeners([=](Listener& l) { l.songIndexChanged(bankId, songId, origin); });
}

void PresetSync::noteClipboardWritten(PresetManager* origin)
{
    const auto stamp = halvek::FileStamp::of(getClipboardFile());
    {
        const juce::ScopedLock stamps(stampLock);
        if (stamp.exists)
            clipboardStamp = stamp;
    }
    callListeners([origin](Listener& l) { l.clipboardChanged(origin); });
}

void PresetSync::timerCallback()
{
    const auto refresh = [](halvek::FileStamp& known, const juce::File& file)
    {
        const auto now = halvek::FileStamp::of(file);
        if (now == known)
            return false;
        known = now;
        return true;
    };

    bool libraryMoved = false, clipboardMoved = false;
    std::vector<unsigned> banksMoved;
    std::vector<SongKey> songsMoved;
    {
        // Changes are only collected under the lock and reported later. A callback may call watch,
        // which swaps the maps these loops walk.
        const juce::ScopedLock stamps(stampLock);
        libraryMoved = refresh(libraryStamp, getLibraryFile());
        clipboardMoved = refresh(clipboardStamp, getClipboardFile());
        for (auto& [bankId, stamp] : bankStamps)
            if (refresh(stamp, getBankIndexFile(bankId)))
                banksMoved.push_back(bankId);
        for (auto& [key, stamp] : songStamps)
            if (refresh(stamp, getSongIndexFile(key.first, key.second)))
                songsMoved.push_back(key);
    }

    if (!libraryMoved && !clipboardMoved && banksMoved.empty() && songsMoved.empty())
        return;

    if (libraryMoved)
        callListeners([](Listener& l) { l.libraryChanged(nullptr); });
    for (auto bankId : banksMoved)
        callListeners([bankId](Listener& l) { l.bankIndexChanged(bankId, nullptr); });
    for (const auto& key : songsMoved)
        callListeners([&key](Listener& l) { l.songIndexChanged(key.first, key.second, nullptr); });
    if (clipboardMoved)
        callListeners([](Listener& l) { l.clipboardChanged(nullptr); });
}

// Runs in the constructor's initialiser list, so it may use only presetsRoot, which is declared
// before indexWriteLock and therefore already built.
juce::File PresetSync::getLockFile() const
{
    return presetsRoot.getChildFile("library.lock");
}
