#pragma once

namespace sorvane::test
{
// Counts heap allocations (malloc, calloc, realloc: operator new and Eigen's aligned allocations
// included) made by the calling thread between start and stop. Under AddressSanitizer or
// ThreadSanitizer the allocator belongs to the sanitizer and nothing is counted: tests skip.
bool allocationCountingAvailable();
void startCountingAllocations();
long stopCountingAllocations();
} // namespace sorvane::test
