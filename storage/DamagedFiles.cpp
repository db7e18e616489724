#include "storage/DamagedFiles.h"

#include <ctime>
#include <filesystem>
#include <iostream>

namespace halvek
{
namespace
{
juce::String utcStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32] = {};
    std::strftime(text, sizeof(text), "%Y%m%dT%H%M%SZ", &utc);
    return text;
}
} // namespace

juce::File setAsideDamagedFile(const juce::File& file, const juce::String& problem, bool move)
{
    const auto stamp = utcStamp();
    auto aside = file.getSiblingFile(file.getFileName() + ".bad-" + stamp);
    for (int n = 1; aside.exists(); ++n)
        aside = file.getSiblingFile(file.getFileName() + ".bad-" + stamp + "-" + juce::String(n));
    // A copy of a pipe or a device (or a link to one) waits for a writer or never ends, and what
    // stands there is not the user's data anyway: it is moved aside, never copied.
    std::error_code error;
    const bool regular = std::filesystem::is_regular_file(file.getFullPathName().toStdString(), error);
    const bool kept = (move || !regular) ? file.moveFileTo(aside) : file.copyFileTo(aside);
    std::cerr << "[Sorvane] " << file.getFullPathName() << " could not be read (" << problem << "); "
              << (kept ? "kept it as " + aside.getFileName() : juce::String("could not keep it aside")) << std::endl;
    return kept ? aside : juce::File();
}
} // namespace halvek
