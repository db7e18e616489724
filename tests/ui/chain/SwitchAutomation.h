#pragma once

#include "support/AllocationCounter.h"

#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include <thread>

namespace sorvane::test
{
// Host automation of a switch: flips `parameter` 200 times on a thread of its own, as a host does on
// its audio thread, and leaves it on. Meanwhile `tick` keeps running on the calling thread, so the
// listener and the timer that picks its changes up race (a race detector build sees both). Returns
// what the automating thread allocated.
template <typename Tick> long automateSwitchOnAnotherThread(juce::RangedAudioParameter& parameter, Tick&& tick)
{
    long allocations = -1;
    std::atomic<bool> automating{true};
    std::thread audio(
        [&]
        {
            startCountingAllocations();
            for (int i = 0; i < 200; ++i)
                parameter.setValueNotifyingHost((i % 2) == 0 ? 1.0f : 0.0f);
            parameter.setValueNotifyingHost(1.0f);
            allocations = stopCountingAllocations();
            automating = false;
        });
    while (automating)
        tick();
    audio.join();
    return allocations;
}
} // namespace sorvane::test
