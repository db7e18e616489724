#include "storage/AtomicFileWriter.h"

#include "storage/FileBytes.h"
#include "storage/Folders.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace halvek
{
namespace
{
// ".NAME.tmp-PID-RANDOM": hidden, so folder listings of the user's files never show one, and
// carrying the writer's process, so a start can tell a dead process's leftover from a write in flight.
constexpr const char* tempMarker = ".tmp-";

struct FaultState
{
    std::mutex lock;
    AtomicFileWriter::Fault fault = AtomicFileWriter::Fault::none;
    int n = 0;
    int writes = 0;
    int steps = 0;
    bool stopped = false;
};

FaultState& faults()
{
    static FaultState state;
    return state;
}

// Counts a step of the current write; true when the test seam ends the process at it.
bool stopsAt(AtomicFileWriter::Step)
{
    auto& f = faults();
    const std::lock_guard lock(f.lock);
    ++f.steps;
    if (f.fault == AtomicFileWriter::Fault::stop && f.steps == f.n)
        f.stopped = true;
    return f.stopped;
}

bool hasStopped()
{
    auto& f = faults();
    const std::lock_guard lock(f.lock);
    return f.stopped;
}

// The fault the test seam puts on this write, counted once per write.
AtomicFileWriter::Fault faultForNewWrite()
{
    auto& f = faults();
    const std::lock_guard lock(f.lock);
    ++f.writes;
    return f.fault != AtomicFileWriter::Fault::stop && f.writes == f.n ? f.fault : AtomicFileWriter::Fault::none;
}

juce::String errnoText(int error)
{
    return juce::String(std::strerror(error));
}

juce::File temporaryFor(const juce::File& target)
{
    const auto random = juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()).paddedLeft('0', 16);
    return target.getSiblingFile("." + target.getFileName() + tempMarker + juce::String((int) ::getpid()) + "-" +
                                 random);
}

// A link named as the target keeps pointing where it did: its file is the one replaced.
juce::File resolveLinks(juce::File target)
{
    for (int i = 0; i < 16 && target.isSymbolicLink(); ++i)
        target = target.getLinkedTarget();
    return target;
}

bool writeAll(int fd, const char* data, size_t size, AtomicFileWriter::Fault fault, int& error)
{
    if (fault == AtomicFileWriter::Fault::shortWrite)
    {
        const auto half = size / 2;
        if (half > 0 && ::write(fd, data, half) < 0)
        {
            error = errno;
            return false;
        }
        error = ENOSPC;
        return false;
    }
    while (size > 0)
    {
        const auto n = ::write(fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        if (n == 0)
        {
            error = ENOSPC;
            return false;
        }
        data += n;
        size -= (size_t) n;
    }
    return true;
}

juce::Result failure(const juce::File& target, const juce::String& reason)
{
    return juce::Result::fail("Could not write " + target.getFullPathName() + " (" + reason +
                              "); the old file was left as it was.");
}
} // namespace

juce::Result AtomicFileWriter::write(const juce::File& requested, const void* data, size_t size)
{
    if (hasStopped())
        return failure(requested, "the program stopped");
    const auto fault = faultForNewWrite();
    const auto target = resolveLinks(requested);
    if (target == juce::File())
        return failure(requested, "no file name");
    if (target.isDirectory())
        return failure(requested, "a folder is in its place");
    // A pipe or a device (or a link to one) is never replaced by a file: the rename would take the
    // node's place, and a link's node may be the system's own (/dev/zero).
    if (struct stat st{}; ::lstat(target.getFullPathName().toRawUTF8(), &st) == 0 && !S_ISREG(st.st_mode))
        return failure(requested, "it is not a regular file");
    const auto folder = target.getParentDirectory();
    if (const auto made = folder.createDirectory(); made.failed())
        return failure(requested, made.getErrorMessage());

    const auto temp = temporaryFor(target);
    const auto tempPath = temp.getFullPathName();
    if (stopsAt(Step::open))
        return failure(requested, "the program stopped");
    int fd = ::open(tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return failure(requested, errnoText(errno));

    // Past this point a stop leaves the temporary file behind, as the end of the process would.
    auto stopped = [&]
    {
        if (fd >= 0)
            ::close(fd);
        return failure(requested, "the program stopped");
    };
    int error = 0;
    bool ok = true;
    auto fail = [&](int e)
    {
        ok = false;
        error = e;
    };

    struct stat old
    {
    };
    if (::stat(target.getFullPathName().toRawUTF8(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777); // The user's permissions on the file stay.

    if (stopsAt(Step::write))
    {
        [[maybe_unused]] const auto cut = ::write(fd, data, size / 2);
        return stopped();
    }
    if (!writeAll(fd, static_cast<const char*>(data), size, fault, error))
        fail(error);

    if (ok && stopsAt(Step::flush))
        return stopped();
    if (ok && (fault == Fault::failedFlush || ::fsync(fd) != 0))
        fail(fault == Fault::failedFlush ? EIO : errno);

    if (ok && stopsAt(Step::close))
        return stopped();
    if (::close(std::exchange(fd, -1)) != 0 && ok)
        fail(errno);

    if (ok && stopsAt(Step::rename))
        return stopped();
    if (ok &&
        (fault == Fault::failedRename || ::rename(tempPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0))
        fail(fault == Fault::failedRename ? EACCES : errno);

    if (!ok)
    {
        ::unlink(tempPath.toRawUTF8());
        return failure(requested, errnoText(error));
    }

    // The rename is only lasting once the folder is on the disk too. The file is in place either
    // way: a folder that cannot be flushed (some file systems refuse) fails nothing.
    if (stopsAt(Step::syncFolder))
        return juce::Result::ok();
    if (const int dir = ::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0)
    {
        ::fsync(dir);
        ::close(dir);
    }
    return juce::Result::ok();
}

juce::Result AtomicFileWriter::writeText(const juce::File& target, const juce::String& text)
{
    return write(target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::Result AtomicFileWriter::copy(const juce::File& source, const juce::File& target, juce::int64 maxBytes)
{
    juce::MemoryBlock bytes;
    if (const auto read = readFileBytes(source, maxBytes, bytes); read.failed())
        return juce::Result::fail("Could not read " + source.getFullPathName() + ": " + read.getErrorMessage() + ".");
    return write(target, bytes.getData(), bytes.getSize());
}

bool AtomicFileWriter::isTemporaryName(const juce::String& fileName)
{
    if (!fileName.startsWithChar('.'))
        return false;
    const int marker = fileName.lastIndexOf(tempMarker);
    if (marker <= 1)
        return false;
    const auto tail = fileName.substring(marker + (int) std::strlen(tempMarker));
    const int dash = tail.indexOfChar('-');
    return dash > 0 && tail.substring(0, dash).containsOnly("0123456789") && tail.substring(dash + 1).length() == 16 &&
           tail.substring(dash + 1).containsOnly("0123456789abcdef");
}

int AtomicFileWriter::removeLeftovers(const juce::File& folder, bool recursive)
{
    if (!folder.isDirectory())
        return 0;
    int removed = 0;
    for (const auto& entry :
         juce::RangedDirectoryIterator(folder, recursive, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
    {
        const auto file = entry.getFile();
        const auto name = file.getFileName();
        if (!isTemporaryName(name))
            continue;
        const auto tail = name.substring(name.lastIndexOf(tempMarker) + (int) std::strlen(tempMarker));
        const int pid = tail.upToFirstOccurrenceOf("-", false, false).getIntValue();
        // A start runs before this process writes, so its own leftovers are from a stopped write.
        const bool writerAlive = pid > 0 && pid != (int) ::getpid() && (::kill(pid, 0) == 0 || errno == EPERM);
        if (!writerAlive && file.deleteFile())
            ++removed;
    }
    return removed;
}

int AtomicFileWriter::removeLeftoversInDataFolders()
{
    return removeLeftovers(folders::userGearFolder(), true) + removeLeftovers(folders::userAppDataFolder(), false) +
           removeLeftovers(folders::sharedFolder(), false);
}

int AtomicFileWriter::removeLeftoversOnce()
{
    static std::once_flag once;
    int removed = 0;
    std::call_once(once, [&] { removed = removeLeftoversInDataFolders(); });
    return removed;
}

void AtomicFileWriter::injectFault(Fault fault, int n)
{
    auto& f = faults();
    const std::lock_guard lock(f.lock);
    f.fault = fault;
    f.n = n;
    f.writes = 0;
    f.steps = 0;
    f.stopped = false;
}

void AtomicFileWriter::clearFaults()
{
    injectFault(Fault::none, 0);
}

int AtomicFileWriter::writesSinceReset()
{
    auto& f = faults();
    const std::lock_guard lock(f.lock);
    return f.writes;
}

int AtomicFileWriter::stepsSinceReset()
{
    auto& f = faults();
    const std::lock_guard lock(f.lock);
    return f.steps;
}
} // namespace halvek
