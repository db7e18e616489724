#include "core/BackgroundLoader.h"

#include "modules/WarmUpStop.h"

#include <juce_events/juce_events.h>

BackgroundLoader::BackgroundLoader() : state(std::make_shared<State>()) {}

BackgroundLoader::~BackgroundLoader()
{
    stop();
}

void BackgroundLoader::runAsync(std::function<void()> work, std::function<void()> done, juce::String name)
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        auto s = state;
        juce::MessageManager::callAsync(
            [s, this, work = std::move(work), done = std::move(done), name = std::move(name)]() mutable
            {
                const juce::ScopedLock delivering(s->delivery);
                if (s->alive.load())
                    runAsync(std::move(work), std::move(done), std::move(name));
            });
        return;
    }

    {
        const std::lock_guard lock(state->mutex);
        if (state->stopRequested)
            return;
        if (name.isNotEmpty())
        {
            for (auto& job : state->jobs)
            {
                if (job.name == name)
                {
                    job.work = std::move(work);
                    job.done = std::move(done);
                    return;
                }
            }
        }
        state->jobs.push_back({ std::move(work), std::move(done), std::move(name) });
        state->unfinishedCount.fetch_add(1);
    }
    ensureThread();
    state->workAvailable.notify_one();
}

void BackgroundLoader::ensureThread()
{
    if (!thread.joinable())
        thread = std::thread(&BackgroundLoader::workerLoop, this, state);
}

void BackgroundLoader::workerLoop(BackgroundLoader* loader, std::shared_ptr<State> s)
{
    for (;;)
    {
        Job job;
        {
            std::unique_lock lock(s->mutex);
            s->workAvailable.wait(lock, [&] { return s->stopRequested || !s->jobs.empty(); });
            if (s->stopRequested && s->jobs.empty())
                return;
            job = std::move(s->jobs.front());
            s->jobs.pop_front();
            s->running.store(true);
        }

        // Jobs handle their own failures; one that throws anyway must not end the process (an
        // exception leaving a std::thread calls std::terminate) nor leave `running` set for good.
        try
        {
            const halvek::WarmUpStop::Scope warmUps(&s->warmUpsStopped);
            if (job.work)
                job.work();
        }
        catch (...)
        {
            juce::Logger::writeToLog("Background job \"" + job.name + "\" failed");
        }

        {
            const std::lock_guard lock(s->mutex);
            // Counted before `running` drops, so no earlier completion can take the worker for idle
            // while this one is still to come.
            s->completionsInFlight.fetch_add(1);
            s->running.store(false);
            s->unfinishedCount.fetch_sub(1);
        }
        s->idleCondition.notify_all();

        juce::MessageManager::callAsync([loader, s, done = std::move(job.done)]
                                        { deliverCompletion(loader, s, done); });
    }
}

void BackgroundLoader::deliverCompletion(BackgroundLoader* loader, const std::shared_ptr<State>& s,
                                         const std::function<void()>& done)
{
    const juce::ScopedLock delivering(s->delivery);
    s->completionsInFlight.fetch_sub(1);
    if (!s->alive.load())
        return;
    if (done)
        done();
    // Looked at under the worker's lock, after `done`: a count taken before it, or the queue and the
    // running flag read apart, can miss a job the worker took or finished meanwhile, and then the
    // loader reports idle twice or while a job still runs.
    bool idle = false;
    {
        const std::lock_guard lock(s->mutex);
        idle = s->completionsInFlight.load() == 0 && !s->running.load() && s->jobs.empty();
    }
    if (idle && s->alive.load() && loader->onIdle)
        loader->onIdle();
}

void BackgroundLoader::waitUntilIdle()
{
    std::unique_lock lock(state->mutex);
    state->idleCondition.wait(lock, [&] { return !state->running.load() && state->jobs.empty(); });
}

void BackgroundLoader::stop()
{
    stopWarmUps();
    {
        const juce::ScopedLock delivering(state->delivery);
        state->alive.store(false);
    }
    {
        const std::lock_guard lock(state->mutex);
        state->stopRequested = true;
        state->jobs.clear();
        state->unfinishedCount.store(state->running.load() ? 1 : 0);
    }
    state->workAvailable.notify_all();
    if (thread.joinable())
        thread.join();
}
