#include "core/MessageThreadHold.h"

#include <thread>

MessageThreadHold::MessageThreadHold(int giveUpMs)
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr || manager->isThisTheMessageThread() || manager->currentThreadHasLockedMessageManager())
        return;
    // The lock waits for the message thread without a bound of its own; this one ends the wait.
    juce::WaitableEvent decided;
    std::thread giveUp(
        [&]
        {
            if (!decided.wait(giveUpMs))
                lock.abort();
        });
    held = lock.tryEnter();
    decided.signal();
    giveUp.join();
}

MessageThreadHold::~MessageThreadHold()
{
    release();
}

void MessageThreadHold::release()
{
    if (held)
        lock.exit();
    held = false;
}
