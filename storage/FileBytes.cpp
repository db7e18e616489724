#include "storage/FileBytes.h"

#include "storage/LargeBuffer.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvek
{
namespace
{
class ScopedDescriptor
{
public:
    explicit ScopedDescriptor(int fd) : fd(fd) {}
    ~ScopedDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int get() const { return fd; }

private:
    int fd;
    JUCE_DECLARE_NON_COPYABLE(ScopedDescriptor)
};

// Reads into a buffer grown only as far as bytes arrive, so a size the file claimed (or a device
// that never ends) cannot make it large: at most limit + 1 bytes are ever asked for.
template <typename Buffer>
juce::Result readBounded(const juce::File& file, juce::int64 maxBytes, int allowance, Buffer& out, FileReadFailure& why)
{
    const auto fail = [&why](FileReadFailure kind, const juce::String& reason)
    {
        why = kind;
        return juce::Result::fail(reason);
    };
    const auto tooLarge = [&] { return fail(FileReadFailure::tooLarge, "larger than " + juce::String(maxBytes) + " bytes"); };
    const auto limit = (size_t) juce::jmax((juce::int64) 0, maxBytes + allowance);
    out.resize(0);

    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer without end.
    const ScopedDescriptor fd(::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == ENOENT || errno == ENOTDIR ? fail(FileReadFailure::missing, "no such file")
                                                   : fail(FileReadFailure::cannotOpen, "it cannot be opened");

    struct stat info{};
    if (::fstat(fd.get(), &info) != 0)
        return fail(FileReadFailure::cannotRead, "it cannot be read");
    if (!S_ISREG(info.st_mode))
        return fail(FileReadFailure::notRegularFile, "it is not a regular file");
    if (info.st_size > 0 && (juce::uint64) info.st_size > limit)
        return tooLarge();

    // The stated size is a first guess only; one byte beyond the limit tells a file that grew.
    size_t capacity = juce::jmin((size_t) juce::jmax((off_t) 0, info.st_size), limit) + 1;
    const auto grow = [&out](size_t size)
    {
        out.reserve(size);
        LargeBuffer::adviseLargePages(out.data(), size);
        out.resize(size);
    };
    grow(capacity);
    size_t filled = 0;
    for (;;)
    {
        if (filled == capacity)
        {
            if (capacity > limit)
                break;
            capacity = juce::jmin(limit + 1, juce::jmax(capacity * 2, (size_t) 4096));
            grow(capacity);
        }
        const auto got = ::read(fd.get(), out.data() + filled, capacity - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            out.resize(0);
            return fail(FileReadFailure::cannotRead, "it cannot be read");
        }
        if (got == 0)
            break;
        filled += (size_t) got;
    }
    out.resize(filled);
    if (filled > limit)
    {
        out.resize(0);
        return tooLarge();
    }
    return juce::Result::ok();
}

// juce::MemoryBlock under the names std::string has.
struct BlockBuffer
{
    juce::MemoryBlock& block;
    void resize(size_t n) { block.setSize(n, false); }
    void reserve(size_t n) { block.ensureSize(n, false); }
    char* data() { return static_cast<char*>(block.getData()); }
};
} // namespace

juce::Result readFileBytes(const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out, int allowance,
                           FileReadFailure* why)
{
    BlockBuffer buffer{ out };
    FileReadFailure failure{};
    auto result = readBounded(file, maxBytes, allowance, buffer, failure);
    if (why != nullptr)
        *why = failure;
    return result;
}

juce::Result readFileBytes(const juce::File& file, juce::int64 maxBytes, std::string& out, int allowance,
                           FileReadFailure* why)
{
    FileReadFailure failure{};
    auto result = readBounded(file, maxBytes, allowance, out, failure);
    if (out.capacity() > out.size() + 4096)
        out.shrink_to_fit();
    if (why != nullptr)
        *why = failure;
    return result;
}
} // namespace halvek
