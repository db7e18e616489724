#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class AppSettings;

// The seven editor actions the user can put on a computer key. Holds nothing itself: every call
// reads or writes the "kb." keys of the settings store, so a change reaches every instance at its
// next key press. Message thread only.
class KeyBindings
{
public:
    enum Action
    {
        Bypass = 0,
        PrevCategory = 1,
        NextCategory = 2,
        InsertSlot = 3,
        RemoveSlot = 4,
        ToggleTuner = 5,
        CycleView = 6,
        None = 7
    };

    struct ActionEntry
    {
        int id;
        juce::String key;
        juce::String label;
    };

    // Over AppSettings::instance().
    static KeyBindings& instance();
    explicit KeyBindings(AppSettings& store);

    // Seven rows in id order: the display order and the matching order.
    static const std::vector<ActionEntry>& actions();

    static juce::String settingsKeyFor(int actionId);
    static juce::KeyPress defaultKeyFor(int actionId);

    juce::KeyPress getBinding(int actionId) const;
    // Both false when the settings file could not be written (the change then lasts only as long as
    // this process).
    bool setBinding(int actionId, const juce::KeyPress& key);
    bool resetAll();
    // The first action (in id order) whose key equals `key`; None when there is none.
    int actionFor(const juce::KeyPress& key) const;

private:
    AppSettings& settings;
};
