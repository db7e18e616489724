#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// What the panels hand to the desktop: the maker's web page to the default browser and folders to
// the file manager. The panels hold a reference to one; tests give them a recorder instead, so
// nothing is ever launched from a test.
class ExternalLauncher
{
public:
    virtual ~ExternalLauncher() = default;

    virtual void openWebPage(const juce::URL& url) = 0;
    // False when nothing on this desktop shows folders (no file manager answers): the caller then
    // tells the user where the folder is.
    virtual bool openFolder(const juce::File& folder) = 0;

    // The one that really launches, through JUCE.
    static ExternalLauncher& system();

    // The maker's web page, as the settings panel and the About card open it.
    static juce::URL makerWebPage();
    static constexpr const char* makerWebPageAddress = "https://halveksound.com/";
    static constexpr const char* makerWebPageLabel = "Visit halveksound.com";
};
} // namespace halvek
