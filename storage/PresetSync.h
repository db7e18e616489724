#pragma once

#include "storage/FileStamp.h"

#include <juce_events/juce_events.h>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class PresetManager;

// Keeps every PresetManager of the process, and of other processes sharing the same library, in
// step. Writes made by a manager of this process are reported to all managers at once through the
// note... calls, naming the writer; once a second the poll compares library.xml, .clipboard.xml and
// the bank.xml and song.xml of every pair a manager watches with the stamps it remembers, and
// reports each change with no origin: that is how writes of other processes arrive.
//
// The listener list is guarded by listenerLock, and callbacks copy it before calling out so that
// managers may come and go from within a callback. Each call to a listener is made holding callLock,
// which removeListener takes too: a manager destroyed on the host's thread waits for a report that
// is reaching it, and none reaches it afterwards. The watches and stamps are guarded by stampLock:
// in a VST3 host on Linux, managers are made and switched on the host's thread while the poll runs
// on the plug-in's own message thread. No callback is made with stampLock held.
class PresetSync : public juce::Timer
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void libraryChanged(PresetManager* origin) = 0;
        virtual void bankIndexChanged(unsigned bankId, PresetManager* origin) = 0;
        virtual void songIndexChanged(unsigned bankId, unsigned songId, PresetManager* origin) = 0;
        virtual void clipboardChanged(PresetManager* origin) = 0;
    };

    static constexpr int pollIntervalMs = 1000;

    explicit PresetSync(juce::File presetsRoot);
    ~PresetSync() override;

    // The process-wide watcher, created when no manager holds one. The last manager to let go of it
    // may do so on a host's thread while the poll is due on the message thread: the watcher is then
    // deleted on the message thread, where no poll can be in flight.
    static std::shared_ptr<PresetSync> getSharedSync();

    void addListener(Listener* listener);
    // Also forgets the pair the listener watched.
    void removeListener(Listener* listener);

    // Sets the bank and song that `owner` shows (0 = none). Each owner's pair is polled, so a song
    // that only one of several instances shows still sees edits made by other processes. A file
    // that enters the watched set takes its present stamp, so nothing is reported for it until it
    // changes again.
    void watch(Listener* owner, unsigned bankId, unsigned songId);

    void noteLibraryWritten(PresetManager* origin);
    void noteBankIndexWritten(unsigned bankId, PresetManager* origin);
    void noteSongIndexWritten(unsigned bankId, unsigned songId, PresetManager* origin);
    void noteClipboardWritten(PresetManager* origin);

    void timerCallback() override;

    // Held around every read of an index that is written again (see CrossProcessHold); the lock file
    // lies in the presets folder.
    juce::InterProcessLock& writeLock() { return indexWriteLock; }

    juce::File getLibraryFile() const;
    juce::File getLockFile() const;
    juce::File getClipboardFile() const;
    juce::File getBankIndexFile(unsigned bankId) const;
    juce::File getSongIndexFile(unsigned bankId, unsigned songId) const;

private:
    using SongKey = std::pair<unsigned, unsigned>;

    struct Watch
    {
        Listener* owner = nullptr;
        unsigned bankId = 0;
        unsigned songId = 0;
    };

    std::vector<Listener*> copyListeners() const;
    bool isRegistered(Listener* listener) const;
    template <typename Call> void callListeners(Call&& call) const;
    void updateWatchedSet();

    const juce::File presetsRoot;
    juce::InterProcessLock indexWriteLock;
    mutable juce::CriticalSection stampLock;
    halvek::FileStamp libraryStamp, clipboardStamp;
    std::vector<Watch> watches;
    std::map<unsigned, halvek::FileStamp> bankStamps;
    std::map<SongKey, halvek::FileStamp> songStamps;

    mutable juce::CriticalSection listenerLock;
    std::vector<Listener*> listeners;
    mutable juce::CriticalSection callLock;

    JUCE_DECLARE_NON_COPYABLE(PresetSync)
};
