/*
 * Fills a stamp from a single stat() call, so its time, inode and size describe the same moment.
 */
#include "storage/FileStamp.h"

#include <sys/stat.h>

namespace halvek
{
FileStamp FileStamp::of(const juce::File& file)
{
    FileStamp stamp;
    if (file == juce::File())
        return stamp;
    struct stat info
    {
    };
    // stat() follows symbolic links, so a link is judged by its target.
    if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISREG(info.st_mode))
        return stamp;
    stamp.exists = true;
    stamp.modifiedNs = (juce::int64) info.st_mtim.tv_sec * 1000000000LL + (juce::int64) info.st_mtim.tv_nsec;
    stamp.inode = (juce::uint64) info.st_ino;
    stamp.size = (juce::int64) info.st_size;
    return stamp;
}
} // namespace halvek
