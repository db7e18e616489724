#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

// Runs the render step on its own thread while the host renders offline, so the chain never runs on
// a host thread that may have a small stack or odd priorities. The host's thread hands one step over
// and waits for it; an exception the step throws is carried back to the caller.
class OfflineRenderWorker
{
public:
    OfflineRenderWorker() = default;
    ~OfflineRenderWorker();

    void start();
    void stop();
    bool isRunning() const;

    // Runs `step` on the worker (on the calling thread when no worker runs) and waits for it.
    // Returns what the step threw, or an empty pointer.
    std::exception_ptr runAndWait(const std::function<void()>& step);

private:
    void run();

    std::thread thread;
    std::mutex controlMutex; // serialises start() and stop()
    mutable std::mutex jobMutex; // guards job, error and running
    std::condition_variable jobAvailable;
    std::condition_variable jobDone;
    const std::function<void()>* job = nullptr;
    std::exception_ptr error;
    bool running = false;
};
