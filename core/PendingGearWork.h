#pragma once

#include <atomic>
#include <memory>

// Counts the work on its way that changes what the chain plays: gear changes a host made that the
// message thread has not acted on yet, background jobs with their completions, and gain matching
// still to be measured or applied. An offline render waits until none is left before it renders a
// block, so that the same export gives the same samples however long the gear takes to load.
//
// The count is shared with the tokens, which may outlive the processor in messages posted before
// it went.
class PendingGearWork
{
public:
    // Message or worker thread (allocates): counted until the last copy of the token is gone.
    std::shared_ptr<void> hold()
    {
        count->fetch_add(1);
        return std::shared_ptr<void>(nullptr, [c = count](void*) { c->fetch_sub(1); });
    }

    // Any thread, the audio thread included: counted from add() to its done().
    void add() noexcept { count->fetch_add(1); }
    void done() noexcept { count->fetch_sub(1); }

    bool isSettled() const noexcept { return count->load() <= 0; }

private:
    const std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
};
