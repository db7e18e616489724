#pragma once

#include <juce_core/juce_core.h>

namespace halvek
{
// Reads a whole file from outside, of at most `maxBytes` plus `allowance` (room for a byte order mark
// the caller skips), into `out`. Fails with the reason when the file is missing, larger than that
// (also when it grew while it was read), cannot be opened or cannot be read; the reason names
// `maxBytes`. The size is asked first, so that a huge file is refused before anything is read.
juce::Result readFileBytes(const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out, int allowance = 0);
} // namespace halvek
