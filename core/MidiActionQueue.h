#pragma once

#include <atomic>
#include <juce_core/juce_core.h>

namespace halvek
{
// Raw MIDI messages from the audio or MIDI input thread to the message thread's MIDI actions: one
// producer, one consumer, fixed storage, never blocks or allocates. At most 255 messages wait at a
// time; when that many wait, the oldest gives way to the newest, because what a foot controller
// asked for last is what the guitarist wants (a stale early program change must never win over
// the last one).
class MidiActionQueue
{
public:
    static constexpr int capacity = 256;

    // Producer side. False when the queue was full and its oldest message was dropped to make room
    // (the new message is always queued).
    bool push(juce::uint8 status, juce::uint8 data1, juce::uint8 data2) noexcept
    {
        const int w = writeIndex.load(std::memory_order_relaxed);
        const int next = (w + 1) % capacity;
        int r = readIndex.load(std::memory_order_acquire);
        bool kept = true;
        // Full: the producer takes the oldest entry from the consumer. When the consumer took it
        // first, the CAS fails and there is room anyway.
        if (next == r)
            kept = !readIndex.compare_exchange_strong(r, (r + 1) % capacity, std::memory_order_acq_rel);
        // Entry w lies outside the waiting range, so the consumer only reads it when it began reading
        // before the producer took that entry from it; its own CAS then fails and it reads again.
        entries[w][0].store(status, std::memory_order_relaxed);
        entries[w][1].store(data1, std::memory_order_relaxed);
        entries[w][2].store(data2, std::memory_order_relaxed);
        writeIndex.store(next, std::memory_order_release);
        return kept;
    }

    // Consumer side; false when empty.
    bool pop(juce::uint8 out[3]) noexcept
    {
        int r = readIndex.load(std::memory_order_acquire);
        for (;;)
        {
            if (r == writeIndex.load(std::memory_order_acquire))
                return false;
            const juce::uint8 status = entries[r][0].load(std::memory_order_relaxed);
            const juce::uint8 data1 = entries[r][1].load(std::memory_order_relaxed);
            const juce::uint8 data2 = entries[r][2].load(std::memory_order_relaxed);
            // Fails (and r is reloaded) when the producer dropped this entry meanwhile.
            if (readIndex.compare_exchange_weak(r, (r + 1) % capacity, std::memory_order_acq_rel,
                                                std::memory_order_acquire))
            {
                out[0] = status;
                out[1] = data1;
                out[2] = data2;
                return true;
            }
        }
    }

    std::atomic<juce::uint8> entries[capacity][3]{};
    std::atomic<int> writeIndex{0};
    std::atomic<int> readIndex{0};
};
} // namespace halvek
