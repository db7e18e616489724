#pragma once

#include <cstddef>
#include <string>

namespace sorvane::test
{
// What a real-time thread must never do, counted on the thread that runs the host's audio calls:
// heap allocations and frees, blocking lock calls (try-locks are allowed), waits on condition
// variables, system calls that can block or reach the kernel (write, read, poll, sleep, open, ...)
// and page faults. The calls are caught by interposing the C library's functions in the test
// program, as an audit with a preloaded shim does; under AddressSanitizer or ThreadSanitizer the
// sanitizer owns those functions and nothing is counted (tests skip).
struct AudioThreadTally
{
    long allocations = 0;
    long frees = 0;
    long locks = 0;
    long waits = 0;
    long systemCalls = 0;
    long pageFaults = 0;
    // The first call counted and the stack it came from, for the failure message.
    std::string firstOffence;

    bool clean() const { return allocations + frees + locks + waits + systemCalls + pageFaults == 0; }
    std::string describe() const;
};

bool audioThreadGuardAvailable();

// Marks the calling thread as the audio thread while `during` runs and adds what it did to the
// thread's tally; `takeTally` returns the tally and starts a new one. Only the calling thread's
// calls count.
class AudioThreadGuard
{
public:
    template <typename Call> static void during(Call&& call)
    {
        begin();
        call();
        end();
    }
    static AudioThreadTally takeTally();

    // Locks on mutexes that lie inside [start, start + size) are the host's own (JUCE's wrapper
    // machinery: the listener locks of the juce::AudioProcessor and juce::AudioProcessorParameter
    // bases), not the plug-in's, and are not counted. Call before the audio thread starts.
    static void ignoreLocksWithin(const void* start, std::size_t size);
    static void clearIgnoredLocks();

private:
    static void begin();
    static void end();
};
} // namespace sorvane::test
