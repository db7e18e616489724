#pragma once

#include "modules/EffectModule.h"
#include "storage/FileStamp.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

// The key of a gear's make-up gain: the module id alone at 96 kHz, else the id, "@" and the rate as
// a whole number ("amp@48000").
juce::String gainMatchKey(const juce::String& moduleId, double sampleRate);

// Measured make-up gains (dB) per gear and engine rate, kept process-wide in "gainmatch.json".
// `lock` serialises the message thread, the gain-match thread and the NAM player.
class GainMatchStore
{
public:
    static GainMatchStore& instance();

    // Every make-up gain lies here: measurements and the NAM player's seeds are limited to it.
    static constexpr float minMakeUpDb = -18.0f;
    static constexpr float maxMakeUpDb = 12.0f;

    explicit GainMatchStore(juce::File storeFile);

    bool lookupDb(const juce::String& key, float& dbOut) const;
    // 10^(dB/20), or 1 when the key is absent.
    float linearGain(const juce::String& key) const;
    bool contains(const juce::String& key) const;
    // Inserts or overwrites, then saves the whole file.
    void setDb(const juce::String& key, float dB);

    juce::File getFile() const { return file; }

private:
    // The file's entries, or false when it is missing or cannot be read; `migrate` tells that it
    // holds an older format. A damaged file is moved aside; one that cannot be stays where it is and
    // unwritten (`damagedInPlace`), the measurements living on in memory.
    bool readFile(std::map<juce::String, float>& into, bool& migrate);
    void load();
    void save();

    juce::File file;
    juce::CriticalSection lock;
    // One measurement is saved at a time in this process (the gain-match thread and the NAM player
    // both save): the file's state below is theirs.
    juce::CriticalSection writerLock;
    // Another process (the standalone beside a DAW) measures into the same file: each write adds to
    // what the file holds then, within this lock, so neither drops the other's measurements.
    juce::InterProcessLock processLock;
    std::map<juce::String, float> table;
    bool damagedInPlace = false;
    // The file as this store last read or wrote it: while it is unchanged, the table already holds
    // everything in it, and a measurement need not read it again (at the reader's limit that was
    // most of the cost of a save). Empty when unknown.
    std::optional<halvek::FileStamp> knownFile;
};

// Runs a six-sine probe at -18 dBFS through the module and returns the gain (dB, -18..12) that
// brings its output back to the probe's level. With `settleSamples` above 0 the probe first runs
// that long (in whole blocks) unmeasured, so a fade the module starts with is over before the
// 16 blocks of which the second half is measured.
float measureGainMatchDb(EffectModule& module, int blockSize, double sampleRate, int settleSamples = 0);

// The settling a fresh instance of gear needs before it is measured: its 30 ms dry-to-wet fade.
int gainMatchSettleSamples(double sampleRate);
