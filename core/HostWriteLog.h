#pragma once

#include <atomic>
#include <cstdint>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

// The last value each parameter was given by anyone but the processor itself: the host (automation,
// a script, its generic editor) or the user in the editor. A start-up preset and the preset loads
// use it to put back what they must not overwrite. The processor's own writes (preset loads, state
// restores, background jobs) are told apart by the thread that makes them: it holds an OwnWrites
// scope meanwhile. Recording runs on whatever thread sets a parameter, the audio thread included,
// and only stores into atomics.
class HostWriteLog : public juce::AudioProcessorListener
{
public:
    explicit HostWriteLog(int numParameters);

    // A count that every recorded write advances; 0 before the first.
    juce::uint32 currentSerial() const noexcept { return serial.load(std::memory_order_acquire); }
    // True when parameter `index` was written from outside after `sinceSerial`; `value` is then the
    // normalised value of its latest such write.
    bool writtenSince(int index, juce::uint32 sinceSerial, float& value) const noexcept;

    // While one lives, the parameter writes of the calling thread are the processor's own. They nest.
    struct OwnWrites
    {
        OwnWrites() noexcept;
        ~OwnWrites();
        OwnWrites(const OwnWrites&) = delete;
        OwnWrites& operator=(const OwnWrites&) = delete;
    };
    // The same, for a span that two callbacks open and close on one thread.
    static void beginOwnWrites() noexcept;
    static void endOwnWrites() noexcept;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

private:
    const int size;
    // Per parameter: serial of the latest outside write in the high half, the value's bits in the low.
    std::unique_ptr<std::atomic<std::uint64_t>[]> entries;
    std::atomic<juce::uint32> serial{0};
};
