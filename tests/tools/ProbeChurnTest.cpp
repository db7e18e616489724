// A host that makes, uses and tears down instances one after another from a thread of its own (a
// project closed, a plug-in removed, a scan) while the plug-in's own message thread tells it about
// renamed parameters and new values: the host must come through every cycle. Under AddressSanitizer
// an instance that still calls into the torn-down edit controller is reported.

#include "ProbeRunner.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
using sorvane::test::probe::bundle;
using sorvane::test::probe::runProbe;

using ProbeChurnTest = sorvane::test::probe::ProbeTest;
} // namespace

TEST_F(ProbeChurnTest, InstancesTornDownWhileTheyRenameParametersLeaveTheHostStanding)
{
    const int cycles = 30;
    const auto run = runProbe({ "churn", bundle.getFullPathName(), "--cycles", juce::String(cycles) });
    EXPECT_EQ(run.exitCode, 0) << run.text();
    EXPECT_EQ(run.value("cycles"), juce::String(cycles)) << run.text();
}

// A host that made or destroyed its instances on a thread other than its message thread raced
// JUCE's parameter timer, which writes the parameters into the plug-in's state there: the probe
// crashed now and then, and ThreadSanitizer names the race whenever the timer ticks while an
// instance goes, a few cycles in a hundred. Three hosts churning at once give it that chance in
// nearly every run; the probe makes and destroys every instance on its message thread, as hosts do.
TEST_F(ProbeChurnTest, HostsChurningAtOnceRaceNothingAndNeverCrash)
{
    constexpr int hosts = 3, cycles = 30;
    std::vector<sorvane::test::probe::ProbeRun> runs(hosts);
    std::vector<std::thread> threads;
    for (auto& run : runs)
        threads.emplace_back(
            [&run] {
                run = runProbe({"churn", bundle.getFullPathName(), "--cycles", juce::String(cycles)});
            });
    for (auto& t : threads)
        t.join();
    for (const auto& run : runs)
    {
        EXPECT_EQ(run.exitCode, 0) << run.text();
        EXPECT_EQ(run.value("cycles"), juce::String(cycles)) << run.text();
    }
}
