#include "PresetTestSupport.h"
#include "storage/SafeXmlReader.h"

#include <unistd.h>

using namespace sorvane::test;

namespace
{
class PresetWriteFailure : public PresetLibraryTest
{
protected:
    void TearDown() override
    {
        presetsRoot().setReadOnly(false, true);
        PresetLibraryTest::TearDown();
    }

    // A folder holding a file where `file` must go: the atomic replace of a write cannot put a
    // file there, whoever runs the test (root included).
    static void blockWithFolder(const juce::File& file)
    {
        file.deleteRecursively();
        ASSERT_TRUE(file.getChildFile("keep.txt").create());
    }

    static juce::File libraryFile() { return presetsRoot().getChildFile("library.xml"); }
    static juce::File songIndex(unsigned bank, unsigned song)
    {
        return songFolder(bank, song).getChildFile("song.xml");
    }
    static juce::File bankIndex(unsigned bank) { return bankFolder(bank).getChildFile("bank.xml"); }
};
} // namespace

// Each operation that cannot write its index says so, and a deletion whose index still lists the
// entry removes none of its files.
TEST_F(PresetWriteFailure, EveryOperationReportsAFailedWriteAndKeepsTheFilesAnIndexLists)
{
    struct Case
    {
        const char* what;
        std::function<juce::File()> blocked; // the index or file whose write fails
        std::function<void(PresetManager&)> act;
        std::function<juce::File()> kept; // a file the failed operation must leave on disk
    } cases[] = {
        {"create bank", libraryFile, [](PresetManager& m) { m.createBank(); }, nullptr},
        {"rename bank", libraryFile, [](PresetManager& m) { m.renameBank(2, "Gigs"); }, nullptr},
        {"move bank", libraryFile, [](PresetManager& m) { m.moveBank(2, 0); }, nullptr},
        {"delete bank", libraryFile, [](PresetManager& m) { m.deleteBank(2); },
         [] { return songFolder(2, 1).getChildFile("0001.preset"); }},
        {"create song", [] { return bankIndex(1); }, [](PresetManager& m) { m.createSong(1); }, nullptr},
        {"delete song", [] { return bankIndex(1); }, [](PresetManager& m) { m.deleteSong(1, 2); },
         [] { return songFolder(1, 2).getChildFile("0001.preset"); }},
        {"create preset", [] { return songIndex(1, 1); }, [](PresetManager& m) { m.createPreset(1, 1); }, nullptr},
        {"rename preset", [] { return songIndex(1, 1); }, [](PresetManager& m) { m.renamePreset(1, 1, 2, "Edge"); },
         nullptr},
        {"move preset", [] { return songIndex(1, 1); }, [](PresetManager& m) { m.movePreset(1, 4); }, nullptr},
        {"delete preset", [] { return songIndex(1, 1); }, [](PresetManager& m) { m.deletePreset(3); },
         [] { return songFolder(1, 1).getChildFile("0003.preset"); }},
        {"save preset", [] { return songFolder(1, 1).getChildFile("0001.preset"); },
         [](PresetManager& m) { EXPECT_FALSE(m.saveCurrentPreset()); }, nullptr},
        {"copy", [] { return presetsRoot().getChildFile(".clipboard.xml"); },
         [](PresetManager& m) { EXPECT_FALSE(m.copyToClipboard()); }, nullptr},
    };
    for (const auto& c : cases)
    {
        presetsRoot().deleteRecursively();
        Instance a;
        auto& m = a.manager;
        m.installFactoryLibrary([](const juce::String&) { return 0; });
        ASSERT_EQ(m.createBank(), 2u);
        ASSERT_TRUE(m.getPresetFile(2, 1, 1).replaceWithText("<Parameters/>"));
        EXPECT_EQ(m.takeWriteFailure(), "") << c.what << ": nothing failed yet";

        const auto blocked = c.blocked();
        blockWithFolder(blocked);
        const auto kept = c.kept ? c.kept() : juce::File();
        const auto keptText = kept == juce::File() ? juce::String() : fileText(kept);

        c.act(m);
        const auto failure = m.takeWriteFailure();
        EXPECT_TRUE(failure.contains(blocked.getFullPathName())) << c.what << ": " << failure;
        EXPECT_EQ(m.takeWriteFailure(), "") << c.what << ": a failure is told once";
        EXPECT_TRUE(blocked.getChildFile("keep.txt").existsAsFile()) << c.what;
        if (kept != juce::File())
        {
            EXPECT_TRUE(kept.existsAsFile()) << c.what << ": " << kept.getFullPathName();
            EXPECT_EQ(fileText(kept), keptText) << c.what;
        }
        EXPECT_TRUE(temporaryFiles().isEmpty()) << c.what;
    }
}

// A name pasted by mistake can make an index larger than any reader takes in. Written, the index
// would be refused at the next read and every entry it lists would drop out of the library.
TEST_F(PresetWriteFailure, AnIndexTooLargeToReadAgainIsNotWritten)
{
    const juce::String huge = juce::String::repeatedString("a", (int) halvek::SafeXmlReader::maxDocumentBytes);
    {
        Instance a;
        auto& m = a.manager;
        m.takeWriteFailure();
        m.renamePreset(1, 1, 2, huge);
        EXPECT_TRUE(m.takeWriteFailure().contains("song.xml"));
        m.renameBank(1, huge);
        EXPECT_TRUE(m.takeWriteFailure().contains("bank.xml"));
    }
    Instance b;
    EXPECT_EQ(b.manager.getBankName(1), "Factory");
    EXPECT_EQ(b.manager.getSongIds(1), (juce::Array<unsigned>{1, 2, 3}));
    EXPECT_EQ(b.manager.getPresetIds(1, 1), (juce::Array<unsigned>{1, 2, 3, 4}));
    EXPECT_EQ(b.manager.getPresetName(1, 1, 2), "Pristine Edge");
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

TEST_F(PresetWriteFailure, SuccessfulOperationsReportNothing)
{
    Instance a;
    auto& m = a.manager;
    m.takeWriteFailure();
    const auto bank = m.createBank();
    m.renameSong(bank, 1, "Set");
    m.createPreset(bank, 1);
    m.deleteBank(bank);
    EXPECT_TRUE(m.saveCurrentPreset());
    EXPECT_TRUE(m.copyToClipboard());
    EXPECT_EQ(m.takeWriteFailure(), "");
}

// The ordinary cause: the user's library folder became read-only. Root writes there all the same,
// so where the tests run as root only the injected failures above show the refusal.
TEST_F(PresetWriteFailure, ReadOnlyLibraryFolderKeepsEveryFile)
{
    Instance a;
    auto& m = a.manager;
    m.installFactoryLibrary([](const juce::String&) { return 0; });
    const auto library = fileText(libraryFile());
    const auto preset = fileText(m.getPresetFile(1, 1, 1));
    m.takeWriteFailure();

    ASSERT_TRUE(presetsRoot().setReadOnly(true, true));
    const bool enforced = !presetsRoot().getChildFile("probe.txt").create();
    m.renameBank(1, "Mine");
    m.deletePreset(1);
    m.deleteSong(1, 3);
    const bool saved = m.saveCurrentPreset();
    const auto failure = m.takeWriteFailure();
    ASSERT_TRUE(presetsRoot().setReadOnly(false, true));
    if (!enforced)
        GTEST_SKIP() << "running as root (uid " << (int) geteuid() << "): the read-only folder stays writable";

    EXPECT_NE(failure, "");
    EXPECT_FALSE(saved);
    EXPECT_EQ(fileText(libraryFile()), library);
    EXPECT_EQ(fileText(m.getPresetFile(1, 1, 1)), preset);
    EXPECT_TRUE(songFolder(1, 3).getChildFile("song.xml").existsAsFile());
}

// A damaged library.xml that could not be moved aside is never written over: each change of the
// bank list says that it was not saved. Root moves the file all the same.
TEST_F(PresetWriteFailure, ADamagedLibraryThatStaysInPlaceIsToldOnEveryChange)
{
    presetsRoot().createDirectory();
    ASSERT_TRUE(libraryFile().replaceWithText("<PresetLibrary"));
    ASSERT_TRUE(presetsRoot().setReadOnly(true, false));
    const bool enforced = !presetsRoot().getChildFile("probe.txt").create();
    Instance a;
    auto& m = a.manager;
    m.takeWriteFailure();
    m.renameBank(m.getBankIds()[0], "Mine");
    const auto failure = m.takeWriteFailure();
    ASSERT_TRUE(presetsRoot().setReadOnly(false, true));
    if (!enforced)
        GTEST_SKIP() << "running as root (uid " << (int) geteuid() << "): the damaged file is moved aside";

    EXPECT_TRUE(failure.contains(libraryFile().getFullPathName())) << failure;
    EXPECT_EQ(fileText(libraryFile()), "<PresetLibrary");
}
