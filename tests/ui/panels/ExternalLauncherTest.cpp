// Before a folder is handed to the desktop, the desktop's table is asked whether a file manager
// answers; the window waits for that answer, so a table script that hangs is given up on (and
// ended) as if there were none, and the caller tells the user where the folder is.

#include "support/TestSupport.h"
#include "ui/panels/ExternalLauncher.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <future>

namespace t = sorvane::test;

namespace
{
// PATH holds nothing but a folder of stand-ins while it lives.
struct StandInPath
{
    explicit StandInPath(const juce::File& folder) : before(std::getenv("PATH"))
    {
        ::setenv("PATH", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~StandInPath() { ::setenv("PATH", before.toRawUTF8(), 1); }
    juce::String before;
};
} // namespace

TEST(ExternalLauncher, AFolderIsNotHandedOverWhenTheDesktopsTableGivesNoAnswer)
{
    struct Case
    {
        const char* what;
        const char* script; // the stand-in xdg-mime, none when empty
    };
    const Case cases[] = {
        {"no xdg-mime", ""},
        {"an xdg-mime that fails", "#!/bin/sh\necho $$ > \"$0.pid\"\nexit 1\n"},
        {"an xdg-mime that never answers", "#!/bin/sh\necho $$ > \"$0.pid\"\nexec /bin/sleep 300\n"},
    };
    const auto folder = t::makeScratchFolder("launcher-folder");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto bin = t::makeScratchFolder("launcher-bin");
        const auto script = bin.getChildFile("xdg-mime");
        const auto pidFile = bin.getChildFile("xdg-mime.pid");
        if (juce::String(c.script).isNotEmpty())
        {
            ASSERT_TRUE(script.replaceWithText(c.script, false, false, "\n"));
            ASSERT_TRUE(script.setExecutePermission(true));
        }
        const StandInPath path(bin);

        auto opened = std::async(std::launch::async,
                                 [&folder] { return halvek::ExternalLauncher::system().openFolder(folder); });
        // Generous: the stand-in that never answers sleeps for minutes.
        const bool answered = opened.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        const int pid = pidFile.loadFileAsString().trim().getIntValue();
        if (!answered && pid > 0)
            ::kill(pid, SIGKILL);
        ASSERT_TRUE(answered) << "the window waited on the script";
        EXPECT_FALSE(opened.get());
        if (pid > 0)
            EXPECT_TRUE(::kill(pid, 0) == -1 && errno == ESRCH) << "the script is ended and reaped";
    }
}
