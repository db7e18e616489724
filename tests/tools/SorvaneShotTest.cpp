// sorvane-shot draws panels without a screen, at the zoom it is given, and refuses what it does
// not know without writing anything.

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#ifdef SORVANE_SHOT_PATH
namespace
{
// The exit code stays -1 when the process cannot be started, a value no test expects, so a tool
// that failed to launch never passes for one that drew or refused.
struct ShotRun
{
    int exitCode = -1;
    juce::String output;
};

// Runs the tool once to its end and hands back its exit code with standard output and error merged
// into one string, which the tests search for messages and print when a check fails.
ShotRun runShot(const juce::StringArray& args)
{
    juce::StringArray cmd{SORVANE_SHOT_PATH};
    cmd.addArray(args);
    ShotRun run;
    juce::ChildProcess proc;
    if (!proc.start(cmd, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    // Reading comes before waiting: a child that fills the output pipe blocks until someone reads
    // it, so waiting first could use up the whole timeout.
    run.output = proc.readAllProcessOutput();
    proc.waitForProcessToFinish(120000);
    run.exitCode = (int) proc.getExitCode();
    return run;
}
} // namespace

TEST(SorvaneShot, DrawsPanelsAtTheirDesignSizeTimesTheZoom)
{
    const auto folder = sorvane::test::makeScratchFolder("shot");
    for (const auto* panel : {"kit", "window", "topbar", "metronome", "tuner", "eqcurve", "eqrack", "settings", "midi",
                              "skineditor", "about", "presetbar-presets"})
    {
        // Zoom 1 goes to index 0 and zoom 2 to index 1, so both sizes are at hand after the inner
        // loop.
        juce::Image pictures[2];
        for (int zoom : {1, 2})
        {
            const auto file = folder.getChildFile(juce::String(panel) + juce::String(zoom) + ".png");
            const auto run = runShot({file.getFullPathName(), "--panel", panel, "--zoom", juce::String(zoom)});
            ASSERT_EQ(run.exitCode, 0) << run.output;
            pictures[zoom - 1] = juce::ImageFileFormat::loadFrom(file);
            ASSERT_TRUE(pictures[zoom - 1].isValid()) << panel;
        }
        // The lower bound keeps the doubling below from being checked on a picture of next to no
        // size.
        EXPECT_GT(pictures[0].getWidth(), 100) << panel;
        EXPECT_EQ(pictures[1].getWidth(), 2 * pictures[0].getWidth()) << panel;
        EXPECT_EQ(pictures[1].getHeight(), 2 * pictures[0].getHeight()) << panel;
    }
}

// Each state of the window draws something over the plain view it starts from.
TEST(SorvaneShot, DrawsTheWindowInEachOfItsStates)
{
    const auto folder = sorvane::test::makeScratchFolder("shot-window");
    // Every render reuses one file name. A failed run only records an EXPECT here, because ASSERT
    // cannot be used in a lambda that returns a value; the callers assert that the picture is
    // valid.
    auto render = [&](const juce::StringArray& options)
    {
        const auto file = folder.getChildFile("window.png");
        // Without this, a run that writes nothing would hand back the previous picture.
        file.deleteFile();
        auto args = options;
        args.insert(0, file.getFullPathName());
        const auto run = runShot(args);
        EXPECT_EQ(run.exitCode, 0) << options.joinIntoString(" ") << ": " << run.output;
        return juce::ImageFileFormat::loadFrom(file);
    };
    // Looks at every third pixel in both directions and stops at the first difference. Any changed
    // block of 3 by 3 pixels holds a sampled one, while a thinner change can slip between them.
    auto differs = [](const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); y += 3)
            for (int x = 0; x < a.getWidth(); x += 3)
                if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                    return true;
        return false;
    };

    for (const auto* view : {"flow", "rack", "live"})
    {
        const auto plain = render({"--view", view});
        ASSERT_TRUE(plain.isValid()) << view;
        EXPECT_EQ(plain.getWidth(), 1066);
        const juce::StringArray states[] = {
            {"--select", "1"},   {"--selector", "1"},        {"--tuner", "110"},          {"--metronome"},
            {"--first-run"},     {"--notice", "resampling"}, {"--notice", "rebuffering"}, {"--notice", "rate"},
            {"--notice", "gear"}};
        for (const auto& state : states)
        {
            // The flow view goes through all nine states, rack and live only through the selector:
            // with the three plain pictures that makes 14 runs of the tool.
            if (juce::String(view) != "flow" && state[0] != "--selector")
                continue; // the other states look alike in every view
            juce::StringArray options{"--view", view};
            options.addArray(state);
            const auto picture = render(options);
            ASSERT_TRUE(picture.isValid()) << options.joinIntoString(" ");
            EXPECT_TRUE(differs(plain, picture)) << options.joinIntoString(" ");
        }
    }
}

// The slot detail pictures load their gear through the processor (the generated gear package, the
// user's NAM capture) and refuse to draw a slot whose gear did not load.
TEST(SorvaneShot, DrawsTheDetailAreaOnRealGearAndTheSelectorOnATab)
{
    const auto folder = sorvane::test::makeScratchFolder("shot-chain");
    // Gear that does not load ends in exit code 1, unlike the 2 for arguments the tool refuses.
    // Width and height count only for exit code 0, and zoom 2 turns 1066 x 200 into 2132 x 400.
    struct Case
    {
        juce::StringArray args;
        int exitCode, width, height;
    } cases[] = {
        {{"--panel", "detail", "--gear", "package"}, 0, 1066, 200},
        {{"--panel", "detail", "--gear", "nam", "--zoom", "2"}, 0, 2132, 400},
        {{"--panel", "detail", "--gear", "builtin.nothing"}, 1, 0, 0},
        {{"--panel", "selector", "--category", "ir"}, 0, 1066, 330},
    };
    for (auto& c : cases)
    {
        const auto file = folder.getChildFile("chain.png");
        // The cases share one file name, so an old picture must not stand in for a missing one.
        file.deleteFile();
        auto args = c.args;
        args.insert(0, file.getFullPathName());
        const auto run = runShot(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << args.joinIntoString(" ") << "\n" << run.output;
        if (c.exitCode != 0)
            continue;
        const auto picture = juce::ImageFileFormat::loadFrom(file);
        EXPECT_EQ(picture.getWidth(), c.width) << args.joinIntoString(" ");
        EXPECT_EQ(picture.getHeight(), c.height) << args.joinIntoString(" ");
    }
}

TEST(SorvaneShot, RefusesWhatItDoesNotKnow)
{
    const auto out = sorvane::test::makeScratchFolder("shot").getChildFile("x.png");
    // `expected` is a piece of text the refusal has to print.
    struct Case
    {
        juce::StringArray args;
        const char* expected;
    } cases[] = {
        {{out.getFullPathName(), "--panel", "nothing"}, "kit"}, // lists the panels it has
        {{out.getFullPathName(), "--zoom", "0"}, "--zoom"},
        {{out.getFullPathName(), "--zoom"}, "usage"},
        {{}, "usage"},
    };
    for (const auto& c : cases)
    {
        const auto run = runShot(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args.joinIntoString(" ");
        EXPECT_TRUE(run.output.contains(c.expected)) << run.output;
        // The path is never cleared between cases, so a file written by one of them also fails
        // those after it.
        EXPECT_FALSE(out.exists());
    }

    // Listing needs no output path and counts as success.
    const auto list = runShot({"--list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_TRUE(list.output.contains("window")) << list.output;
}
#endif
