#include "ui/panels/ExternalLauncher.h"

namespace halvek
{
namespace
{
class SystemLauncher final : public ExternalLauncher
{
public:
    void openWebPage(const juce::URL& url) override { url.launchInDefaultBrowser(); }

    // startAsProcess on a folder opens it in the file manager; a missing folder does nothing.
    void openFolder(const juce::File& folder) override
    {
        if (folder.isDirectory())
            folder.startAsProcess();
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
