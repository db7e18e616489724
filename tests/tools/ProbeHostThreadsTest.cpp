// The plug-in inside a host process, where the host's threads are not the plug-in's message
// thread: a host reading parameter infos on its own thread while the plug-in renames parameters
// (under ThreadSanitizer a name written while it is read fails the probe), and two instances with
// their windows open in one process, one of which goes.

#include "ProbeRunner.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace
{
using sorvane::test::probe::bundle;
using sorvane::test::probe::runProbe;

using ProbeHostThreadsTest = sorvane::test::probe::ProbeTest;

bool displayAvailable()
{
    return juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isNotEmpty();
}

// The probe's plug-in instances run on a data root of their own where the first-run notice has been
// acknowledged, so that nothing stands over the controls the probe clicks.
struct AcknowledgedDataRoot
{
    AcknowledgedDataRoot() : previous(juce::SystemStats::getEnvironmentVariable("SORVANE_DATA_ROOT", {}))
    {
        const auto root = sorvane::test::makeScratchFolder("acknowledged");
        const auto prefs = root.getChildFile("config/halvekSound/Sorvane/ui-prefs.json");
        prefs.getParentDirectory().createDirectory();
        prefs.replaceWithText("{ \"eulaAckVersion\": 1 }\n");
        setenv("SORVANE_DATA_ROOT", root.getFullPathName().toRawUTF8(), 1);
    }
    ~AcknowledgedDataRoot() { setenv("SORVANE_DATA_ROOT", previous.toRawUTF8(), 1); }

    juce::String previous;
};
} // namespace

TEST_F(ProbeHostThreadsTest, AHostReadsParameterNamesWholeWhileThePluginRenamesThem)
{
    const auto run = runProbe({ "names", bundle.getFullPathName(), "--seconds", "3" });
    EXPECT_EQ(run.exitCode, 0) << run.text();
    EXPECT_GT(run.value("reads").getIntValue(), 0) << run.text();
    // The reader saw renames happen, so it read while they were written.
    EXPECT_GT(run.value("renamed").getIntValue(), 0) << run.text();
}

// Run on a virtual screen by the tools_windowed test.
TEST_F(ProbeHostThreadsTest, WindowedAnEditorKeepsWorkingWhenAnotherInstancesEditorCloses)
{
    if (!displayAvailable())
        GTEST_SKIP() << "needs a display (tools/with-display.sh)";
    AcknowledgedDataRoot root;
    const auto run = runProbe({ "editors", bundle.getFullPathName() });
    EXPECT_EQ(run.value("repainted"), "yes") << run.text();
    EXPECT_EQ(run.value("clicked"), "yes") << run.text();
    EXPECT_EQ(run.exitCode, 0) << run.text();
}
