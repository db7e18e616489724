/*
 * Supplies what tests share: scratch folders below the program's private root, folders that refuse
 * changes, a runner for the Python fixture scripts and a wait that keeps the message loop turning.
 * Failures come back as return values or through engaged(), so the calling test decides whether to
 * fail or skip.
 */
#include "TestSupport.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::test
{
namespace
{
// Reads the folder's flags first and changes the one bit, so its other attributes survive. Returns
// false where the file system has no such flags or the process lacks the privilege.
bool setImmutable(const juce::File& folder, bool on)
{
    const int fd = ::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done)
    {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}
} // namespace

UnchangeableFolder::UnchangeableFolder(const juce::File& f) : folder(f)
{
    immutable = setImmutable(folder, true);
    // Root is left out because permission bits do not stop it from writing; engaged() then stays
    // false.
    if (!immutable && geteuid() != 0)
        readOnly = ::chmod(folder.getFullPathName().toRawUTF8(), 0555) == 0;
}

UnchangeableFolder::~UnchangeableFolder()
{
    if (immutable)
        setImmutable(folder, false);
    if (readOnly)
        ::chmod(folder.getFullPathName().toRawUTF8(), 0755);
}

juce::File makeScratchFolder(const juce::String& hint)
{
    static std::atomic<int> counter { 0 };
    // The counter is shared by all hints: "skins" then "presets" give skins-1 and presets-2.
    auto folder = testDataRootFile().getChildFile("scratch").getChildFile(hint + "-" + juce::String(++counter));
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

int runFixtureScript(const juce::String& scriptName, const juce::StringArray& args, juce::String* output)
{
    juce::StringArray cmd;
    cmd.add("/usr/bin/python3");
    cmd.add(juce::File(SORVANE_TEST_FIXTURES_DIR).getChildFile(scriptName).getFullPathName());
    cmd.addArray(args);
    juce::ChildProcess proc;
    if (!proc.start(cmd, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;
    // Drained before the wait, since a script that fills the pipe would stall and not exit.
    auto text = proc.readAllProcessOutput();
    proc.waitForProcessToFinish(120000);
    if (output != nullptr)
        *output = text;
    return (int) proc.getExitCode();
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!done() && juce::Time::getMillisecondCounter() < end)
        mm->runDispatchLoopUntil(5);
    // Asked once more, so a condition met during the last 5 ms turn still counts.
    return done();
}
} // namespace sorvane::test
