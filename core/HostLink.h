#pragma once

#include <juce_events/juce_events.h>

#include <deque>
#include <functional>
#include <memory>

// Whether the processor may still reach the host's objects, and whether it still lives, for the
// work it does of its own accord on the message thread and its workers.
//
// A VST3 host tears an instance down from a thread of its own. JUCE's wrapper then frees the edit
// controller's parameter list and component handler without any lock the processor could take,
// while the plug-in's message thread (JUCE's own one, when the host gives no run loop) may be in the
// middle of a timer or a posted call that tells the host about renamed parameters, a new latency or
// new parameter values. The host's first step of every teardown reaches the processor as
// releaseResources, which closes this link: that waits for the call in flight and lets none start
// until the host prepares the instance again. Posted work that arrives while the link is closed is
// kept, in order, for then; the processor's destructor ends the link, which drops it.
//
// Everything run through the link runs under one lock (a recursive one: posted work may close or
// open the link itself). Shared, so that work posted before the processor was destroyed finds it
// ended.
class HostLink : public std::enable_shared_from_this<HostLink>
{
public:
    // Message thread: posted work of the processor. Runs at once while the link is open and nothing
    // kept is waiting; while it is closed, it is kept; once the link has ended, dropped.
    void run(std::function<void()> work);

    // Any thread: runs `call` now if the link is open; false (and nothing run) when it is not. For
    // calls into the host's objects, and for timers, which come round again anyway.
    template <typename Call> bool whileOpen(Call&& call)
    {
        const juce::ScopedLock lock(mutex);
        if (!alive || !open)
            return false;
        call();
        return true;
    }

    // Any thread: runs `call` now unless the processor is gone; for work that never reaches the host.
    template <typename Call> bool whileAlive(Call&& call)
    {
        const juce::ScopedLock lock(mutex);
        if (!alive)
            return false;
        call();
        return true;
    }

    // The host prepared the instance (or shows its editor): kept work runs soon on the message thread.
    void reopen();
    // The host deactivates or tears down the instance. Returns once no call of the link is in flight.
    void close();
    // The processor is being destroyed: waits like close, then drops the kept work for good.
    void end();

    bool isOpen() const;
    bool isAlive() const;

private:
    void runKept();

    mutable juce::CriticalSection mutex;
    bool alive = true;
    // Closed until the processor is whole: its constructor opens the link last.
    bool open = false;
    std::deque<std::function<void()>> kept; // guarded by mutex
};
