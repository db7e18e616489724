/*
 * Runs a step on a dedicated thread while the caller blocks, or directly on the calling thread
 * when the worker is not running. Either way an exception from the step comes back as the return
 * value. The job pointer is the handshake: the caller sets it, the worker clears it when done.
 * There is room for one step and one error, so runAndWait expects one caller at a time.
 */
#include "core/OfflineRenderWorker.h"

#include <juce_audio_basics/juce_audio_basics.h>

OfflineRenderWorker::~OfflineRenderWorker()
{
    stop();
}

void OfflineRenderWorker::start()
{
    const std::lock_guard control(controlMutex);
    if (thread.joinable())
        return;
    {
        const std::lock_guard lock(jobMutex);
        // Must be set before the thread exists, or run could find it false and return at once.
        running = true;
    }
    thread = std::thread([this] { run(); });
}

void OfflineRenderWorker::stop()
{
    const std::lock_guard control(controlMutex);
    {
        const std::lock_guard lock(jobMutex);
        running = false;
    }
    jobAvailable.notify_all();
    if (thread.joinable())
        thread.join();
}

bool OfflineRenderWorker::isRunning() const
{
    const std::lock_guard lock(jobMutex);
    return running;
}

std::exception_ptr OfflineRenderWorker::runAndWait(const std::function<void()>& step)
{
    std::unique_lock lock(jobMutex);
    if (!running)
    {
        lock.unlock();
        try
        {
            juce::ScopedNoDenormals noDenormals;
            step();
        }
        catch (...)
        {
            return std::current_exception();
        }
        return {};
    }

    // Only the address is stored; the function stays valid because the caller does not return
    // until the worker has cleared job.
    job = &step;
    error = nullptr;
    jobAvailable.notify_all();
    jobDone.wait(lock, [this] { return job == nullptr; });
    auto result = error;
    error = nullptr;
    return result;
}

void OfflineRenderWorker::run()
{
    // Linux has no quality-of-service classes; the worker keeps the default scheduling of a new thread.
    juce::ScopedNoDenormals noDenormals;
    std::unique_lock lock(jobMutex);
    for (;;)
    {
        jobAvailable.wait(lock, [this] { return !running || job != nullptr; });
        if (!running)
        {
            // A step handed over as the worker stops is not run; its caller must not wait forever.
            job = nullptr;
            jobDone.notify_all();
            return;
        }
        // The step runs with jobMutex held, so stop and isRunning wait until it ends, and a step
        // must not call back into this object.
        try
        {
            (*job)();
        }
        catch (...)
        {
            error = std::current_exception();
        }
        job = nullptr;
        jobDone.notify_all();
    }
}
