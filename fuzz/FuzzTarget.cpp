/*
 * Gives the fuzz targets what they share: the list they register in, folders and input files below
 * the data root, a timed message loop, and a list of drops that runs last registered first, so
 * later objects go before those they may rest on.
 */
#include "FuzzTarget.h"

#include "storage/Folders.h"

#include <juce_events/juce_events.h>

namespace sorvane::fuzz
{
std::vector<Target>& targets()
{
    // A function's own static exists from the first call, so registrations made during static
    // initialisation find it ready whatever the order of source files.
    static std::vector<Target> all;
    return all;
}

juce::File freshFolder(const juce::String& name)
{
    auto folder = halvek::folders::userGearFolder().getParentDirectory().getChildFile("fuzz-" + name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

void writeInput(const juce::File& file, const std::uint8_t* data, std::size_t size)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData(data, size);
}

namespace
{
std::vector<std::function<void()>>& teardowns()
{
    static std::vector<std::function<void()>> all;
    return all;
}
} // namespace

void onTeardown(std::function<void()> drop)
{
    teardowns().push_back(std::move(drop));
}

void teardown()
{
    auto drops = std::move(teardowns());
    teardowns().clear();
    for (auto it = drops.rbegin(); it != drops.rend(); ++it)
        (*it)();
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
    return true;
}
} // namespace sorvane::fuzz
