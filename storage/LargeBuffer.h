#pragma once

#include <cstddef>

namespace halvek
{
// Asks the system to back a large buffer that is about to be filled with large pages. Reading a
// 64 MB file took a page fault per 4 KB, each one a trip through the hypervisor on a virtual
// machine: most of the read's time. Only a hint: where it is not taken, nothing changes.
class LargeBuffer
{
public:
    // Call before the first byte of [data, data + size) is written; small buffers are left alone.
    static void adviseLargePages(void* data, std::size_t size);
};
} // namespace halvek
