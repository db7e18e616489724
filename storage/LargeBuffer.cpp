#include "storage/LargeBuffer.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace halvek
{
void LargeBuffer::adviseLargePages(void* data, std::size_t size)
{
#if defined(MADV_HUGEPAGE)
    // Only whole large pages inside the buffer can be backed so; the ends stay as they are.
    constexpr std::uintptr_t largePage = 2 * 1024 * 1024;
    const auto first = ((std::uintptr_t) data + largePage - 1) & ~(largePage - 1);
    const auto last = ((std::uintptr_t) data + size) & ~(largePage - 1);
    if (data != nullptr && last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void) data;
    (void) size;
#endif
}
} // namespace halvek
