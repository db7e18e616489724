// The built plug-in, loaded by sorvane-probe with fixture gear packages installed in this
// executable's data root (which the probe inherits), registers and indexes them.

#include "support/GearPackages.h"
#include "storage/Folders.h"
#include "support/TestSupport.h"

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

TEST(ProbeGearPackagesTest, PackageGearAndTheCabinetBlendPlayInAHost)
{
    if (!probeBuilt)
        GTEST_SKIP() << "the probe is not built (SORVANE_BUILD_TOOLS is off)";

    namespace gear = sorvane::test::gear;
    gear::clearInstalledPackages();
    gear::installSystem({ "amp.zolx", "koskar.zolx", "nerrow.zolx" });

    const auto folder = sorvane::test::makeScratchFolder("probe-packages");
    constexpr int length = 96000;
    juce::MemoryOutputStream data;
    for (int i = 0; i < length; ++i)
        data.writeFloat((float) (0.3 * std::sin(2.0 * juce::MathConstants<double>::pi * 110.0 * i / 48000.0)));
    const auto in = folder.getChildFile("sine.f32");
    ASSERT_TRUE(in.replaceWithData(data.getData(), data.getDataSize()));
    const auto out = folder.getChildFile("out.f32");

    juce::ChildProcess proc;
    juce::StringArray args { probeFile.getFullPathName(), "render", bundle.getFullPathName(), in.getFullPathName(),
                             out.getFullPathName() };
    args.addArray(juce::StringArray { "--rate", "48000", "--block", "256", "--set", "slot0Module=Test Amp 0", "--set",
                                      "slot1Module=412x212", "--settle", "3000", "--names", "slot0_k0", "--names",
                                      "slot1_k0" });
    ASSERT_TRUE(proc.start(args));
    const auto output = proc.readAllProcessOutput();
    ASSERT_TRUE(proc.waitForProcessToFinish(180000));
    ASSERT_EQ(proc.getExitCode(), 0u) << output;

    // The host sees the gear's own names on the slots' knobs.
    EXPECT_TRUE(output.contains("name\tslot0_k0\tS0: Test Amp 0 ")) << output;
    EXPECT_TRUE(output.contains("name\tslot1_k0\tS1: 412x212 ")) << output;

    juce::MemoryBlock rendered;
    ASSERT_TRUE(out.loadFileAsData(rendered));
    ASSERT_EQ(rendered.getSize(), (size_t) length * 2 * sizeof(float));
    const auto* samples = static_cast<const float*>(rendered.getData());
    double energy = 0.0, difference = 0.0;
    for (int i = length / 2; i < length; ++i)
    {
        const float y = samples[2 * (size_t) i];
        ASSERT_TRUE(std::isfinite(y));
        const float x = (float) (0.3 * std::sin(2.0 * juce::MathConstants<double>::pi * 110.0 * i / 48000.0));
        energy += (double) y * y;
        difference += (double) (y - x) * (y - x);
    }
    EXPECT_GT(energy / (length / 2), 1.0e-4) << "the chain played silence";
    EXPECT_GT(difference / (length / 2), 1.0e-5) << "the chain passed the input through dry";
    gear::clearInstalledPackages();
}
