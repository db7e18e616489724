/*
 * Exercises the loading of a gear package: a folder holding manifest.json and ONNX model files.
 * Most checks go through loadError, which runs a whole load and hands back its message, so a table
 * of folders and expected texts covers the failures, while readManifest, readModelFile and
 * isPlainFileName are also called on their own. Packages come from the shared gear fixtures, and a
 * test that has to damage one copies it into a scratch folder first. The texts are compared
 * exactly or by their start, so rewording a message in the loader means changing it here too.
 */
#include "gearpack/ZolxPackage.h"
#include "support/GearPackages.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

using halvek::ZolxFile;
using halvek::ZolxPackage;
namespace gear = sorvane::test::gear;

namespace
{
// Loads the folder and returns the error text, which is empty on success. It also checks that a
// package comes out exactly when the load succeeds, so callers get that rule tested for free.
juce::String loadError(const juce::File& folder)
{
    std::unique_ptr<ZolxPackage> out;
    const auto result = ZolxPackage::load(folder, out);
    EXPECT_EQ(out == nullptr, result.failed());
    return result.getErrorMessage();
}
} // namespace

TEST(ZolxPackageTest, ManifestChecksNameTheFolder)
{
    auto root = sorvane::test::makeScratchFolder("manifest-checks");
    auto plainFile = root.getChildFile("file.zolx");
    plainFile.replaceWithText("x");
    auto missing = root.getChildFile("missing.zolx");
    auto noManifest = root.getChildFile("none.zolx");
    noManifest.createDirectory();
    auto empty = root.getChildFile("empty.zolx");
    // Creating the file makes its parent folder as well, which is why this case has no
    // createDirectory of its own. The result is a manifest of zero bytes.
    empty.getChildFile("manifest.json").create();
    auto blank = root.getChildFile("blank.zolx");
    blank.getChildFile("manifest.json").create();
    // Spaces and a newline give the file a size above zero, so it passes the empty check and fails
    // later, as JSON.
    blank.getChildFile("manifest.json").replaceWithText("   \n ");

    struct Case
    {
        juce::File folder;
        juce::String expected;
    };
    const Case cases[] = {
        { plainFile, "Not a directory: " + plainFile.getFullPathName() },
        { missing, "Not a directory: " + missing.getFullPathName() },
        { noManifest, "Missing manifest.json in: " + noManifest.getFullPathName() },
        { empty, "Empty manifest.json in: " + empty.getFullPathName() },
        { blank, "Invalid manifest JSON" },
    };
    for (const auto& c : cases)
    {
        ZolxFile manifest;
        // The same text is expected from reading the manifest alone and from a full load, so load
        // must pass the manifest's error on unchanged.
        EXPECT_EQ(ZolxPackage::readManifest(c.folder, manifest).getErrorMessage(), c.expected);
        EXPECT_EQ(loadError(c.folder), c.expected);
    }
}

TEST(ZolxPackageTest, BrokenPackagesReportExactTexts)
{
    // Full path of a file inside a fixture, since the model file messages end with it.
    const auto p = [](const char* folder, const char* file) {
        return gear::package(folder).getChildFile(file).getFullPathName();
    };
    struct Case
    {
        const char* folder;
        juce::String expected;
    };
    // Model file faults name the full path, while faults in the manifest's content name the field
    // or the rejected value behind a common prefix.
    const Case cases[] = {
        { "emptyfile.zolx", "ONNX file is empty: " + p("emptyfile.zolx", "effect_lite.onnx") },
        { "nopro.zolx", "ONNX file not found: " + p("nopro.zolx", "effect_pro.onnx") },
        { "big.zolx", "ONNX file too large (>50MB): " + p("big.zolx", "effect_pro.onnx") },
        { "noid.zolx", "Invalid ZOLX directory: Missing module ID" },
        { "capamp.zolx", "Invalid ZOLX directory: Invalid module type: Amp" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(loadError(gear::package(c.folder)), c.expected) << c.folder;
}

TEST(ZolxPackageTest, ModelNamesNeverLeaveThePackageFolder)
{
    // Each of these names reaches a real, loadable model file if it were resolved as a path.
    for (const auto* folder : { "dotdot.zolx", "abs.zolx", "sub.zolx" })
    {
        const auto dir = gear::package(folder);
        ZolxFile manifest;
        ASSERT_TRUE(ZolxPackage::readManifest(dir, manifest).wasOk());
        // Without this check a broken fixture would also give "not found" and the test would pass
        // for the wrong reason. With a real file behind the name, the error can come only from the
        // name being refused.
        ASSERT_TRUE(dir.getChildFile(manifest.effect_lite).existsAsFile()) << "fixture must point at a real file";

        const auto error = loadError(dir);
        EXPECT_TRUE(error.startsWith("ONNX file not found: ")) << folder << ": " << error;
        EXPECT_TRUE(error.endsWith(manifest.effect_lite)) << error;
    }
    EXPECT_TRUE(ZolxPackage::isPlainFileName("model v2.onnx"));
    // The backslash is refused too, although POSIX systems allow it within a file name.
    for (const auto* name : { "", ".", "..", "../x.onnx", "/abs.onnx", "sub/x.onnx", "a\\b.onnx" })
        EXPECT_FALSE(ZolxPackage::isPlainFileName(name)) << name;
}

TEST(ZolxPackageTest, ModelFileSizeLimitIsInclusive)
{
    const auto sizes = gear::fixtureRoot().getChildFile("sizes");
    juce::MemoryBlock block;
    EXPECT_TRUE(ZolxPackage::readModelFile(sizes.getChildFile("exact.onnx"), block).wasOk());
    // 52428800 is 50 * 1024 * 1024, so the "50MB" of the message counts in units of 1024. A file
    // of exactly this size still loads.
    EXPECT_EQ(block.getSize(), (size_t) 52428800);

    juce::MemoryBlock over;
    const auto file = sizes.getChildFile("over.onnx");
    EXPECT_EQ(ZolxPackage::readModelFile(file, over).getErrorMessage(),
              "ONNX file too large (>50MB): " + file.getFullPathName());
}

TEST(ZolxPackageTest, LoadsMainAndFurtherRateModels)
{
    std::unique_ptr<ZolxPackage> pkg;
    ASSERT_TRUE(ZolxPackage::load(gear::package("multirate.zolx"), pkg).wasOk());
    EXPECT_EQ(pkg->manifest.sample_rate, 48000);
    EXPECT_GT(pkg->effectLite.getSize(), 0u);
    EXPECT_GT(pkg->effectPro.getSize(), 0u);
    // The map holds the further rates alone: the main models, at the manifest's 48000, stay in
    // effectLite and effectPro and get no entry of their own.
    ASSERT_EQ(pkg->blobsByRate.size(), 1u);
    const auto& r96 = pkg->blobsByRate.at(96000);
    EXPECT_GT(r96.effectLite.getSize(), 0u);
    // A further rate may come without a PRO model; its block stays empty and the load still
    // succeeds.
    EXPECT_EQ(r96.effectPro.getSize(), 0u);
    EXPECT_EQ(pkg->blobsByRate.count(48000), 0u);

    // Parameter models as a pair: with only the LITE file, the package loads without them.
    std::unique_ptr<ZolxPackage> one;
    ASSERT_TRUE(ZolxPackage::load(gear::package("oneparam.zolx"), one).wasOk());
    EXPECT_FALSE(one->manifest.has_param_model);
    EXPECT_EQ(one->paramLite.getSize(), 0u);
    EXPECT_EQ(one->paramPro.getSize(), 0u);

    std::unique_ptr<ZolxPackage> amp;
    ASSERT_TRUE(ZolxPackage::load(gear::package("amp.zolx"), amp).wasOk());
    EXPECT_TRUE(amp->manifest.has_param_model);
    EXPECT_GT(amp->paramPro.getSize(), 0u);
    EXPECT_GT(amp->blobsByRate.at(96000).paramPro.getSize(), 0u);
}

// With param_lite alone the fixture loads without parameter models, as tested above. Adding an
// empty PRO file completes the pair, so both files now count and the empty one fails the load
// instead of being passed over.
TEST(ZolxPackageTest, ParameterPairWithAnEmptyProFileFails)
{
    auto dir = sorvane::test::makeScratchFolder("pair").getChildFile("pair.zolx");
    ASSERT_TRUE(gear::package("oneparam.zolx").copyDirectoryTo(dir));
    dir.getChildFile("param_pro.onnx").create();
    EXPECT_EQ(loadError(dir), "ONNX file is empty: " + dir.getChildFile("param_pro.onnx").getFullPathName());
}

// Both faults are present: an empty format_version and no model files. The model error must win,
// so the files are looked for before the manifest's content is judged. The manifest names no model
// either, which shows that effect_lite.onnx is the name used by default.
TEST(ZolxPackageTest, MissingModelIsReportedBeforeABadManifest)
{
    auto dir = sorvane::test::makeScratchFolder("both-bad").getChildFile("b.zolx");
    dir.createDirectory();
    dir.getChildFile("manifest.json").replaceWithText(R"({"format_version": "", "module": {"id": "x"}})");
    EXPECT_EQ(loadError(dir), "ONNX file not found: " + dir.getChildFile("effect_lite.onnx").getFullPathName());
}

// A link inside a package is followed only while it stays in the package: one that leads out would
// hand any file the user can read to the model reader.
TEST(ZolxPackageTest, LinksLeadingOutOfThePackageAreRefused)
{
    const auto root = sorvane::test::makeScratchFolder("package-links");
    const auto outside = root.getChildFile("outside");
    // The outside folder is a complete copy of a good package, so each link leading there points
    // at a usable file and a refusal can come only from where the file lies.
    ASSERT_TRUE(gear::package("booster.zolx").copyDirectoryTo(outside));

    struct Case
    {
        const char* what;
        const char* linkName;      // a file of the package made a link
        juce::String linkTarget;   // relative to the package, or absolute
        bool linkThePackage;       // the package folder itself reached through a link
        juce::String expectedStart;
    } cases[] = {
        { "model linked to a file outside", "effect_lite.onnx", outside.getChildFile("effect_lite.onnx").getFullPathName(),
          false, "ONNX file links outside its package: " },
        { "model linked through ..", "effect_pro.onnx", "../outside/effect_pro.onnx", false,
          "ONNX file links outside its package: " },
        { "manifest linked outside", "manifest.json", outside.getChildFile("manifest.json").getFullPathName(), false,
          "manifest.json links outside its package: " },
        { "model linked to a file inside", "effect_lite.onnx", "effect_pro.onnx", false, "" },
        { "the package reached through a link", nullptr, {}, true, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto dir = root.getChildFile("pkg.zolx");
        // Each case replaces a file of the package, so the next one starts from a new copy. The
        // recursive delete does not follow links by default, which keeps the outside folder whole
        // for later cases.
        dir.deleteRecursively();
        root.getChildFile("link.zolx").deleteFile();
        ASSERT_TRUE(gear::package("booster.zolx").copyDirectoryTo(dir));
        if (c.linkName != nullptr)
        {
            const auto link = dir.getChildFile(c.linkName);
            // The file has to go first, because symlink fails when its path already exists.
            ASSERT_TRUE(link.deleteFile());
            // The target text is stored as given, so a relative one is resolved from the folder of
            // the link: ../outside leads from pkg.zolx to its sibling.
            ASSERT_EQ(::symlink(c.linkTarget.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
        }
        auto folder = dir;
        if (c.linkThePackage)
        {
            folder = root.getChildFile("link.zolx");
            // The file object is the target and the argument is the link to be made, so link.zolx
            // now points at pkg.zolx.
            ASSERT_TRUE(dir.createSymbolicLink(folder, true));
        }
        const auto error = loadError(folder);
        // An empty start would match whatever error came back, so success needs an exact
        // comparison.
        if (c.expectedStart.isEmpty())
            EXPECT_EQ(error, "");
        else
            EXPECT_TRUE(error.startsWith(c.expectedStart)) << error;
    }
}
