#include "core/BackgroundLoader.h"
#include "modules/WarmUpStop.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using sorvane::test::pumpUntil;

namespace
{
// Holds a job on the worker until the test opens it.
struct Gate
{
    void wait()
    {
        std::unique_lock lock(mutex);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [this] { return open; });
    }
    void waitEntered()
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return entered; });
    }
    void release()
    {
        const std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false;
    bool open = false;
};

// Written on the worker, read on the message thread after the completions ran.
struct Log
{
    void add(const juce::String& s)
    {
        const std::lock_guard lock(mutex);
        entries.add(s);
    }
    juce::StringArray get()
    {
        const std::lock_guard lock(mutex);
        return entries;
    }
    std::mutex mutex;
    juce::StringArray entries;
};
} // namespace

TEST(BackgroundLoader, QueuedJobOfSameNameIsReplacedInPlace)
{
    BackgroundLoader loader;
    Gate gate;
    Log works;
    juce::StringArray dones;
    int idleSteps = 0;
    loader.onIdle = [&] { ++idleSteps; };

    loader.runAsync([&] { gate.wait(); }, [&] { dones.add("blocker"); }, "blocker");
    gate.waitEntered();
    loader.runAsync([&] { works.add("slot3 first"); }, [&] { dones.add("slot3 first"); }, "slot3");
    loader.runAsync([&] { works.add("other"); }, [&] { dones.add("other"); }, "other");
    loader.runAsync([&] { works.add("slot3 second"); }, [&] { dones.add("slot3 second"); }, "slot3");
    EXPECT_FALSE(loader.isIdle());

    gate.release();
    ASSERT_TRUE(pumpUntil([&] { return idleSteps > 0; }));
    pumpUntil([] { return false; }, 50);

    // The replacement keeps the first job's place in the queue and runs once.
    EXPECT_EQ(works.get(), juce::StringArray({ "slot3 second", "other" }));
    EXPECT_EQ(dones, juce::StringArray({ "blocker", "slot3 second", "other" }));
    EXPECT_EQ(idleSteps, 1);
    EXPECT_TRUE(loader.isIdle());
}

TEST(BackgroundLoader, NeverIdleFromQueueingUntilTheJobEnds)
{
    // Callers that see the loader idle load gear on their own thread, beside any job: a job the
    // worker is just taking from the queue must not look idle. The moment of taking is short, so
    // the loader is read without pause across many of them.
    BackgroundLoader loader;
    int idleWhileBusy = 0;
    for (int round = 0; round < 2000; ++round)
    {
        Gate gate;
        std::atomic<bool> started { false };
        loader.runAsync(
            [&]
            {
                started = true;
                gate.wait();
            },
            {}, "slot0");
        while (!started.load())
            idleWhileBusy += loader.isIdle() ? 1 : 0;
        idleWhileBusy += loader.isIdle() ? 1 : 0;
        gate.release();
        loader.waitUntilIdle();
    }
    EXPECT_EQ(idleWhileBusy, 0);
}

TEST(BackgroundLoader, RunningJobIsNeverReplacedAndEmptyNamesAllRun)
{
    BackgroundLoader loader;
    Gate gate;
    Log log;
    bool idle = false;
    loader.onIdle = [&] { idle = true; };

    loader.runAsync([&] { gate.wait(); log.add("first slot3"); }, {}, "slot3");
    gate.waitEntered();
    loader.runAsync([&] { log.add("second slot3"); }, {}, "slot3");
    loader.runAsync([&] { log.add("a"); }, {}, {});
    loader.runAsync([&] { log.add("b"); }, {}, {});
    gate.release();
    ASSERT_TRUE(pumpUntil([&] { return idle; }));
    EXPECT_EQ(log.get(), juce::StringArray({ "first slot3", "second slot3", "a", "b" }));
}

TEST(BackgroundLoader, IdleStepRunsOnceAfterTheLastCompletion)
{
    BackgroundLoader loader;
    std::vector<juce::String> order;
    loader.onIdle = [&] { order.push_back("idle"); };
    for (int i = 0; i < 3; ++i)
        loader.runAsync([] {}, [&order, i] { order.push_back("done" + juce::String(i)); }, "job" + juce::String(i));
    ASSERT_TRUE(pumpUntil([&] { return !order.empty() && order.back() == "idle"; }));
    pumpUntil([] { return false; }, 50);
    EXPECT_EQ(order, (std::vector<juce::String> { "done0", "done1", "done2", "idle" }));
}

TEST(BackgroundLoader, JobQueuedFromAnotherThreadArrivesThroughTheMessageThread)
{
    Log log;
    {
        BackgroundLoader loader;
        bool idle = false;
        loader.onIdle = [&] { idle = true; };
        std::thread([&] { loader.runAsync([&] { log.add("ran"); }, {}, "x"); }).join();
        EXPECT_TRUE(loader.isIdle()); // nothing queued until the message is handled
        ASSERT_TRUE(pumpUntil([&] { return idle; }));
        EXPECT_EQ(log.get(), juce::StringArray({ "ran" }));
    }
    {
        // The loader is gone before the posted message runs: the job is lost, nothing runs.
        auto loader = std::make_unique<BackgroundLoader>();
        std::thread([&] { loader->runAsync([&] { log.add("lost"); }, {}, "y"); }).join();
        loader.reset();
        pumpUntil([] { return false; }, 50);
        EXPECT_EQ(log.get(), juce::StringArray({ "ran" }));
    }
}

TEST(BackgroundLoader, DestructionWaitsForTheRunningJobAndDropsTheRest)
{
    Log log;
    std::atomic<bool> completionRan { false };
    std::atomic<bool> idleRan { false };
    {
        BackgroundLoader loader;
        loader.onIdle = [&] { idleRan = true; };
        Gate gate;
        loader.runAsync(
            [&]
            {
                gate.wait();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                log.add("slow finished");
            },
            [&] { completionRan = true; }, "slow");
        loader.runAsync([&] { log.add("queued ran"); }, {}, "queued");
        gate.waitEntered();
        std::thread opener([&] { gate.release(); });
        loader.stop();
        opener.join();
        EXPECT_EQ(log.get(), juce::StringArray({ "slow finished" }));
    }
    // The completion of the job that ran was posted but finds the loader gone.
    pumpUntil([] { return false; }, 50);
    EXPECT_FALSE(completionRan.load());
    EXPECT_FALSE(idleRan.load());
}

TEST(BackgroundLoader, WaitUntilIdleBlocksUntilQueueDrained)
{
    BackgroundLoader loader;
    std::atomic<int> ran { 0 };
    for (int i = 0; i < 4; ++i)
        loader.runAsync([&] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); ++ran; }, {}, {});
    loader.waitUntilIdle();
    EXPECT_EQ(ran.load(), 4);
    EXPECT_TRUE(loader.isIdle());
}

TEST(BackgroundLoader, ThrowingJobDoesNotStopTheQueue)
{
    BackgroundLoader loader;
    std::atomic<bool> secondRan { false };
    bool idle = false;
    loader.onIdle = [&] { idle = true; };
    loader.runAsync([] { throw std::runtime_error("failed"); }, {}, {});
    loader.runAsync([&] { secondRan = true; }, {}, {});
    ASSERT_TRUE(pumpUntil([&] { return idle; }));
    EXPECT_TRUE(secondRan.load());
    EXPECT_TRUE(loader.isIdle());
}

// A warm-up in flight and those of the jobs still queued end early once the owner that is going away
// says so; the jobs themselves still run, so a wait for idle that follows returns.
TEST(BackgroundLoader, StoppedWarmUpsEndTheRunningAndTheQueuedJobsEarly)
{
    BackgroundLoader loader;
    Gate gate;
    std::atomic<int> stoppedEarly { 0 }, ran { 0 };
    const auto warmUp = [&]
    {
        ++ran;
        // Outside a job no flag is named; inside one it is, and it is down until stopWarmUps.
        if (halvek::WarmUpStop::current() == nullptr)
            return;
        while (!halvek::WarmUpStop::requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++stoppedEarly;
    };
    loader.runAsync([&] { gate.wait(); warmUp(); }, {}, "first");
    loader.runAsync(warmUp, {}, "second");
    gate.waitEntered();
    EXPECT_FALSE(halvek::WarmUpStop::requested()) << "the test's own thread runs no job";
    gate.release();
    loader.stopWarmUps();
    loader.waitUntilIdle();
    EXPECT_EQ(ran.load(), 2);
    EXPECT_EQ(stoppedEarly.load(), 2);
}
