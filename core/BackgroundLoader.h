#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A single-worker job queue. A queued job is replaced in place by a newer job of the same name, so
// rapid changes keep only the latest request. Completions and the idle step run on the message
// thread. The state is shared with messages already posted, which find `alive` false once the
// loader is gone.
class BackgroundLoader
{
public:
    struct Job
    {
        std::function<void()> work;
        std::function<void()> done;
        juce::String name;
    };

    struct State
    {
        std::mutex mutex; // guards jobs, running and unfinishedCount (writes), stopRequested
        std::condition_variable workAvailable;
        std::condition_variable idleCondition;
        std::deque<Job> jobs;
        std::atomic<bool> running { false };
        // Jobs queued plus the one running, written under the lock: isIdle reads it in one load. The
        // queue and the running flag read one after the other miss a job the worker takes between
        // the two reads.
        std::atomic<int> unfinishedCount { 0 };
        // Completion messages posted and not yet delivered: the idle step waits for the last one, so it
        // runs once after the last completion even when completions lag behind the worker.
        std::atomic<int> completionsInFlight { 0 };
        std::atomic<bool> alive { true };
        // Held by the messages the loader posts while they look at `alive` and run, and by stop()
        // while it clears it: a loader stopped on another thread waits for the message in flight,
        // which would otherwise go on reading a loader being destroyed.
        juce::CriticalSection delivery;
        bool stopRequested = false;
        // The flag every job runs under (halvek::WarmUpStop): raised, warm-ups in the running and
        // the queued jobs end early. Never lowered: only a loader that is going away raises it.
        std::atomic<bool> warmUpsStopped { false };
    };

    BackgroundLoader();
    ~BackgroundLoader();

    // Any thread; the queue itself only changes on the message thread.
    void runAsync(std::function<void()> work, std::function<void()> done, juce::String name);
    void waitUntilIdle();
    // Any thread: the warm-ups of the job running now and of every later one end early, so that a
    // wait for idle that follows is short. For an owner that is going away.
    void stopWarmUps() noexcept { state->warmUpsStopped.store(true); }
    void stop();

    // Lock-free: no job runs and none is queued.
    bool isIdle() const noexcept
    {
        return state->unfinishedCount.load() <= 0;
    }

    std::function<void()> onIdle;

private:
    void ensureThread();
    static void workerLoop(BackgroundLoader* loader, std::shared_ptr<State> state);
    static void deliverCompletion(BackgroundLoader* loader, const std::shared_ptr<State>& state,
                                  const std::function<void()>& done);

    std::shared_ptr<State> state;
    std::thread thread;
};
