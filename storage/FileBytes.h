#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace halvek
{
// The one way the system reads a file from outside, of at most `maxBytes` plus `allowance` (room for
// a byte order mark the caller skips), into `out`. The file is opened without waiting (a FIFO with no
// writer would block a plain open forever) after its links are followed, and only a regular file is
// read: a FIFO, a device such as /dev/zero, a socket or a directory is refused. At most the limit plus
// one byte is read whatever its size said, so a file that grows while it is read is refused too.
// Fails with the reason when the file is missing, no regular file, larger than the limit (the reason
// names `maxBytes`), cannot be opened or cannot be read.
// `why` (when given) tells callers that word their own reasons which failure it was.
enum class FileReadFailure
{
    none,
    missing,
    notRegularFile,
    tooLarge,
    cannotOpen,
    cannotRead
};
juce::Result readFileBytes(const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out, int allowance = 0,
                           FileReadFailure* why = nullptr);
juce::Result readFileBytes(const juce::File& file, juce::int64 maxBytes, std::string& out, int allowance = 0,
                           FileReadFailure* why = nullptr);
} // namespace halvek
