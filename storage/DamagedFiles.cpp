#include "storage/DamagedFiles.h"

#include "storage/AtomicFileWriter.h"

#include <algorithm>
#include <ctime>
#include <iostream>
#include <vector>

namespace halvek
{
namespace
{
// Beyond every file the program reads: a larger one was refused unread and stays where it is.
constexpr juce::int64 maxCopiedBytes = 256 * 1024 * 1024;
constexpr int keptCopies = 5;

juce::String utcStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32] = {};
    std::strftime(text, sizeof(text), "%Y%m%dT%H%M%SZ", &utc);
    return text;
}
// The order in which the copies were kept: by their stamp, then by the number added to it.
struct CopyAge
{
    juce::String stamp;
    int number = 0;
    juce::File file;
};

// A file damaged again at every start (by a fault that keeps coming back) would otherwise fill the
// disk with copies: the newest few are enough to find what it held.
void removeOldCopies(const juce::File& file)
{
    const auto prefix = file.getFileName() + ".bad-";
    std::vector<CopyAge> copies;
    for (const auto& entry : juce::RangedDirectoryIterator(file.getParentDirectory(), false, prefix + "*",
                                                           juce::File::findFiles, juce::File::FollowSymlinks::no))
    {
        const auto rest = entry.getFile().getFileName().substring(prefix.length());
        const auto stamp = rest.upToFirstOccurrenceOf("-", false, false);
        const auto number = rest.fromFirstOccurrenceOf("-", false, false);
        copies.push_back({stamp, number.isEmpty() ? 0 : number.getIntValue(), entry.getFile()});
    }
    if ((int) copies.size() <= keptCopies)
        return;
    std::sort(copies.begin(), copies.end(),
              [](const CopyAge& a, const CopyAge& b)
              { return a.stamp != b.stamp ? a.stamp > b.stamp : a.number > b.number; });
    for (size_t i = (size_t) keptCopies; i < copies.size(); ++i)
        copies[i].file.deleteFile();
}
} // namespace

juce::File setAsideDamagedFile(const juce::File& file, const juce::String& problem, bool move)
{
    const auto stamp = utcStamp();
    auto aside = file.getSiblingFile(file.getFileName() + ".bad-" + stamp);
    for (int n = 1; aside.exists(); ++n)
        aside = file.getSiblingFile(file.getFileName() + ".bad-" + stamp + "-" + juce::String(n));
    // A copy is written whole or not at all, as every file the program saves.
    const bool kept = move ? file.moveFileTo(aside) : AtomicFileWriter::copy(file, aside, maxCopiedBytes).wasOk();
    if (kept)
        removeOldCopies(file);
    std::cerr << "[Sorvane] " << file.getFullPathName() << " could not be read (" << problem << "); "
              << (kept ? "kept it as " + aside.getFileName() : juce::String("could not keep it aside")) << std::endl;
    return kept ? aside : juce::File();
}
} // namespace halvek
