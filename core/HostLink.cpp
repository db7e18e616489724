#include "core/HostLink.h"

void HostLink::run(std::function<void()> work)
{
    if (work == nullptr)
        return;
    const juce::ScopedLock lock(mutex);
    if (!alive)
        return;
    // Kept work goes first: a call posted later must not overtake one posted before it.
    if (!open || !kept.empty())
    {
        kept.push_back(std::move(work));
        return;
    }
    work();
}

void HostLink::reopen()
{
    bool due = false;
    {
        const juce::ScopedLock lock(mutex);
        if (!alive)
            return;
        open = true;
        due = !kept.empty();
    }
    if (due)
        juce::MessageManager::callAsync([self = shared_from_this()] { self->runKept(); });
}

void HostLink::runKept()
{
    const juce::ScopedLock lock(mutex);
    while (alive && open && !kept.empty())
    {
        auto next = std::move(kept.front());
        kept.pop_front();
        next();
    }
}

void HostLink::close()
{
    const juce::ScopedLock lock(mutex);
    open = false;
}

void HostLink::end()
{
    std::deque<std::function<void()>> dropped;
    {
        const juce::ScopedLock lock(mutex);
        alive = false;
        open = false;
        dropped.swap(kept);
    }
    // What the dropped work holds (retired modules among it) is freed here, outside the lock.
}

bool HostLink::isOpen() const
{
    const juce::ScopedLock lock(mutex);
    return alive && open;
}

bool HostLink::isAlive() const
{
    const juce::ScopedLock lock(mutex);
    return alive;
}
