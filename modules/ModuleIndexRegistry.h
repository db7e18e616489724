#pragma once

#include "storage/FileStamp.h"

#include <juce_core/juce_core.h>
#include <map>
#include <optional>
#include <shared_mutex>
#include <vector>

// Stable integer indices for every module id ever seen on this machine, kept in
// "module_registry.json". 0 means no module; indices start at 1 and are never reused, so presets,
// host projects and the factory library keep pointing at the same gear.
//
// Queries run on the message thread, the loader thread and any thread the host asks for a
// parameter text on, while sync() rebuilds the entries: a shared mutex keeps readers out of a
// half-built table.
class ModuleIndexRegistry
{
public:
    struct Entry
    {
        int index = 0;
        juce::String id;
        juce::String name;
        juce::String typeName;
        int typeCode = -1;
        bool present = false;
    };

    struct InstalledModule
    {
        juce::String id;
        juce::String name;
        juce::String type;
    };

    // Indices are handed out one by one from 1: no machine comes near this many pieces of gear, and
    // below it neither the counter nor "highest + 1" can overflow.
    static constexpr int maxIndex = 1 << 24;
    // The slot "Module" parameters cover 0..127; a larger index cannot be chosen through them.
    static constexpr int maxSlotParameterIndex = 127;
    static bool fitsSlotParameter(int index) noexcept { return index >= 0 && index <= maxSlotParameterIndex; }

    static ModuleIndexRegistry& getInstance();

    // Re-reads the file, marks what is installed, indexes new ids and writes the file.
    void sync(const std::vector<InstalledModule>& installed);

    int indexForId(const juce::String& id) const;
    // The index of an id, given now when the store does not know it: a preset written for gear that
    // is not installed can then name it, and plays it once it is. The entry shows as missing, under
    // its id, until a sync finds the gear. -1 when the new index could not be written to the file
    // (another process might hand it out again).
    int reserveIndex(const juce::String& id);
    juce::String idForIndex(int index) const;
    juce::String displayNameForIndex(int index) const;
    // The stored entry of an index (present or not); empty when the store does not know it.
    std::optional<Entry> entryForIndex(int index) const;
    bool isPresent(int index) const;
    int typeCodeForIndex(int index) const;
    int indexedCount() const;
    std::vector<Entry> presentModules() const;
    std::vector<Entry> presentModulesOfType(int typeCode) const;
    std::vector<Entry> getEntries() const;

    // The index of the first stored entry whose name (or display name) equals the text, ignoring
    // case; -1 when none does.
    int indexForDisplayName(const juce::String& text) const;

    // The file in use; tests and tools may point a private instance elsewhere.
    juce::File getFile() const { return file; }
    // The copy of the store as last written whole, from which a store that does not read is recovered.
    juce::File getLastGoodCopy() const;

    explicit ModuleIndexRegistry(juce::File registryFile);

private:
    void readFile();
    bool writeFile();
    const Entry* findByIndex(int index) const;
    static juce::String displayNameOf(const Entry& e);

    juce::File file;
    // Another process (the standalone beside a DAW's instance) indexes the same file: reads and
    // writes that straddled each other's gave two pieces of gear one index. Taken before `mutex`.
    juce::InterProcessLock processLock;
    mutable std::shared_mutex mutex;
    std::vector<Entry> entries;
    std::map<juce::String, int> indexById;
    int nextIndex = 1;
    // Indices were handed out (by sync) that the file does not hold: its last write failed.
    bool unwrittenIndices = false;
    // The file as this process last read or wrote it whole: while it is unchanged, `entries` already
    // is what reading it would give, and a sync does not read it again. Empty when unknown.
    std::optional<halvek::FileStamp> knownFile;
};
