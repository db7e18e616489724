// tools/install-plugin.sh, the README's install step: it installs a built bundle whole and refuses
// one without its plug-in binary, which building only the standalone program leaves behind.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace t = sorvane::test;

namespace
{
// The fixtures folder is tests/fixtures, so two parents up is the root of the source tree.
const juce::File script = juce::File(SORVANE_TEST_FIXTURES_DIR)
                              .getParentDirectory()
                              .getParentDirectory()
                              .getChildFile("tools/install-plugin.sh");

struct Run
{
    // Stays -1 when bash cannot be started, which matches neither the 0 nor the 1 the test
    // expects.
    int exitCode = -1;
    juce::String output;
};

// Runs the script on a bundle and a destination folder. The arguments go as an array, with no
// shell to split them, so paths with spaces stay whole. The output is read to its end before the
// wait, so a full pipe cannot hold the script up.
Run install(const juce::File& bundle, const juce::File& folder)
{
    juce::ChildProcess process;
    Run run;
    if (!process.start(
            juce::StringArray{"bash", script.getFullPathName(), bundle.getFullPathName(), folder.getFullPathName()}))
        return run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish(30000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

// A bundle laid out as the build makes it; `binary` is what its Sorvane.so holds (none: absent).
juce::File makeBundle(const juce::File& parent, const char* binary, bool onnxRuntime, const juce::String& marker)
{
    const auto bundle = parent.getChildFile("Sorvane.vst3");
    // The cases reuse one parent folder, so the previous bundle has to go first. Otherwise the
    // case without ONNX Runtime would still find the library that the case before it wrote.
    bundle.deleteRecursively();
    const auto binaries = bundle.getChildFile("Contents/x86_64-linux");
    EXPECT_TRUE(binaries.createDirectory().wasOk());
    const auto skin = bundle.getChildFile("Contents/Resources/FactorySkins/Sample Skin/skin.json");
    EXPECT_TRUE(skin.getParentDirectory().createDirectory().wasOk());
    // The marker is how the test later tells which bundle is installed: the skin file reads "old"
    // or "new".
    EXPECT_TRUE(skin.replaceWithText(marker));
    if (binary != nullptr)
        EXPECT_TRUE(binaries.getChildFile("Sorvane.so").replaceWithData(binary, std::strlen(binary)));
    // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
    // and the E of ELF is one. Together they form the four bytes an ELF file starts with.
    if (onnxRuntime)
        EXPECT_TRUE(binaries.getChildFile("libonnxruntime.so.1")
                        .replaceWithText("\x7f"
                                         "ELF runtime"));
    return bundle;
}
} // namespace

TEST(InstallPlugin, InstallsAWholeBundleAndRefusesOneWithoutItsBinary)
{
    ASSERT_TRUE(script.existsAsFile()) << script.getFullPathName();
    const auto root = t::makeScratchFolder("install-plugin");
    const auto vst3 = root.getChildFile("vst3");
    const auto installed = vst3.getChildFile("Sorvane.vst3");

    // An older plug-in is installed, with a file the new one no longer has.
    const auto first = install(makeBundle(root.getChildFile("old"),
                                          "\x7f"
                                          "ELF old",
                                          true, "old"),
                               vst3);
    // Fatal on failure, because the refused cases below are judged by this installation staying in
    // place.
    ASSERT_EQ(first.exitCode, 0) << first.output;
    ASSERT_TRUE(installed.getChildFile("Contents/Resources/FactorySkins/Sample Skin/skin.json").existsAsFile());
    // Written into the installed copy and part of no bundle, so it can vanish only if the install
    // replaces the folder instead of copying over it.
    ASSERT_TRUE(installed.getChildFile("Contents/x86_64-linux/stale.txt").replaceWithText("left over"));

    struct Case
    {
        const char* what;
        const char* binary;
        bool onnxRuntime;
        bool installs;
    };
    // The order matters: the refused cases come first, while the old plug-in is installed, and the
    // one that installs comes last. After it the skin reads "new", and a refused case would fail
    // its check for "old".
    const Case cases[] = {
        {"the standalone's build: a bundle folder without the plug-in", nullptr, true, false},
        {"an empty binary", "", true, false},
        {"a binary that is not a shared object", "not a plug-in", true, false},
        {"no ONNX Runtime beside the binary",
         "\x7f"
         "ELF new",
         false, false},
        {"a built plug-in",
         "\x7f"
         "ELF new",
         true, true},
    };
    for (const auto& c : cases)
    {
        // Adds the case's description to any failure below, since all cases run through the same
        // checks.
        SCOPED_TRACE(c.what);
        const auto run = install(makeBundle(root.getChildFile("new"), c.binary, c.onnxRuntime, "new"), vst3);
        const auto skin =
            installed.getChildFile("Contents/Resources/FactorySkins/Sample Skin/skin.json").loadFileAsString();
        if (!c.installs)
        {
            EXPECT_EQ(run.exitCode, 1) << run.output;
            // A refusal also has to name the command that builds the plug-in, so the exit code
            // alone is not enough.
            EXPECT_TRUE(run.output.contains("bash tools/build.sh Sorvane_VST3")) << run.output;
            EXPECT_EQ(skin, "old") << "the installed plug-in stays as it was";
            continue;
        }
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(skin, "new");
        EXPECT_EQ(installed.getChildFile("Contents/x86_64-linux/Sorvane.so").loadFileAsString(), "\x7f"
                                                                                                 "ELF new");
        EXPECT_FALSE(installed.getChildFile("Contents/x86_64-linux/stale.txt").exists()) << "replaced whole";
        // Just Sorvane.vst3 may be visible in the folder, so a renamed backup of the old bundle
        // would fail here.
        EXPECT_EQ(vst3.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
                  1);
        // The count above ignores hidden entries, so names that begin with a dot are counted
        // separately.
        EXPECT_EQ(vst3.getNumberOfChildFiles(juce::File::findFilesAndDirectories, ".*"), 0) << "no staging left";
    }
}
