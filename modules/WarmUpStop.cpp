/*
 * Keeps one flag pointer per thread. Nested scopes set it and put the previous one back, so a
 * warm-up loop can poll without being handed the flag.
 */
#include "modules/WarmUpStop.h"

namespace halvek
{
namespace
{
thread_local const std::atomic<bool>* threadFlag = nullptr;
}

const std::atomic<bool>* WarmUpStop::current() noexcept
{
    return threadFlag;
}

bool WarmUpStop::requested() noexcept
{
    return threadFlag != nullptr && threadFlag->load(std::memory_order_relaxed);
}

WarmUpStop::Scope::Scope(const std::atomic<bool>* flag) noexcept : previous(threadFlag)
{
    threadFlag = flag;
}

WarmUpStop::Scope::~Scope()
{
    threadFlag = previous;
}
} // namespace halvek
