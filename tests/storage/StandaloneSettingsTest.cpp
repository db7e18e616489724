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

// JUCE's properties file and device manager read the standalone's settings with JUCE's own parsers:
// a damaged file goes aside before the program opens it, and the program starts from its defaults.
TEST(StandaloneSettings, DamagedFilesGoAsideBeforeJuceReadsThem)
{
    const auto device = [](const juce::String& rate)
    {
        return "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"ALSA\" audioDeviceRate=\"" + rate +
               "\"/></VALUE><VALUE name=\"shouldMuteInput\" val=\"0\"/></PROPERTIES>";
    };
    const auto withState = [](const juce::String& state)
    {
        return "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"ALSA\"/></VALUE><VALUE "
               "name=\"filterState\" val=\"" + state + "\"/></PROPERTIES>";
    };
    juce::String deep;
    for (int i = 0; i < 100000; ++i)
        deep << "<a>";
    struct Case
    {
        const char* what;
        juce::String text;
        bool damaged;
    };
    const Case cases[] = {
        {"an instruction inside an element (JUCE's parser loops for ever)", "<PROPERTIES><?x?>b</PROPERTIES>", true},
        {"100000 nested elements (JUCE's parser recurses once per level)", "<PROPERTIES>" + deep, true},
        {"mixed content JUCE cannot print on one line",
         "<PROPERTIES><VALUE name=\"d\"><a>x<b><c/></b></a></VALUE></PROPERTIES>", true},
        {"a sample rate with a long exponent", device("4.8e4294967300"), true},
        // JUCE's decoder sizes its buffer from the length before the '.', unchecked.
        {"a plug-in state claiming (size_t) -1 bytes",
         withState("-1.AAAA"), true},
        {"a plug-in state claiming 4 GB",
         withState("4000000000.AAAA"), true},
        {"a plug-in state as JUCE writes it",
         withState(juce::MemoryBlock("abc", 3).toBase64Encoding()), false},
        {"the device JUCE wrote", device("48000.0"), false},
    };
    const auto file = halvek::standaloneSettingsOptions().getDefaultFile();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE(file.replaceWithText(c.text));
        EXPECT_EQ(halvek::setAsideDamagedStandaloneSettings(), c.damaged);
        EXPECT_EQ(file.existsAsFile(), !c.damaged);
        const auto asides =
            file.getParentDirectory().findChildFiles(juce::File::findFiles, false, "Standalone.settings.bad-*");
        ASSERT_EQ(asides.size(), c.damaged ? 1 : 0);
        if (c.damaged)
            EXPECT_EQ(asides[0].loadFileAsString(), c.text);

        juce::PropertiesFile props(halvek::standaloneSettingsOptions());
        EXPECT_EQ(props.containsKey("audioSetup"), !c.damaged);
        for (const auto& aside : asides)
            aside.deleteFile();
        file.deleteFile();
    }
}
