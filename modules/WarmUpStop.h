#pragma once

#include <atomic>

namespace halvek
{
// Warm-ups run long on job threads (a large capture's prewarm, a gear model's settling on silence),
// and a plug-in that closes must not wait for them. The thread that runs a job names the flag the
// job runs under; every warm-up loop looks at it between blocks and ends early once it is raised.
class WarmUpStop
{
public:
    // The calling thread's flag; null outside a job.
    static const std::atomic<bool>* current() noexcept;
    static bool requested() noexcept;

    // Names the flag for the calling thread for its lifetime (then the one named before it again).
    class Scope
    {
    public:
        explicit Scope(const std::atomic<bool>* flag) noexcept;
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const std::atomic<bool>* previous;
    };
};
} // namespace halvek
