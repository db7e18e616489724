/*
 * Keeps the failed saves in one table for the whole process and hands each window those it has not
 * told yet. note adds, updates or removes the entry of a kind; takeUntold compares each entry's
 * occurrence number with the one the window remembers. Both hold the table's mutex while they use
 * it.
 */
#include "storage/SaveFailures.h"

#include <iostream>
#include <mutex>

namespace halvek
{
namespace
{
struct Standing
{
    juce::String message;
    // New for each failure that follows a success: a window tells each one once.
    std::uint64_t occurrence = 0;
};

struct Table
{
    std::mutex lock;
    std::map<SaveFailures::Kind, Standing> standing;
    // Only ever counts up, and the first failure gets 1, so 0 can mark an entry just created.
    std::uint64_t occurrences = 0;
};

Table& table()
{
    static Table t;
    return t;
}

juce::String titleOf(SaveFailures::Kind kind)
{
    switch (kind)
    {
    case SaveFailures::Kind::settings:
        return "Settings not saved";
    case SaveFailures::Kind::gainMatch:
        return "Gain matching not saved";
    case SaveFailures::Kind::moduleIndices:
        return "Gear list not saved";
    case SaveFailures::Kind::uiPrefs:
        return "Preferences not saved";
    case SaveFailures::Kind::standalone:
        return "Audio settings not saved";
    case SaveFailures::Kind::unsavableSettings:
        return "Settings cannot be saved";
    }
    return "Not saved";
}
} // namespace

void SaveFailures::note(Kind kind, const juce::Result& result)
{
    // Printed before the lock is taken, so slow output does not hold up other threads.
    if (result.failed())
        std::cerr << "[Sorvane] " << result.getErrorMessage() << std::endl;
    auto& t = table();
    const std::lock_guard lock(t.lock);
    if (result.wasOk())
    {
        // Erasing drops the number too: a failure numbered 1, a success and a new failure give 2,
        // which a window that told 1 tells again.
        t.standing.erase(kind);
        return;
    }
    auto& entry = t.standing[kind];
    if (entry.occurrence == 0)
        entry.occurrence = ++t.occurrences;
    // A repeated failure keeps its occurrence (no second card) and the newest reason.
    entry.message = result.getErrorMessage();
}

std::vector<SaveFailures::Notice> SaveFailures::Told::takeUntold()
{
    std::vector<Notice> untold;
    auto& t = table();
    const std::lock_guard lock(t.lock);
    for (const auto& [kind, entry] : t.standing)
    {
        // A kind new to this window starts at 0, which no standing failure has.
        auto& seen = told[kind];
        if (seen == entry.occurrence)
            continue;
        seen = entry.occurrence;
        untold.push_back({titleOf(kind), entry.message});
    }
    return untold;
}
} // namespace halvek
