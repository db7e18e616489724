#pragma once

#include "storage/MidiTrigger.h"

#include <vector>

class AppSettings;

// Which MIDI trigger fires each of the 23 editor actions, and the two program-change options.
// Holds nothing itself: every call reads or writes the "midi." keys of the settings store.
// Message thread only.
class MidiBindings
{
public:
    enum Action
    {
        PresetNext = 0,
        PresetPrev = 1,
        SongNext = 2,
        SongPrev = 3,
        BankNext = 4,
        BankPrev = 5,
        Tuner = 6,
        Slot1 = 7,
        Slot2 = 8,
        Slot3 = 9,
        Slot4 = 10,
        Slot5 = 11,
        Slot6 = 12,
        Slot7 = 13,
        Slot8 = 14,
        Preset1 = 15,
        Preset2 = 16,
        Preset3 = 17,
        Preset4 = 18,
        Preset5 = 19,
        Preset6 = 20,
        Preset7 = 21,
        Preset8 = 22,
        None = 23
    };

    struct ActionEntry
    {
        int id;
        const char* key;
        const char* label;
    };

    // Over AppSettings::instance().
    static MidiBindings& instance();
    explicit MidiBindings(AppSettings& store);

    // 23 rows in display order, which is also the matching order.
    static const std::vector<ActionEntry>& actions();

    static juce::String settingsKeyFor(int actionId);
    static juce::String labelFor(int actionId);

    MidiTrigger getBinding(int actionId) const;
    // The changes return false when the settings file could not be written (the change then lasts
    // only as long as this process).
    bool setBinding(int actionId, const MidiTrigger& trigger);
    bool clearBinding(int actionId);
    bool resetAll();
    // The id of the first row whose trigger matches; None when no row does.
    int actionFor(const juce::MidiMessage& message) const;

    bool getPcSelectsPreset() const;
    bool setPcSelectsPreset(bool on);
    int getPcOffset() const;
    bool setPcOffset(int offset);

private:
    AppSettings& settings;
};
