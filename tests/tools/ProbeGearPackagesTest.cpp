// The built plug-in, loaded by sorvane-probe with fixture gear packages installed in this
// executable's data root (which the probe inherits), registers and indexes them.

#include "support/GearPackages.h"
#include "storage/Folders.h"

#include <gtest/gtest.h>

namespace
{
#if defined(SORVANE_PROBE_PATH) && defined(SORVANE_VST3_BINARY)
constexpr bool probeBuilt = true;
const juce::File probeFile { SORVANE_PROBE_PATH };
const juce::File bundle =
    juce::File(SORVANE_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
#else
constexpr bool probeBuilt = false;
const juce::File probeFile;
const juce::File bundle;
#endif
} // namespace

TEST(ProbeGearPackagesTest, InstalledPackagesAreIndexedByThePlugIn)
{
    if (!probeBuilt)
        GTEST_SKIP() << "the probe is not built (SORVANE_BUILD_TOOLS is off)";

    namespace gear = sorvane::test::gear;
    gear::clearInstalledPackages();
    gear::installSystem({ "booster.zolx", "koskar.zolx", "nerrow.zolx", "noid.zolx" });
    gear::installUser({ "amp.zolx" }, "Vendor");

    juce::ChildProcess proc;
    ASSERT_TRUE(proc.start(juce::StringArray { probeFile.getFullPathName(), "info", bundle.getFullPathName() }));
    const auto output = proc.readAllProcessOutput();
    ASSERT_TRUE(proc.waitForProcessToFinish(120000));
    ASSERT_EQ(proc.getExitCode(), 0u) << output;

    const auto json = juce::JSON::parse(halvek::folders::moduleRegistryFile());
    juce::StringArray ids;
    if (auto* modules = json["modules"].getArray())
        for (const auto& m : *modules)
            ids.add(m["id"].toString());
    for (const auto* id : { "test.booster", "3fa0c7e915db2468", "b8e2146d07ac9f53", "test.amp", "builtin.cab.412x212" })
        EXPECT_TRUE(ids.contains(id)) << id;
    for (const auto& id : ids)
        EXPECT_FALSE(id.containsOnly("0123456789abcdef") && !id.containsChar('.')
                     && id != "3fa0c7e915db2468" && id != "b8e2146d07ac9f53")
            << "a made-up id was indexed: " << id;
    gear::clearInstalledPackages();
}
