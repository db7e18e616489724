#pragma once

#include "core/HostLink.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

// A timer of the processor whose callback runs through the processor's HostLink: under its lock,
// and only while the link is open (or, for work that never reaches the host, while the processor
// lives).
//
// JUCE's Timer::stopTimer does not wait for a callback in flight, and the timer thread calls a
// timer after letting go of its own lock: a timer stopped on the host's thread may still be entered
// on the message thread a moment later. So the processor never deletes one off the message thread:
// `dispose` leaves that to the message thread, where no callback can be in flight any more. The
// callback itself then finds the link ended and does nothing.
class LinkedTimer : public juce::Timer
{
public:
    enum class Runs
    {
        whileOpen,
        whileAlive
    };

    LinkedTimer(std::shared_ptr<HostLink> link, Runs runs, std::function<void()> tick);

    void timerCallback() override;

    // Starts the timer at `intervalMs`, or at tickEveryMsForTests when that is set.
    void start(int intervalMs);

    // Above 0: every linked timer started from then on ticks this often. Tests set it to make the
    // timers tick while a processor is still being built or torn down, where their normal intervals
    // would only rarely fall.
    static std::atomic<int> tickEveryMsForTests;

    // Stops the timer and deletes it where no callback can reach it any more.
    static void dispose(std::unique_ptr<LinkedTimer> timer);

private:
    const std::shared_ptr<HostLink> link;
    const Runs runs;
    const std::function<void()> tick;

    JUCE_DECLARE_NON_COPYABLE(LinkedTimer)
};
