/*
 * An outside write is packed with its serial into one 64-bit atomic, so a reader gets a matching
 * pair without a lock. Passing a serial noted earlier to writtenSince tells whether a later write
 * was recorded. Writes made while the calling thread's depth is above zero leave no entry and do
 * not advance the serial.
 */
#include "core/HostWriteLog.h"

#include <cstring>

namespace
{
thread_local int ownWriteDepth = 0;
}

HostWriteLog::HostWriteLog(int numParameters)
    : size(juce::jmax(0, numParameters)), entries(new std::atomic<std::uint64_t>[(size_t) juce::jmax(1, size)])
{
    for (int i = 0; i < size; ++i)
        entries[(size_t) i].store(0, std::memory_order_relaxed);
}

HostWriteLog::OwnWrites::OwnWrites() noexcept
{
    beginOwnWrites();
}
HostWriteLog::OwnWrites::~OwnWrites()
{
    endOwnWrites();
}
void HostWriteLog::beginOwnWrites() noexcept
{
    ++ownWriteDepth;
}
void HostWriteLog::endOwnWrites() noexcept
{
    // Stops at zero: a negative depth would let the next begin reach only 0, and own writes would
    // be recorded.
    ownWriteDepth = juce::jmax(0, ownWriteDepth - 1);
}

void HostWriteLog::audioProcessorParameterChanged(juce::AudioProcessor*, int parameterIndex, float newValue)
{
    if (ownWriteDepth > 0 || parameterIndex < 0 || parameterIndex >= size)
        return;
    std::uint32_t bits = 0;
    std::memcpy(&bits, &newValue, sizeof bits);
    // fetch_add returns the old count, so the first stamp is 1.
    const auto stamp = serial.fetch_add(1, std::memory_order_acq_rel) + 1;
    entries[(size_t) parameterIndex].store(((std::uint64_t) stamp << 32) | bits, std::memory_order_release);
}

bool HostWriteLog::writtenSince(int index, juce::uint32 sinceSerial, float& value) const noexcept
{
    if (index < 0 || index >= size)
        return false;
    const auto entry = entries[(size_t) index].load(std::memory_order_acquire);
    // With sinceSerial 0xffffffff and stamp 2 the distance is 3, so the write counts as later.
    const auto stamp = (juce::uint32)(entry >> 32);
    // Compared as a distance, so that the count may wrap around in a long session.
    if (stamp == 0 || (std::int32_t)(stamp - sinceSerial) <= 0)
        return false;
    const auto bits = (std::uint32_t)(entry & 0xffffffffu);
    std::memcpy(&value, &bits, sizeof value);
    return true;
}
