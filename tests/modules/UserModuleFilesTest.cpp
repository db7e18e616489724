#include "modules/UserModuleFiles.h"

#include "gearpack/ZolxFile.h"
#include "storage/Folders.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>

namespace
{
const juce::String fixtureDir = juce::String(SORVANE_TEST_FIXTURES_DIR) + "/nam/";

// Every test starts from user folders that do not exist.
void clearUserFolders()
{
    halvek::folders::namFolder().deleteRecursively();
    halvek::folders::irFolder().deleteRecursively();
    scanUserModuleFolders();
}

juce::File source(const juce::String& name, const juce::String& text = "x")
{
    static const juce::File folder = sorvane::test::makeScratchFolder("userfiles");
    auto f = folder.getChildFile(name);
    f.replaceWithText(text);
    return f;
}

juce::StringArray listedIds()
{
    juce::StringArray ids;
    for (const auto& f : userModuleFiles())
        ids.add(f.id);
    return ids;
}
} // namespace

TEST(UserModuleFiles, ImportKeepsTheNameAndFindsAFreeOneWhenTaken)
{
    clearUserFolders();
    EXPECT_EQ(importUserModuleFile(juce::File(fixtureDir + "wavenet.nam")), "nam:wavenet");

    const auto lead = source("Lead.NAM");
    EXPECT_EQ(importUserModuleFile(lead), "nam:Lead");
    EXPECT_TRUE(halvek::folders::namFolder().getChildFile("Lead.NAM").existsAsFile());

    const auto cab = source("cab.wav");
    EXPECT_EQ(importUserModuleFile(cab), "ir:cab");
    EXPECT_EQ(importUserModuleFile(cab), "ir:cab(2)");
    // A file that already lies in the folder is copied again under a free name.
    EXPECT_EQ(importUserModuleFile(halvek::folders::irFolder().getChildFile("cab.wav")), "ir:cab(3)");

    // JUCE's file order puts "(" before ".".
    EXPECT_EQ(listedIds().joinIntoString(","), "nam:Lead,nam:wavenet,ir:cab(2),ir:cab(3),ir:cab");
    for (const auto& f : userModuleFiles())
        EXPECT_EQ(f.type, f.id.startsWith("nam:") ? 9 : 10);
}

// Ids come from base names and extensions match in any case: a copy that kept a base name another
// file of the folder has would share that file's id, and whichever sorts first would then play for
// every preset naming it.
TEST(UserModuleFiles, ImportNeverGivesTheIdOfAFileAlreadyThere)
{
    struct Case
    {
        const char* existing;
        const char* imported;
    };
    const Case cases[] = {
        {"a.nam", "a.NAM"},       // sorts before the file already there
        {"Lead.NAM", "Lead.nam"}, // sorts after it
        {"room.aif", "room.wav"}, // .wav files are listed before .aif ones
        {"room.wav", "room.aiff"}, {"hall.AIFF", "hall.aif"},
    };
    for (const auto& c : cases)
    {
        clearUserFolders();
        const auto oldId = importUserModuleFile(source(c.existing, "old"));
        ASSERT_TRUE(oldId.isNotEmpty()) << c.existing;
        const auto newId = importUserModuleFile(source(c.imported, "new"));
        ASSERT_TRUE(newId.isNotEmpty()) << c.imported;
        EXPECT_NE(newId, oldId) << c.imported;

        const auto firstFileOf = [](const juce::String& id)
        {
            for (const auto& f : userModuleFiles())
                if (f.id == id)
                    return f.file;
            return juce::File();
        };
        EXPECT_EQ(firstFileOf(oldId).loadFileAsString(), "old") << c.imported;
        EXPECT_EQ(firstFileOf(newId).loadFileAsString(), "new") << c.imported;
        EXPECT_EQ(listedIds().size(), 2) << c.imported;
    }
}

TEST(UserModuleFiles, RefusesOtherTypesAndMissingFiles)
{
    clearUserFolders();
    EXPECT_EQ(importUserModuleFile(source("notes.txt")), "");
    EXPECT_EQ(importUserModuleFile(source("cab.wav").getSiblingFile("absent.wav")), "");
    EXPECT_EQ(importUserModuleFile(source("noext")), "");
    EXPECT_FALSE(halvek::folders::namFolder().exists());
    EXPECT_FALSE(halvek::folders::irFolder().exists());
    EXPECT_TRUE(userModuleFiles().empty());
}

TEST(UserModuleFiles, ScanMatchesExtensionsWithoutRegardToCaseAndKeepsDuplicateIds)
{
    clearUserFolders();
    const auto ir = halvek::folders::irFolder();
    ASSERT_TRUE(ir.createDirectory());
    for (const char* name :
         {"room.wav", "room.aif", "CAB.WAV", "hall.aiff", "Plate.AIF", ".hidden.wav", "readme.txt", "song.mp3"})
        ir.getChildFile(name).replaceWithText("x");
    ASSERT_TRUE(ir.getChildFile("sub").createDirectory());
    ir.getChildFile("sub").getChildFile("deep.wav").replaceWithText("x");
    ASSERT_TRUE(ir.getChildFile("dir.wav").createDirectory());
    {
        // The one that is played must be a real response.
        juce::AudioBuffer<float> spike(1, 8);
        spike.clear();
        spike.setSample(0, 0, 1.0f);
        ASSERT_TRUE(ir.getChildFile("room.wav").deleteFile());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
            ir.getChildFile("room.wav").createOutputStream().release(), 48000.0, 1, 24, {}, 0));
        ASSERT_NE(writer, nullptr);
        writer->writeFromAudioSampleBuffer(spike, 0, spike.getNumSamples());
    }

    scanUserModuleFolders();
    // .wav first, then .aiff, then .aif, each sorted by path; subfolders are not searched.
    EXPECT_EQ(listedIds().joinIntoString(","), "ir:.hidden,ir:CAB,ir:room,ir:hall,ir:Plate,ir:room");
    EXPECT_FALSE(halvek::folders::namFolder().exists());

    // The first record wins: the player plays room.wav.
    auto module = createUserModule("ir:room");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->getModuleType(), 10);
    module->prepare(64, 48000.0);
    EXPECT_TRUE(module->isReady());
    ASSERT_TRUE(ir.getChildFile("room.wav").deleteFile());
    EXPECT_FALSE(module->isReady());

    scanUserModuleFolders();
    EXPECT_EQ(listedIds().joinIntoString(","), "ir:.hidden,ir:CAB,ir:hall,ir:Plate,ir:room");
}

TEST(UserModuleFiles, IdsModulesAndManifests)
{
    struct Case
    {
        const char* id;
        bool user;
    };
    const Case cases[] = {{"nam:x", true}, {"ir:x", true},           {"NAM:x", false},
                          {"nam", false},  {"builtin.delay", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(isUserModuleId(c.id), c.user) << c.id;

    clearUserFolders();
    ASSERT_EQ(importUserModuleFile(juce::File(fixtureDir + "lstm.nam")), "nam:lstm");
    auto nam = createUserModule("nam:lstm");
    ASSERT_NE(nam, nullptr);
    EXPECT_EQ(nam->getModuleType(), 9);
    EXPECT_EQ(nam->getName(), "lstm");
    EXPECT_EQ(nam->getParameterNames().joinIntoString(","), "Input,Output");
    EXPECT_EQ(createUserModule("nam:absent"), nullptr);

    const auto* manifest = manifestForModuleId("nam:lstm");
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(manifest->id, "nam:lstm");
    EXPECT_EQ(manifestForModuleId("nam:lstm"), manifest);
    EXPECT_EQ(manifestForModuleId("ir:absent"), nullptr);
}
