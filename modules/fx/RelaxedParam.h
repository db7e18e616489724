#pragma once

#include <atomic>

namespace halvek
{
// A kernel parameter field: written whole by its module on whichever thread changes the parameter,
// read by the audio thread once at the start of a block. Relaxed ordering is enough: each field is
// an independent value and nothing else is published through it.
template <typename T>
class RelaxedParam
{
public:
    RelaxedParam(T initial) noexcept : value(initial) {}
    RelaxedParam& operator=(T v) noexcept
    {
        value.store(v, std::memory_order_relaxed);
        return *this;
    }
    operator T() const noexcept { return value.load(std::memory_order_relaxed); }
    T get() const noexcept { return value.load(std::memory_order_relaxed); }

private:
    std::atomic<T> value;
};
} // namespace halvek
