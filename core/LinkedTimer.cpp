#include "core/LinkedTimer.h"

std::atomic<int> LinkedTimer::tickEveryMsForTests{0};

LinkedTimer::LinkedTimer(std::shared_ptr<HostLink> l, Runs r, std::function<void()> t)
    : link(std::move(l)), runs(r), tick(std::move(t))
{
}

void LinkedTimer::timerCallback()
{
    if (runs == Runs::whileOpen)
        link->whileOpen(tick);
    else
        link->whileAlive(tick);
}

void LinkedTimer::start(int intervalMs)
{
    const int forTests = tickEveryMsForTests.load();
    startTimer(forTests > 0 ? forTests : intervalMs);
}

void LinkedTimer::dispose(std::unique_ptr<LinkedTimer> timer)
{
    if (timer == nullptr)
        return;
    timer->stopTimer();
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr || manager->isThisTheMessageThread() || manager->currentThreadHasLockedMessageManager())
        return; // deleted here: no callback is in flight
    // Deleted with the message, after the message thread has run it (or when a message manager
    // that shuts down drops it).
    juce::MessageManager::callAsync([left = std::shared_ptr<LinkedTimer>(std::move(timer))] {});
}
