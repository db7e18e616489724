#pragma once

#include <cstddef>
#include <optional>

#if !defined(SORVANE_SANITIZED)
#include <malloc.h>
#endif

namespace sorvane::test
{
// The bytes the C heap has handed out and not taken back, as glibc counts them (both its arenas and
// its mmapped blocks). None under the sanitizers, whose allocators glibc does not see.
inline std::optional<std::size_t> heapBytesInUse()
{
#if defined(SORVANE_SANITIZED)
    return std::nullopt;
#else
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}
} // namespace sorvane::test
