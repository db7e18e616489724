#include "core/OfflineRenderWorker.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

TEST(OfflineRenderWorker, RunsStepsOnItsThreadAndCarriesExceptionsBack)
{
    OfflineRenderWorker worker;
    const auto caller = std::this_thread::get_id();

    std::thread::id ranOn;
    const std::function<void()> record = [&] { ranOn = std::this_thread::get_id(); };
    EXPECT_EQ(worker.runAndWait(record), nullptr);
    EXPECT_EQ(ranOn, caller); // not started: the caller runs the step itself

    worker.start();
    worker.start(); // a second start keeps the one thread
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(worker.runAndWait(record), nullptr);
        EXPECT_NE(ranOn, caller);
    }

    const std::function<void()> failing = [] { throw std::runtime_error("chain failed"); };
    const auto error = worker.runAndWait(failing);
    ASSERT_NE(error, nullptr);
    EXPECT_THROW(std::rethrow_exception(error), std::runtime_error);

    // The worker keeps running after a failed step.
    EXPECT_EQ(worker.runAndWait(record), nullptr);
    EXPECT_NE(ranOn, caller);

    worker.stop();
    EXPECT_FALSE(worker.isRunning());
    EXPECT_EQ(worker.runAndWait(record), nullptr);
    EXPECT_EQ(ranOn, caller);
}
