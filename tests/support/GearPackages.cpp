/*
 * Generates the gear fixtures with a script on first use and copies chosen packages into the
 * folders that the module registry scans. Lookups and installs both go through fixtureRoot, so
 * whichever runs first triggers the generation. Installing touches files alone; the registry
 * learns of them at the scan that installAndScan runs last.
 */
#include "GearPackages.h"

#include "TestSupport.h"
#include "gearpack/ZolxModuleRegistry.h"
#include "storage/Folders.h"

#include <gtest/gtest.h>

namespace sorvane::test::gear
{
const juce::File& fixtureRoot()
{
    // The initialiser of a function static runs once: a failed script is reported in the test that
    // came first, and later calls return the same folder without a retry.
    static const juce::File root = [] {
        auto folder = makeScratchFolder("gear-packages");
        juce::String out;
        const int code = runFixtureScript("make_gear_packages.py", { folder.getFullPathName() }, &out);
        if (code != 0)
            ADD_FAILURE() << "make_gear_packages.py failed (" << code << "): " << out;
        return folder;
    }();
    return root;
}

juce::File package(const juce::String& folderName)
{
    return fixtureRoot().getChildFile("packages").getChildFile(folderName);
}

juce::MemoryBlock modelBytes(const juce::String& modelName)
{
    juce::MemoryBlock bytes;
    const auto file = fixtureRoot().getChildFile("models").getChildFile(modelName + ".onnx");
    if (!file.loadFileAsData(bytes))
        ADD_FAILURE() << "missing fixture model " << modelName;
    return bytes;
}

void clearInstalledPackages()
{
    halvek::ZolxModuleRegistry::getInstance().shutdown();
    for (const auto& folder : { halvek::folders::systemModelsFolder(), halvek::folders::customGearsFolder() })
    {
        folder.deleteRecursively();
        // Created again at once, so both folders exist, empty, for the next install or scan.
        folder.createDirectory();
    }
}

static void install(const juce::File& root, std::initializer_list<const char*> names, const juce::String& subPath)
{
    const auto dest = subPath.isEmpty() ? root : root.getChildFile(subPath);
    dest.createDirectory();
    // A failed copy is reported and the remaining names are still tried.
    for (const auto* name : names)
        if (!package(name).copyDirectoryTo(dest.getChildFile(name)))
            ADD_FAILURE() << "could not install " << name;
}

void installSystem(std::initializer_list<const char*> names, const juce::String& subPath)
{
    install(halvek::folders::systemModelsFolder(), names, subPath);
}

void installUser(std::initializer_list<const char*> names, const juce::String& subPath)
{
    install(halvek::folders::customGearsFolder(), names, subPath);
}

void installAndScan(std::initializer_list<const char*> names)
{
    clearInstalledPackages();
    installSystem(names);
    halvek::ZolxModuleRegistry::getInstance().scanAllPackages();
}
} // namespace sorvane::test::gear
