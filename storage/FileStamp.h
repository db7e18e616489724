#pragma once

#include <juce_core/juce_core.h>

namespace halvek
{
// What tells two versions of a file apart. JUCE's modification time has whole-second resolution on
// Linux, so a second write within the same second would look unchanged; the nanosecond time, the
// inode (an atomic replace gives the file a new one) and the size together do not miss it.
struct FileStamp
{
    bool exists = false;
    juce::int64 modifiedNs = 0;
    juce::uint64 inode = 0;
    juce::int64 size = 0;

    // The stamp of a regular file; a missing file (or a folder in its place) gives the empty stamp.
    static FileStamp of(const juce::File& file);

    bool operator==(const FileStamp&) const = default;
};
} // namespace halvek
