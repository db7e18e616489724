#include "storage/DamagedFiles.h"

#include "storage/AtomicFileWriter.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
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

// The copies kept of a file, newest first.
std::vector<CopyAge> keptCopiesOf(const juce::File& file)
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
    std::sort(copies.begin(), copies.end(),
              [](const CopyAge& a, const CopyAge& b)
              { return a.stamp != b.stamp ? a.stamp > b.stamp : a.number > b.number; });
    return copies;
}

// A name that sorts after every copy kept within the same second: a name freed by the removal of an
// old copy is never taken again, or the newest copy would count as the oldest and go first.
juce::File nameForNewCopy(const juce::File& file, const juce::String& stamp)
{
    const auto base = file.getFileName() + ".bad-" + stamp;
    int number = -1;
    for (const auto& c : keptCopiesOf(file))
        if (c.stamp == stamp)
            number = juce::jmax(number, c.number);
    auto aside = file.getSiblingFile(number < 0 ? base : base + "-" + juce::String(number + 1));
    for (int n = number + 2; aside.exists(); ++n)
        aside = file.getSiblingFile(base + "-" + juce::String(n));
    return aside;
}

// A file damaged again at every start (by a fault that keeps coming back) would otherwise fill the
// disk with copies: the newest few are enough to find what it held.
void removeOldCopies(const juce::File& file)
{
    const auto copies = keptCopiesOf(file);
    for (size_t i = (size_t) keptCopies; i < copies.size(); ++i)
        copies[i].file.deleteFile();
}
} // namespace

juce::File setAsideDamagedFile(const juce::File& file, const juce::String& problem, bool move)
{
    const auto aside = nameForNewCopy(file, utcStamp());
    // A copy of a pipe or a device (or a link to one) waits for a writer or never ends, and what
    // stands there is not the user's data anyway: it is moved aside, never copied. A copy is
    // written whole or not at all, as every file the program saves.
    std::error_code error;
    const bool regular = std::filesystem::is_regular_file(file.getFullPathName().toStdString(), error);
    const bool kept =
        (move || !regular) ? file.moveFileTo(aside) : AtomicFileWriter::copy(file, aside, maxCopiedBytes).wasOk();
    if (kept)
        removeOldCopies(file);
    std::cerr << "[Sorvane] " << file.getFullPathName() << " could not be read (" << problem << "); "
              << (kept ? "kept it as " + aside.getFileName() : juce::String("could not keep it aside")) << std::endl;
    return kept ? aside : juce::File();
}
} // namespace halvek
