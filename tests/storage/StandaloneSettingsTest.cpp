#include "storage/AppSettings.h"
#include "storage/Folders.h"
#include "storage/StandaloneSettings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

// The standalone program's device and plug-in state follow SORVANE_DATA_ROOT: a fresh data root is
// a fresh start, and nothing lands in HOME's own config folder.
TEST(StandaloneSettings, LiveInTheConfigFolderBesideButApartFromTheSettingsFile)
{
    const auto options = halvek::standaloneSettingsOptions();
    const auto file = options.getDefaultFile();
    EXPECT_EQ(file, halvek::folders::standaloneSettingsFile());
    EXPECT_TRUE(file.isAChildOf(halvek::folders::userAppDataFolder()));
    // Two properties files over one path would overwrite each other's keys.
    EXPECT_NE(file, AppSettings::instance().getSettingsFile());

    const auto homeConfig = juce::File("~/.config");
    {
        juce::PropertiesFile props(options);
        props.setValue("audioSetup", "<DEVICESETUP/>");
        ASSERT_TRUE(props.save());
    }
    EXPECT_TRUE(file.existsAsFile());
    EXPECT_FALSE(homeConfig.getChildFile("Sorvane.settings").exists());
    EXPECT_FALSE(homeConfig.getChildFile("Standalone.settings").exists());
    file.deleteFile();
}
