// A host that makes, uses and tears down instances one after another from a thread of its own (a
// project closed, a plug-in removed, a scan) while the plug-in's own message thread tells it about
// renamed parameters and new values: the host must come through every cycle. Under AddressSanitizer
// an instance that still calls into the torn-down edit controller is reported.

#include "ProbeRunner.h"

#include <gtest/gtest.h>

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
