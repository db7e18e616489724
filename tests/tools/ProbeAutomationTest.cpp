// A host's automation through the built plug-in, handed the way VST3 hosts hand it: a ramp's
// corners at their sample offsets inside a block, not one value per block.

#include "ProbeRunner.h"

#include <gtest/gtest.h>

namespace
{
using sorvane::test::probe::bundle;
using sorvane::test::probe::runProbe;
using ProbeAutomationTest = sorvane::test::probe::ProbeTest;
} // namespace

// A 10 ms ramp from 0 dB to -20 dB on the input or the output gain is followed within 0.1 dB at
// every block size up to 1024, at a native and at a resampled rate, and the output crosses the
// ramp's middle within a millisecond of where the host drew it. A processor that took only the
// value at each block's end would turn the ramp into a step of up to a block (21 ms at 1024).
TEST_F(ProbeAutomationTest, LevelsFollowAHostsRampAtItsSampleOffsetsAtEveryBlockSize)
{
    for (const double rate : {48000.0, 44100.0})
    {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        const auto run = runProbe({"ramp", bundle.getFullPathName(), "--rate", juce::String(rate), "--blocks",
                                   "64,256,512,1024", "--ids", "inputGain,outputGain"},
                                  300000);
        ASSERT_EQ(run.exitCode, 0) << run.text();
        const auto rows = run.linesStartingWith("ramp\t");
        ASSERT_EQ(rows.size(), 8) << run.text();
        for (const auto& row : rows)
        {
            SCOPED_TRACE(row.toStdString());
            const auto cells = juce::StringArray::fromTokens(row, "\t", {});
            ASSERT_EQ(cells.size(), 8);
            EXPECT_NEAR(cells[7].getDoubleValue(), 0.5, 0.005) << "the chain does not pass the level through";
            EXPECT_LT(cells[3].getDoubleValue(), 0.1);
            EXPECT_LT(std::abs(cells[5].getDoubleValue()), 0.001 * rate);
        }
    }
}
