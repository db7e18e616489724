// The built plug-in, loaded by sorvane-probe with fixture gear packages installed in this
// executable's data root (which the probe inherits), registers and indexes them.

#include "ProbeRunner.h"
#include "storage/FactoryLibrary.h"
#include "storage/Folders.h"
#include "support/GearPackages.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
namespace probe = sorvane::test::probe;
using ProbeGearPackagesTest = probe::ProbeTest;
} // namespace

// The info run matters for its side effect: loading the plug-in leaves a module registry in the
// shared data root, which is read back once the probe has exited.
TEST_F(ProbeGearPackagesTest, InstalledPackagesAreIndexedByThePlugIn)
{
    namespace gear = sorvane::test::gear;
    // Cleared here as well as at the end, because a failed ASSERT returns before the last line is
    // reached.
    gear::clearInstalledPackages();
    gear::installSystem({ "booster.zolx", "koskar.zolx", "nerrow.zolx", "noid.zolx" });
    gear::installUser({ "amp.zolx" }, "Vendor");

    const auto run = probe::runProbe({ "info", probe::bundle.getFullPathName() });
    ASSERT_EQ(run.exitCode, 0) << run.text();

    const auto json = juce::JSON::parse(halvek::folders::moduleRegistryFile());
    juce::StringArray ids;
    // A missing or unparsable registry gives no array, so ids stays empty and each expected id
    // below is reported.
    if (auto* modules = json["modules"].getArray())
        for (const auto& m : *modules)
            ids.add(m["id"].toString());
    for (const auto* id : { "test.booster", "3fa0c7e915db2468", "b8e2146d07ac9f53", "test.amp", "builtin.cab.412x212" })
        EXPECT_TRUE(ids.contains(id)) << id;
    // The factory presets' gear is indexed whether installed or not, under the ids of its manifests.
    juce::StringArray manifestIds{ "3fa0c7e915db2468", "b8e2146d07ac9f53" };
    for (const auto& row : halvek::factory::moduleNumbers())
        manifestIds.add(row.moduleId);
    // An id of nothing but lower-case hex digits must be in manifestIds; "test.amp" is exempt
    // through its dot and other letters.
    for (const auto& id : ids)
        EXPECT_FALSE(id.containsOnly("0123456789abcdef") && !id.containsChar('.') && !manifestIds.contains(id))
            << "a made-up id was indexed: " << id;
    gear::clearInstalledPackages();
}

TEST_F(ProbeGearPackagesTest, PackageGearAndTheCabinetBlendPlayInAHost)
{
    namespace gear = sorvane::test::gear;
    gear::clearInstalledPackages();
    gear::installSystem({ "amp.zolx", "koskar.zolx", "nerrow.zolx" });

    const auto folder = sorvane::test::makeScratchFolder("probe-packages");
    constexpr int length = 96000;
    // Rate, amplitude and frequency must match the sineSample call below, which recomputes this
    // input for comparison.
    const auto in = probe::writeRawSine(folder, 48000.0, length, 0.3, 110.0);
    const auto out = folder.getChildFile("out.f32");

    // The settle time is 3000 ms with NDEBUG and 18000 ms without; giving it here keeps runProbe
    // from adding its shorter default.
    const auto run = probe::runProbe({ "render", probe::bundle.getFullPathName(), in.getFullPathName(),
                                       out.getFullPathName(), "--rate", "48000", "--block", "256", "--set",
                                       "slot0Module=Test Amp 0", "--set", "slot1Module=412x212", "--settle", probe::settleMs(3000),
                                       "--names", "slot0_k0", "--names", "slot1_k0" },
                                     180000);
    ASSERT_EQ(run.exitCode, 0) << run.text();

    // The host sees the gear's own names on the slots' knobs.
    EXPECT_TRUE(run.text().contains("name\tslot0_k0\tS0: Test Amp 0 ")) << run.text();
    EXPECT_TRUE(run.text().contains("name\tslot1_k0\tS1: 412x212 ")) << run.text();

    const auto samples = probe::readRaw(out);
    ASSERT_EQ(samples.size(), (size_t) length * 2);
    double energy = 0.0, difference = 0.0;
    // Only the second half counts, frames 48000 to 95999, leaving out the onset; index 2 * i picks
    // the left channel.
    for (int i = length / 2; i < length; ++i)
    {
        const float y = samples[2 * (size_t) i];
        // An infinite sample would otherwise satisfy both thresholds below.
        ASSERT_TRUE(std::isfinite(y));
        const float x = probe::sineSample(i, 48000.0, 0.3, 110.0);
        energy += (double) y * y;
        difference += (double) (y - x) * (y - x);
    }
    // Both checks are needed: silence would still differ from the input by a mean square of about
    // 0.045 (0.3 squared, halved), and a dry sine would pass the energy check.
    EXPECT_GT(energy / (length / 2), 1.0e-4) << "the chain played silence";
    EXPECT_GT(difference / (length / 2), 1.0e-5) << "the chain passed the input through dry";
    gear::clearInstalledPackages();
}
