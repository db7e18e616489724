#include "storage/UiPrefs.h"

#include "storage/AtomicFileWriter.h"
#include "storage/Folders.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
class UiPrefsTest : public ::testing::Test
{
protected:
    juce::File root = sorvane::test::makeScratchFolder("ui-prefs");
    juce::File sharedFile = root.getChildFile("shared").getChildFile("ui-prefs.json");
    juce::File userFile = root.getChildFile("user").getChildFile("ui-prefs.json");

    static void write(const juce::File& f, const juce::String& text)
    {
        ASSERT_TRUE(f.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE(f.replaceWithText(text));
    }
    static int ackIn(const juce::File& f) { return (int) juce::JSON::parse(f).getProperty("eulaAckVersion", -1); }
};

const char* const seededBytes = "{\r\n"
                                "  \"uiScale\": 0.0,\r\n"
                                "  \"alwaysShowValue\": false,\r\n"
                                "  \"autoGain\": false,\r\n"
                                "  \"eulaAckVersion\": 0\r\n"
                                "}";
} // namespace

TEST_F(UiPrefsTest, FirstUseWritesTheSharedFileWithCrLfAndKeyOrder)
{
    UiPrefs prefs(sharedFile, userFile);
    EXPECT_FALSE(prefs.loaded);
    prefs.seedIfMissing(false, false, 0.0f);

    ASSERT_TRUE(sharedFile.existsAsFile());
    juce::MemoryBlock bytes;
    ASSERT_TRUE(sharedFile.loadFileAsData(bytes));
    EXPECT_EQ(bytes.toString(), seededBytes);
    EXPECT_FALSE(userFile.exists());
    EXPECT_EQ(prefs.loadedFrom, sharedFile);
    EXPECT_TRUE(prefs.loaded);
    EXPECT_FALSE(sharedFile.getSiblingFile("ui-prefs.json.tmp").exists());

    // A loaded record is not seeded again.
    UiPrefs again(sharedFile, userFile);
    again.seedIfMissing(true, true, 2.0f);
    EXPECT_FALSE(again.alwaysShowValue);
}

TEST_F(UiPrefsTest, ProcessRecordSeedsTheSharedFolder)
{
    auto& prefs = UiPrefs::instance();
    EXPECT_TRUE(prefs.loaded);
    EXPECT_EQ(prefs.loadedFrom, halvek::folders::sharedFolder().getChildFile("ui-prefs.json"));
    EXPECT_TRUE(prefs.loadedFrom.existsAsFile());
}

TEST_F(UiPrefsTest, SharedFileWinsThenUserFile)
{
    struct Case
    {
        const char* what;
        const char* shared;
        const char* user;
        bool fromShared;
        float scale;
    };
    const Case cases[] = {
        {"both objects", "{\"uiScale\": 1.5}", "{\"uiScale\": 2}", true, 1.5f},
        {"shared is an array", "[1, 2]", "{\"uiScale\": 2}", false, 2.0f},
        {"shared does not parse", "{oops", "{\"uiScale\": 2}", false, 2.0f},
        {"no shared file", nullptr, "{\"uiScale\": 1.25, \"alwaysShowValue\": true}", false, 1.25f},
    };
    const auto keptAside = [this]
    { return sharedFile.getParentDirectory().findChildFiles(juce::File::findFiles, false, "ui-prefs.json.bad-*"); };
    for (const auto& c : cases)
    {
        sharedFile.deleteFile();
        for (const auto& f : keptAside())
            f.deleteFile();
        if (c.shared != nullptr)
            write(sharedFile, c.shared);
        write(userFile, c.user);
        UiPrefs prefs(sharedFile, userFile);
        EXPECT_TRUE(prefs.loaded) << c.what;
        EXPECT_EQ(prefs.loadedFrom, c.fromShared ? sharedFile : userFile) << c.what;
        EXPECT_FLOAT_EQ(prefs.uiScale, c.scale) << c.what;
        // A shared file that is refused is kept aside whole, not written over by the next save.
        const bool refused = c.shared != nullptr && !c.fromShared;
        ASSERT_EQ(keptAside().size(), refused ? 1 : 0) << c.what;
        if (refused)
            EXPECT_EQ(keptAside()[0].loadFileAsString(), c.shared) << c.what;
    }

    // Nesting no record has is refused before it is parsed, like any unreadable file.
    write(sharedFile,
          "{\"a\": " + juce::String::repeatedString("[", 1000) + juce::String::repeatedString("]", 1000) + "}");
    UiPrefs prefs(sharedFile, userFile);
    EXPECT_EQ(prefs.loadedFrom, userFile);
}

TEST_F(UiPrefsTest, AcknowledgementIsMergedUpwardAtSave)
{
    write(sharedFile, "{\"eulaAckVersion\": 0, \"autoGain\": true, \"extra\": 7}");
    write(userFile, "{\"eulaAckVersion\": 1}");
    UiPrefs prefs(sharedFile, userFile);
    EXPECT_EQ(prefs.eulaAckVersion.load(), 1) << "an acknowledgement counts in either file";
    EXPECT_TRUE(prefs.autoGain);

    prefs.save();
    EXPECT_EQ(ackIn(sharedFile), 1);
    EXPECT_EQ(prefs.eulaAckVersion.load(), 1);
    const auto written = juce::JSON::parse(sharedFile);
    EXPECT_TRUE((bool) written.getProperty("autoGain", false));
    EXPECT_FALSE(written.hasProperty("extra")); // unknown keys are dropped at the next write

    // Numbers beyond an int are no version at all.
    ASSERT_TRUE(userFile.deleteFile());
    write(sharedFile, "{\"eulaAckVersion\": 1e30, \"uiScale\": \"1e300\"}");
    UiPrefs huge(sharedFile, userFile);
    EXPECT_EQ(huge.eulaAckVersion.load(), 0);
    EXPECT_EQ(huge.uiScale, 0.0f);

    // A larger value on disk is never lowered by a smaller one in memory.
    write(sharedFile, "{\"eulaAckVersion\": 3}");
    prefs.eulaAckVersion = 1;
    prefs.save();
    EXPECT_EQ(ackIn(sharedFile), 3);
    EXPECT_EQ(prefs.eulaAckVersion.load(), 3);
}

TEST_F(UiPrefsTest, AnAcknowledgementKeptInTheUserFileCountsAtTheNextStart)
{
    // Another account seeded the shared file and this one cannot write it (its rename over the
    // shared file fails, as it does in a folder of another account): the acknowledgement lands in
    // the user file only.
    write(sharedFile, "{\"eulaAckVersion\": 0}");
    {
        UiPrefs first(sharedFile, userFile);
        first.eulaAckVersion = 1;
        halvek::AtomicFileWriter::injectFault(halvek::AtomicFileWriter::Fault::failedRename, 1);
        first.save();
        halvek::AtomicFileWriter::clearFaults();
        ASSERT_EQ(ackIn(userFile), 1);
        ASSERT_EQ(ackIn(sharedFile), 0);
    }
    UiPrefs next(sharedFile, userFile);
    EXPECT_EQ(next.loadedFrom, sharedFile);
    EXPECT_EQ(next.eulaAckVersion.load(), 1) << "the first-run notice would ask again at every start";
}

TEST_F(UiPrefsTest, UnwritableSharedTargetFallsBackToTheUserFile)
{
    // Tests run as root: a folder (not empty, or it would simply be replaced) where the file
    // must go makes the replacement fail.
    write(sharedFile.getChildFile("keep"), "x");
    UiPrefs prefs(sharedFile, userFile);
    prefs.seedIfMissing(false, true, 0.0f);

    EXPECT_TRUE(userFile.existsAsFile());
    EXPECT_EQ(prefs.loadedFrom, userFile);
    EXPECT_FALSE(sharedFile.getSiblingFile("ui-prefs.json.tmp").exists());
    EXPECT_TRUE(sharedFile.isDirectory());

    // Later saves go to the user file first.
    prefs.eulaAckVersion = 1;
    prefs.save();
    EXPECT_EQ(ackIn(userFile), 1);

    // Neither location writable: nothing is written, the values stay in memory.
    const auto blocker = root.getChildFile("blocker");
    write(blocker, "file");
    UiPrefs stuck(blocker.getChildFile("ui-prefs.json"), blocker.getChildFile("u").getChildFile("ui-prefs.json"));
    stuck.seedIfMissing(true, false, 1.5f);
    EXPECT_FALSE(stuck.loaded);
    EXPECT_TRUE(stuck.alwaysShowValue);
    EXPECT_TRUE(blocker.existsAsFile());
}
