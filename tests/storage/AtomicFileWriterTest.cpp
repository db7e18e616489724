/*
 * Drives the atomic writer through injected failures and stops, then reads the disk back to see
 * that a target holds either its old text or its new text in full. The tests arm a fault, write,
 * compare contents and file names, and clear the fault again. Armed faults and step counters are
 * static state of the writer, shared by the whole process, so they have to be reset between uses.
 * The later tests cover which leftover names the cleaner may delete, and targets that are links,
 * folders or pipes.
 */
#include "storage/AtomicFileWriter.h"

#include "storage/Folders.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using halvek::AtomicFileWriter;
using Fault = AtomicFileWriter::Fault;

namespace
{
class AtomicFileWriterTest : public ::testing::Test
{
protected:
    // Runs even after a failed ASSERT has left a test early, so an armed fault cannot reach the
    // writes of the next test.
    void TearDown() override { AtomicFileWriter::clearFaults(); }

    // GoogleTest builds a new fixture object for each test, so this initializer runs once per
    // test.
    juce::File folder = sorvane::test::makeScratchFolder("atomic-writer");

    // Lists the entries directly inside the folder, without descending. Subfolders do not appear,
    // but dot-files and links do, which is how a forgotten temporary file shows up in the
    // comparisons.
    juce::StringArray namesInFolder() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles(juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            names.add(f.getFileName());
        // Directory order is unspecified; sorting lets the tests compare against a fixed list.
        names.sort(false);
        return names;
    }

    static juce::String bytesOf(const juce::File& f) { return f.loadFileAsString(); }
};

// A pid no process has: a child that has ended and been reaped.
int endedProcessId()
{
    const pid_t child = ::fork();
    // The child leaves through _exit so that it does not run the test runner's exit handlers or
    // flush its copied output buffers a second time.
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // An ended child keeps its pid until it is waited for, so the number is free only after
    // waitpid has returned.
    return (int) child;
}
} // namespace

TEST_F(AtomicFileWriterTest, AFailedWriteLeavesTheOldFileWholeAndNoTemporaryFile)
{
    // The old text is 22000 characters and the new one 33000, so a truncated or mixed file matches
    // neither.
    const juce::String oldText = juce::String::repeatedString("old preset ", 2000);
    const juce::String newText = juce::String::repeatedString("new preset ", 3000);
    struct Case
    {
        const char* what;
        Fault fault;
        // False means the target does not exist beforehand, and a failed write must then leave it
        // missing.
        bool fileBefore;
    } cases[] = {
        {"short write over a file", Fault::shortWrite, true},
        {"failed flush over a file", Fault::failedFlush, true},
        {"failed rename over a file", Fault::failedRename, true},
        {"short write of a new file", Fault::shortWrite, false},
        {"failed rename of a new file", Fault::failedRename, false},
    };
    for (const auto& c : cases)
    {
        const auto target = folder.getChildFile("0001.preset");
        // The preceding case ends with a successful write, so its file has to go before a case
        // that expects none.
        target.deleteFile();
        if (c.fileBefore)
            ASSERT_TRUE(AtomicFileWriter::writeText(target, oldText).wasOk());

        // Armed only after the old text is in place: the count of 1 hits the very next write,
        // which would otherwise be the one that sets up the case.
        AtomicFileWriter::injectFault(c.fault, 1);
        const auto result = AtomicFileWriter::writeText(target, newText);
        EXPECT_TRUE(result.failed()) << c.what;
        // The message must carry the full path, so that a user can tell which file was not saved.
        EXPECT_TRUE(result.getErrorMessage().contains(target.getFullPathName())) << c.what;
        EXPECT_EQ(target.existsAsFile(), c.fileBefore) << c.what;
        if (c.fileBefore)
            EXPECT_EQ(bytesOf(target), oldText) << c.what;
        // Dot-files are listed too, so a temporary file left by the failed write would make this
        // differ.
        EXPECT_EQ(namesInFolder(), c.fileBefore ? juce::StringArray("0001.preset") : juce::StringArray()) << c.what;

        // Only the N-th write fails; the next one lands whole.
        EXPECT_TRUE(AtomicFileWriter::writeText(target, newText).wasOk()) << c.what;
        EXPECT_EQ(bytesOf(target), newText) << c.what;
    }
}

// The end of the process at any step leaves the old file or the new one, each whole; what it left
// besides goes at the next start.
TEST_F(AtomicFileWriterTest, AStopAtAnyStepLeavesOneWholeFileAndTheNextStartCleansUp)
{
    const auto target = folder.getChildFile("module_registry.json");
    const juce::String oldText = "{\"old\": true}";
    const juce::String newText = "{\"new\": \"" + juce::String::repeatedString("x", 10000) + "\"}";

    // The step count read below must cover exactly one write, so the counters are reset
    // immediately before it.
    AtomicFileWriter::clearFaults();
    ASSERT_TRUE(AtomicFileWriter::writeText(target, newText).wasOk());
    const int stepsOfAWrite = AtomicFileWriter::stepsSinceReset();
    // The loop below relies on this number: its check for the new text uses step 6. A writer with
    // more or fewer steps needs both places changed.
    ASSERT_EQ(stepsOfAWrite, 6);

    for (int step = 1; step <= stepsOfAWrite; ++step)
    {
        // Puts the old text back, which works because the previous round ended by clearing its
        // fault.
        ASSERT_TRUE(AtomicFileWriter::writeText(target, oldText).wasOk());
        AtomicFileWriter::injectFault(Fault::stop, step);
        // The result is ignored on purpose: a process that has ended reports nothing, and what
        // counts is the state of the disk.
        AtomicFileWriter::writeText(target, newText);
        // Nothing reaches the disk once the process has ended.
        EXPECT_TRUE(AtomicFileWriter::writeText(folder.getChildFile("later.xml"), "x").failed()) << step;
        EXPECT_FALSE(folder.getChildFile("later.xml").exists()) << step;

        const auto text = bytesOf(target);
        EXPECT_TRUE(text == oldText || text == newText) << "step " << step << ": " << text.length() << " bytes";
        // Fixes the moment of the switch: stopped at steps 1 to 5 the target still has the old
        // text, stopped at step 6 it already has the new one.
        EXPECT_EQ(text == newText, step >= 6) << "step " << step;

        // The stop has to be lifted first, because the cleaning and the next round's write belong
        // to a process that is alive.
        AtomicFileWriter::clearFaults();
        AtomicFileWriter::removeLeftovers(folder, true);
        EXPECT_EQ(namesInFolder(), juce::StringArray("module_registry.json")) << step;
    }
}

TEST_F(AtomicFileWriterTest, LeftoversOfAProcessStillWritingStay)
{
    const auto sub = folder.getChildFile("Bank_0001");
    ASSERT_TRUE(sub.createDirectory().wasOk());
    // A removable name is a dot, the target's name, ".tmp-", a pid and 16 hex digits. The pid then
    // decides: an ended process or the caller itself lets the file go, another running process
    // protects it.
    struct Case
    {
        juce::File file;
        bool removed;
    } cases[] = {
        {sub.getChildFile(".bank.xml.tmp-" + juce::String(endedProcessId()) + "-0123456789abcdef"), true},
        {folder.getChildFile(".library.xml.tmp-" + juce::String((int) ::getpid()) + "-00000000000000ff"), true},
        // pid 1 always runs: its write may still be going on.
        {folder.getChildFile(".library.xml.tmp-1-0123456789abcdef"), false},
        // Not the writer's names: the user's files.
        {folder.getChildFile("notes.tmp-1-0123456789abcdef"), false},
        {folder.getChildFile(".hidden.tmp-12-xyz"), false},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(c.file.replaceWithText("partial"));

    // One of the two lies in the subfolder, so the count also shows that passing true reaches
    // below the given folder.
    EXPECT_EQ(AtomicFileWriter::removeLeftovers(folder, true), 2);
    for (const auto& c : cases)
        EXPECT_EQ(c.file.exists(), !c.removed) << c.file.getFileName();
}

TEST_F(AtomicFileWriterTest, ALinkKeepsPointingAtItsFileAndPermissionsStay)
{
    // The real file lies in another folder than the link, so replacing the link and replacing its
    // target give different results.
    const auto real = folder.getChildFile("elsewhere").getChildFile("library.xml");
    ASSERT_TRUE(real.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(real.replaceWithText("<old/>"));
    // A mode that a newly created file would not normally get, so a replacement that forgets to
    // copy the old permissions is noticed.
    ASSERT_EQ(::chmod(real.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = folder.getChildFile("library.xml");
    ASSERT_TRUE(real.createSymbolicLink(link, true));

    ASSERT_TRUE(AtomicFileWriter::writeText(link, "<new/>").wasOk());
    // Renaming a temporary file onto the link's own path would turn the link into a regular file
    // and leave the real one with its old text.
    EXPECT_TRUE(link.isSymbolicLink());
    EXPECT_EQ(bytesOf(real), "<new/>");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(real.getFullPathName().toRawUTF8(), &st), 0);
    // The mask drops the file type bits and keeps the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AtomicFileWriterTest, AFolderInThePlaceOfTheFileIsReportedAndKept)
{
    const auto target = folder.getChildFile("song.xml");
    // Creating the inner file also creates its parent, so song.xml becomes a folder that is not
    // empty.
    ASSERT_TRUE(target.getChildFile("keep.txt").create().wasOk());
    EXPECT_TRUE(AtomicFileWriter::writeText(target, "<SongIndex/>").failed());
    EXPECT_TRUE(target.getChildFile("keep.txt").existsAsFile());
    // Folders are not listed, so an empty list means that no temporary file stayed beside
    // song.xml.
    EXPECT_EQ(namesInFolder(), juce::StringArray());
}

// A pipe where the file was, or a link to one (as a link to /dev/zero would be): the node is never
// replaced by a file, which for a link to a device would replace the system's own node.
TEST_F(AtomicFileWriterTest, APipeOrALinkToOneIsReportedAndKept)
{
    const auto pipe = folder.getChildFile("pipe");
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = folder.getChildFile("module_registry.json");
    ASSERT_TRUE(pipe.createSymbolicLink(link, true));
    for (const auto& target : {pipe, link})
    {
        SCOPED_TRACE(target.getFileName().toStdString());
        const auto written = AtomicFileWriter::writeText(target, "{}");
        EXPECT_TRUE(written.failed());
        EXPECT_TRUE(written.getErrorMessage().contains("not a regular file")) << written.getErrorMessage();
        struct stat st
        {
        };
        // Looks at the pipe itself in both rounds, since a write through the link could have
        // replaced the node behind it.
        ASSERT_EQ(::stat(pipe.getFullPathName().toRawUTF8(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_TRUE(link.isSymbolicLink());
    }
    EXPECT_EQ(namesInFolder(), juce::StringArray({"module_registry.json", "pipe"}));
}

// A start removes what killed writes left in every folder the program saves in, however deep, and
// only that: the user's files and the writes of a process still running stay.
TEST_F(AtomicFileWriterTest, AStartRemovesKilledWritesLeftoversInEveryDataFolder)
{
    namespace folders = halvek::folders;
    const auto dead = juce::String(endedProcessId());
    // Builds a name as the writer leaves it, with the pid of an ended process, so that only its
    // place varies between the entries below.
    const auto leftover = [&](const juce::File& in, const juce::String& name)
    { return in.getChildFile("." + name + ".tmp-" + dead + "-0123456789abcdef"); };
    const juce::File removed[] = {
        leftover(folders::userGearFolder(), "module_registry.json"),
        leftover(folders::presetsFolder(), "library.xml"),
        leftover(folders::presetsFolder().getChildFile("Bank_0001").getChildFile("Song_0002"), "0003.preset"),
        leftover(folders::namFolder(), "Lead.nam"),
        leftover(folders::irFolder(), "Room.wav"),
        leftover(folders::skinsFolder().getChildFile("Stage"), "skin.json"),
        leftover(folders::customGearsFolder().getChildFile("booster.zolx"), "manifest.json"),
        leftover(folders::userAppDataFolder(), "Sorvane.settings"),
        leftover(folders::userAppDataFolder(), "gainmatch.json"),
        leftover(folders::sharedFolder(), "ui-prefs.json"),
    };
    // Each differs from a removable file in one way: a pid that is still running, a missing
    // leading dot, or an ordinary name.
    const juce::File kept[] = {
        folders::presetsFolder().getChildFile(".library.xml.tmp-1-0123456789abcdef"),
        folders::namFolder().getChildFile("Lead.nam.tmp-" + dead + "-0123456789abcdef"),
        folders::irFolder().getChildFile("Room.wav"),
    };
    for (const auto& f : removed)
        ASSERT_TRUE(f.create().wasOk()) << f.getFullPathName();
    for (const auto& f : kept)
        ASSERT_TRUE(f.create().wasOk()) << f.getFullPathName();

    // The count must match exactly, so the data folders have to be free of other leftovers before
    // this test.
    EXPECT_EQ(AtomicFileWriter::removeLeftoversInDataFolders(), (int) std::size(removed));
    for (const auto& f : removed)
        EXPECT_FALSE(f.exists()) << f.getFullPathName();
    for (const auto& f : kept)
    {
        EXPECT_TRUE(f.exists()) << f.getFullPathName();
        // These files lie in the program's data folders and not in the scratch folder, so later
        // tests would find them.
        f.deleteFile();
    }
}
