#include "ui/panels/ExternalLauncher.h"

namespace halvek
{
namespace
{
// The script answers from a small table in well under a second.
constexpr int xdgMimePatienceMs = 2000;

class SystemLauncher final : public ExternalLauncher
{
public:
    void openWebPage(const juce::URL& url) override { url.launchInDefaultBrowser(); }

    // startAsProcess on a folder hands it to xdg-open, which reports nothing back: whether a file
    // manager will answer is asked of the desktop's own table first (a quick script). The window
    // waits for that answer, so a script that hangs is given up on, as if there were none.
    bool openFolder(const juce::File& folder) override
    {
        if (!folder.isDirectory())
            return false;
        juce::ChildProcess query;
        if (!query.start(juce::StringArray{"xdg-mime", "query", "default", "inode/directory"}))
            return false;
        if (!query.waitForProcessToFinish(xdgMimePatienceMs))
        {
            query.kill();
            query.waitForProcessToFinish(xdgMimePatienceMs); // reaps it
            return false;
        }
        const auto handler = query.readAllProcessOutput().trim();
        if (handler.isEmpty() || query.getExitCode() != 0)
            return false;
        return folder.startAsProcess();
    }
};
} // namespace

ExternalLauncher& ExternalLauncher::system()
{
    static SystemLauncher launcher;
    return launcher;
}

juce::URL ExternalLauncher::makerWebPage()
{
    return juce::URL(makerWebPageAddress);
}
} // namespace halvek
