#pragma once

#include <cstdint>
#include <juce_core/juce_core.h>
#include <map>
#include <vector>

namespace halvek
{
// The files the program saves on its own, with no save of the user's own waiting on the answer
// (the settings, the gain-match table, the module index store, the UI preferences, the standalone
// program's audio settings). A failed save
// of one stands here until a later save of the same file succeeds, and every window tells the user
// of it once, also a window opened while it stands: the change was not kept on the disk.
//
// Saves report from any thread but the audio thread (they write files); windows read on the
// message thread. One mutex guards the table; nothing is posted, a window asks on its own timer.
class SaveFailures
{
public:
    enum class Kind
    {
        settings,
        gainMatch,
        moduleIndices,
        uiPrefs,
        standalone,
        // Not one save but all of them: the settings file could neither be read nor moved aside,
        // so none is tried while it stands (the store that found it says so, and withdraws it).
        unsavableSettings
    };

    // The outcome of a save of `kind`'s file: a failure is printed and stands until a success.
    static void note(Kind kind, const juce::Result& result);

    struct Notice
    {
        juce::String title, message;
    };

    // One window's memory of the failures it has told; a failure that went away and came back is
    // told again.
    class Told
    {
    public:
        // The failures standing now that this window has not told yet.
        std::vector<Notice> takeUntold();

    private:
        std::map<Kind, std::uint64_t> told;
    };
};
} // namespace halvek
