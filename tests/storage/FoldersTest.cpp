/*
 * Compares the path each folder function returns with its expected place under the test's data
 * root, then checks that the home folder lies in the test's private area too. The expected values
 * are relative and joined to the root at comparison time, so the table holds wherever that root
 * is.
 */
#include "storage/Folders.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

TEST(Folders, DataRootMovesEveryFolderBelowIt)
{
    namespace f = halvek::folders;
    const auto root = sorvane::test::testDataRootFile().getChildFile("data");
    // Stops before any folder function is called if redirection is off, as the paths would then
    // not belong to the test.
    ASSERT_TRUE(f::isRedirected());

    struct Case
    {
        juce::File actual;
        // Relative to root: "documents/…/Presets" is compared as root's full path followed by that
        // text. The first part is one of documents, config, shared or system.
        const char* expected;
    };
    const Case cases[] = {
        { f::userGearFolder(), "documents/halvekSound/Sorvane" },
        { f::userAppDataFolder(), "config/halvekSound/Sorvane" },
        { f::sharedFolder(), "shared/halvekSound/Sorvane" },
        { f::systemFolder(), "system/halvekSound/Sorvane" },
        { f::presetsFolder(), "documents/halvekSound/Sorvane/Presets" },
        { f::skinsFolder(), "documents/halvekSound/Sorvane/Skins" },
        { f::namFolder(), "documents/halvekSound/Sorvane/NAM" },
        { f::irFolder(), "documents/halvekSound/Sorvane/IR" },
        { f::customGearsFolder(), "documents/halvekSound/Sorvane/CustomGears" },
        { f::moduleRegistryFile(), "documents/halvekSound/Sorvane/module_registry.json" },
        { f::factorySkinsFolder(), "system/halvekSound/Sorvane/FactorySkins" },
        { f::systemModelsFolder(), "system/halvekSound/Sorvane/models" },
        { f::gainMatchFile(), "config/halvekSound/Sorvane/gainmatch.json" },
        { f::standaloneSettingsFile(), "config/halvekSound/Sorvane/Standalone.settings" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual.getFullPathName(), root.getChildFile(c.expected).getFullPathName());

    // The test's HOME is private too, so nothing JUCE expands from "~" reaches the real home.
    EXPECT_TRUE(juce::File("~").getFullPathName().startsWith(sorvane::test::testDataRootFile().getFullPathName()));
}
