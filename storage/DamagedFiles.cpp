#include "storage/DamagedFiles.h"

#include <ctime>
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
    const bool kept = move ? file.moveFileTo(aside) : file.copyFileTo(aside);
    std::cerr << "[Sorvane] " << file.getFullPathName() << " could not be read (" << problem << "); "
              << (kept ? "kept it as " + aside.getFileName() : juce::String("could not keep it aside")) << std::endl;
    return kept ? aside : juce::File();
}
} // namespace halvek
