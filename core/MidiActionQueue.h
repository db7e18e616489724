#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace halvek
{
// Raw MIDI messages from the audio or MIDI input thread to the editor's timer: one producer, one
// consumer, fixed storage, never blocks or allocates. At most 255 messages wait at a time.
class MidiActionQueue
{
public:
    static constexpr int capacity = 256;

    // Producer side; false (the message is dropped) when 255 messages wait already.
    bool push(juce::uint8 status, juce::uint8 data1, juce::uint8 data2) noexcept
    {
        const int w = writeIndex.load(std::memory_order_relaxed);
        const int next = (w + 1) % capacity;
        if (next == readIndex.load(std::memory_order_acquire))
            return false;
        entries[w][0] = status;
        entries[w][1] = data1;
        entries[w][2] = data2;
        writeIndex.store(next, std::memory_order_release);
        return true;
    }

    // Consumer side; false when empty.
    bool pop(juce::uint8 out[3]) noexcept
    {
        const int r = readIndex.load(std::memory_order_relaxed);
        if (r == writeIndex.load(std::memory_order_acquire))
            return false;
        out[0] = entries[r][0];
        out[1] = entries[r][1];
        out[2] = entries[r][2];
        readIndex.store((r + 1) % capacity, std::memory_order_release);
        return true;
    }

    juce::uint8 entries[capacity][3] {};
    std::atomic<int> writeIndex { 0 };
    std::atomic<int> readIndex { 0 };
};
} // namespace halvek
