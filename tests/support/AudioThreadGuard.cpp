/*
 * Puts its own versions of the C library's free, lock, wait and system-call functions in front of
 * the real ones, tallies calls made on a marked thread and then forwards them. begin() sets the
 * mark, end() clears it and adds the page faults, and takeTally() returns the sum. Mark, tally and
 * stack are thread-local, so the tally must be taken on the thread that ran during(). The table of
 * ignored mutex ranges is the one piece of state that all threads share.
 */
#include "AudioThreadGuard.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// With 0 the wrappers are compiled out, while begin() and end() still run and measure page faults.
#define SORVANE_GUARD_AUDIO_THREAD 0
#else
#define SORVANE_GUARD_AUDIO_THREAD 1
#endif

namespace sorvane::test::detail
{
// Read by the allocation hooks of AllocationCounter.cpp as well.
thread_local bool onAudioThread = false;
void noteAudioThreadCall(const char* what, long AudioThreadTally::*counter);
void noteAllocationOnAudioThread();
} // namespace sorvane::test::detail

namespace
{
using sorvane::test::AudioThreadTally;

thread_local AudioThreadTally tally;
thread_local long faultsAtBegin = 0;
// Holds raw return addresses only. Turning them into names allocates, so that waits until
// takeTally().
thread_local std::array<void*, 32> offenceStack{};
thread_local int offenceDepth = 0;
// Set while an offence is being written down. Storing its name or taking the stack may allocate or
// lock, which would come back through the hooks and count the guard's own work, or recurse.
thread_local bool recording = false;

struct Range
{
    std::uintptr_t start, end;
};
constexpr int maxIgnored = 2048;
// Slots below ignoredCount are filled in; readers look no further than that.
std::array<Range, maxIgnored> ignored{};
std::atomic<int> ignoredCount{0};

long pageFaults()
{
    // RUSAGE_THREAD limits the figures to the calling thread, so faults of other test threads stay
    // out.
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

bool isIgnoredLock(const void* mutex)
{
    const auto at = reinterpret_cast<std::uintptr_t>(mutex);
    // Pairs with the release store in ignoreLocksWithin(): a reader that sees the new count also
    // sees the range written before it.
    const int n = ignoredCount.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
        if (at >= ignored[(size_t) i].start && at < ignored[(size_t) i].end)
            return true;
    return false;
}

template <typename Fn> Fn next(const char* name)
{
    // RTLD_NEXT skips the definition in this program. A default lookup would find the wrapper
    // itself, which would then call itself without end.
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Counting only on the marked thread, and never inside the guard's own bookkeeping.
bool counts()
{
    return sorvane::test::detail::onAudioThread && !recording;
}
} // namespace

namespace sorvane::test::detail
{
// The member pointer picks which count goes up, so one function serves every wrapper. Only the
// first offence since the last takeTally() keeps its name and stack; later ones just raise their
// count.
void noteAudioThreadCall(const char* what, long AudioThreadTally::*counter)
{
    if (!counts())
        return;
    recording = true;
    ++(tally.*counter);
    if (tally.firstOffence.empty())
    {
        tally.firstOffence = what;
        offenceDepth = backtrace(offenceStack.data(), (int) offenceStack.size());
    }
    recording = false;
}
} // namespace sorvane::test::detail

using sorvane::test::detail::noteAudioThreadCall;

namespace sorvane::test::detail
{
void noteAllocationOnAudioThread()
{
    noteAudioThreadCall("malloc", &AudioThreadTally::allocations);
}
} // namespace sorvane::test::detail

#if SORVANE_GUARD_AUDIO_THREAD
extern "C" void __libc_free(void*);

extern "C" void free(void* p)
{
    // free(nullptr) does nothing, so it is not an offence.
    if (p != nullptr)
        noteAudioThreadCall("free", &AudioThreadTally::frees);
    __libc_free(p);
}

extern "C" int pthread_mutex_lock(pthread_mutex_t* m)
{
    // Resolved without a guarded static: the guard of a function-local static may itself lock.
    using Lock = int (*)(pthread_mutex_t*);
    static std::atomic<Lock> real{nullptr}, tryLock{nullptr};
    // Threads that race here look up the same addresses, so storing them twice changes nothing.
    if (real.load(std::memory_order_relaxed) == nullptr)
    {
        tryLock.store(next<Lock>("pthread_mutex_trylock"));
        real.store(next<Lock>("pthread_mutex_lock"));
    }
    // Trying first tells a free mutex from a held one: a free one adds 1 to locks, while one held
    // by another thread adds 1 to locks and 1 to waits, then blocks in the real call below.
    // Unmarked threads and ignored mutexes go straight to the real call.
    if (counts() && !isIgnoredLock(m))
    {
        noteAudioThreadCall("pthread_mutex_lock", &AudioThreadTally::locks);
        if (tryLock.load()(m) == 0)
            return 0;
        noteAudioThreadCall("pthread_mutex_lock (waited)", &AudioThreadTally::waits);
    }
    return real.load()(m);
}

extern "C" int pthread_rwlock_rdlock(pthread_rwlock_t* l)
{
    static const auto real = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
    noteAudioThreadCall("pthread_rwlock_rdlock", &AudioThreadTally::locks);
    return real(l);
}

extern "C" int pthread_rwlock_wrlock(pthread_rwlock_t* l)
{
    static const auto real = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
    noteAudioThreadCall("pthread_rwlock_wrlock", &AudioThreadTally::locks);
    return real(l);
}

extern "C" int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m)
{
    // glibc exports this function in two versions that use pthread_cond_t differently. Naming the
    // version keeps the lookup from returning the older one, which would misread the caller's
    // condition variable.
    static const auto real = reinterpret_cast<int (*)(pthread_cond_t*, pthread_mutex_t*)>(
        dlvsym(RTLD_NEXT, "pthread_cond_wait", "GLIBC_2.3.2"));
    noteAudioThreadCall("pthread_cond_wait", &AudioThreadTally::waits);
    return real(c, m);
}

extern "C" int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const timespec* t)
{
    static const auto real = reinterpret_cast<int (*)(pthread_cond_t*, pthread_mutex_t*, const timespec*)>(
        dlvsym(RTLD_NEXT, "pthread_cond_timedwait", "GLIBC_2.3.2"));
    noteAudioThreadCall("pthread_cond_timedwait", &AudioThreadTally::waits);
    return real(c, m, t);
}

// libstdc++ can reach this call for waits against the steady clock, which would bypass the
// timedwait wrapper.
extern "C" int pthread_cond_clockwait(pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const timespec* t)
{
    static const auto real =
        next<int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*)>("pthread_cond_clockwait");
    noteAudioThreadCall("pthread_cond_clockwait", &AudioThreadTally::waits);
    return real(c, m, clock, t);
}

// System calls: each forwards to the C library's own function.
#define SORVANE_GUARDED_CALL(ret, name, params, args)                                                                  \
    extern "C" ret name params                                                                                         \
    {                                                                                                                  \
        static const auto real = next<ret(*) params>(#name);                                                           \
        noteAudioThreadCall(#name, &AudioThreadTally::systemCalls);                                                    \
        return real args;                                                                                              \
    }

// The first name is both the symbol looked up and the text of the offence, so it must be the exact
// C name. Each wrapper notes the call before forwarding, so a call that fails counts as well.
SORVANE_GUARDED_CALL(ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n))
SORVANE_GUARDED_CALL(ssize_t, read, (int fd, void* b, size_t n), (fd, b, n))
SORVANE_GUARDED_CALL(ssize_t, writev, (int fd, const iovec* v, int n), (fd, v, n))
SORVANE_GUARDED_CALL(ssize_t, readv, (int fd, const iovec* v, int n), (fd, v, n))
SORVANE_GUARDED_CALL(int, poll, (pollfd * f, nfds_t n, int t), (f, n, t))
SORVANE_GUARDED_CALL(int, select, (int n, fd_set* r, fd_set* w, fd_set* e, timeval* t), (n, r, w, e, t))
SORVANE_GUARDED_CALL(int, nanosleep, (const timespec* a, timespec* b), (a, b))
SORVANE_GUARDED_CALL(int, clock_nanosleep, (clockid_t c, int f, const timespec* a, timespec* b), (c, f, a, b))
SORVANE_GUARDED_CALL(int, usleep, (useconds_t u), (u))
SORVANE_GUARDED_CALL(int, sched_yield, (), ())
SORVANE_GUARDED_CALL(int, close, (int fd), (fd))
SORVANE_GUARDED_CALL(int, fsync, (int fd), (fd))

extern "C" int open(const char* path, int flags, ...)
{
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    va_list args;
    va_start(args, flags);
    const auto mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : (mode_t) 0;
    va_end(args);
    noteAudioThreadCall("open", &AudioThreadTally::systemCalls);
    return real(path, flags, mode);
}

extern "C" int openat(int dir, const char* path, int flags, ...)
{
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    va_list args;
    va_start(args, flags);
    const auto mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : (mode_t) 0;
    va_end(args);
    noteAudioThreadCall("openat", &AudioThreadTally::systemCalls);
    return real(dir, path, flags, mode);
}
#endif

namespace sorvane::test
{
std::string AudioThreadTally::describe() const
{
    std::ostringstream text;
    text << allocations << " allocations, " << frees << " frees, " << locks << " locks, " << waits << " waits, "
         << systemCalls << " system calls, " << pageFaults << " page faults";
    if (!firstOffence.empty())
        text << "; first: " << firstOffence;
    return text.str();
}

bool audioThreadGuardAvailable()
{
    return SORVANE_GUARD_AUDIO_THREAD != 0;
}

void AudioThreadGuard::begin()
{
    // The stack of a first offence is taken with backtrace(), whose first use loads a library.
    static const bool backtraceReady = []
    {
        void* frames[2];
        return backtrace(frames, 2) > 0;
    }();
    (void) backtraceReady;
    // Read after the backtrace warm-up and before the mark, so faults and allocations of the
    // warm-up stay out of the tally.
    faultsAtBegin = pageFaults();
    detail::onAudioThread = true;
}

void AudioThreadGuard::end()
{
    // The mark goes first, so nothing end() does itself is counted as a call.
    detail::onAudioThread = false;
    const long faults = pageFaults() - faultsAtBegin;
    if (faults > 0)
    {
        // Faults add up over successive during() calls: 1200 at begin and 1203 at end add 3 to
        // what is already there.
        tally.pageFaults += faults;
        // Faults are noticed only after the call has finished, so there is no stack to keep, and
        // they are named only if no call was recorded before.
        if (tally.firstOffence.empty())
            tally.firstOffence = "page fault";
    }
}

// Works on a copy, so the names are added to the result while the tally and the stack depth are
// reset for the next round.
AudioThreadTally AudioThreadGuard::takeTally()
{
    auto result = tally;
    if (offenceDepth > 0)
    {
        // The names come as one block, released with a single free. If it cannot be allocated, the
        // result keeps the offence's name without a stack.
        if (char** names = backtrace_symbols(offenceStack.data(), offenceDepth))
        {
            for (int i = 0; i < offenceDepth; ++i)
                result.firstOffence += std::string("\n    ") + names[i];
            ::free(names);
        }
    }
    tally = {};
    offenceDepth = 0;
    return result;
}

void AudioThreadGuard::ignoreLocksWithin(const void* start, std::size_t size)
{
    // The count is read here and stored again below, so ranges must be registered by one thread at
    // a time. Once the table is full, further ranges are dropped and locks inside them are
    // counted.
    const int n = ignoredCount.load();
    if (n >= maxIgnored)
        return;
    const auto at = reinterpret_cast<std::uintptr_t>(start);
    // The end is exclusive: a start of 0x1000 with size 64 covers 0x1000 to 0x103F, so an object
    // right behind it is not ignored.
    ignored[(size_t) n] = {at, at + size};
    ignoredCount.store(n + 1, std::memory_order_release);
}

void AudioThreadGuard::clearIgnoredLocks()
{
    // Old ranges stay in the array but are no longer read; the next registration starts again at
    // slot 0.
    ignoredCount.store(0);
}
} // namespace sorvane::test
