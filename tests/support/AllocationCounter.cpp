/*
 * Replaces malloc, calloc and realloc for the whole test program, and adds to a per-thread count
 * while that thread has counting on. Each hook reports to the audio-thread tally first, whether or
 * not counting is on, then forwards to glibc. In sanitizer builds the hooks are compiled out and
 * the count stays 0.
 */
#include "AllocationCounter.h"

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SORVANE_COUNT_ALLOCATIONS 0
#else
#define SORVANE_COUNT_ALLOCATIONS 1
#endif

namespace sorvane::test::detail
{
// The audio-thread guard's tally (AudioThreadGuard.cpp) counts these hooks' calls too.
void noteAllocationOnAudioThread();
} // namespace sorvane::test::detail

namespace
{
thread_local bool counting = false;
thread_local long count = 0;
} // namespace

#if SORVANE_COUNT_ALLOCATIONS
// Calling glibc's own entry points needs no dlsym lookup, which may itself allocate and so
// re-enter the hook.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

extern "C" void* malloc(size_t size)
{
    sorvane::test::detail::noteAllocationOnAudioThread();
    if (counting)
        ++count;
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t n, size_t size)
{
    sorvane::test::detail::noteAllocationOnAudioThread();
    if (counting)
        ++count;
    return __libc_calloc(n, size);
}

extern "C" void* realloc(void* p, size_t size)
{
    sorvane::test::detail::noteAllocationOnAudioThread();
    if (counting)
        ++count;
    return __libc_realloc(p, size);
}
#endif

namespace sorvane::test
{
bool allocationCountingAvailable()
{
    return SORVANE_COUNT_ALLOCATIONS != 0;
}

void startCountingAllocations()
{
    count = 0;
    counting = true;
}

long stopCountingAllocations()
{
    counting = false;
    return count;
}
} // namespace sorvane::test
