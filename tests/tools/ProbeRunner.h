#pragma once

// Runs the built sorvane-probe on the built Sorvane.vst3, the way a host loads the plug-in. The
// probe inherits the test executable's HOME and SORVANE_DATA_ROOT (fresh temporary folders).

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace sorvane::test::probe
{
#if defined(SORVANE_PROBE_PATH) && defined(SORVANE_VST3_BINARY)
inline constexpr bool built = true;
inline const juce::File probeFile{SORVANE_PROBE_PATH};
// The binary lies in Sorvane.vst3/Contents/x86_64-linux/.
inline const juce::File bundle =
    juce::File(SORVANE_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
#else
inline constexpr bool built = false;
inline const juce::File probeFile;
inline const juce::File bundle;
#endif

struct ProbeRun
{
    int exitCode = -1;
    juce::StringArray lines;

    // The value after "key: " on the first line that starts with it.
    juce::String value(const juce::String& key) const
    {
        for (const auto& l : lines)
            if (l.startsWith(key + ": "))
                return l.fromFirstOccurrenceOf(": ", false, false);
        return {};
    }

    juce::StringArray linesStartingWith(const juce::String& prefix) const
    {
        juce::StringArray out;
        for (const auto& l : lines)
            if (l.startsWith(prefix))
                out.add(l);
        return out;
    }

    juce::String text() const { return lines.joinIntoString("\n"); }
};

// A debug probe and plug-in print each failed jassert; every one fails the test that ran the probe,
// but one. Without an editor, JUCE's Linux VST3 wrapper runs the plug-in's message thread itself, so
// a change of parameter names or latency reaches restartComponent from that thread; JUCE's host
// asserts on it and then copes by restarting on its own message thread. No plug-in can do otherwise.
inline void expectNoAssertions(const juce::StringArray& lines)
{
    for (const auto& l : lines)
        if (l.contains("JUCE Assertion failure") && !l.endsWith("juce_VST3PluginFormat.cpp:3635"))
            ADD_FAILURE() << l;
}

// A sanitized probe or plug-in prints each report of a race or a bad access; every one fails the test
// that ran the probe, also in a run that is meant to end with an error (whose exit code alone would
// not show it).
inline void expectNoSanitizerReports(const juce::StringArray& lines)
{
    for (const auto& l : lines)
        if (l.contains("WARNING: ThreadSanitizer") || l.contains("ERROR: AddressSanitizer") ||
            l.contains("runtime error:"))
            ADD_FAILURE() << l;
}

// A debug or sanitized plug-in runs many times slower than an optimised one; the times a render
// lets it settle grow with it. A render that began before the plug-in had loaded its first preset
// would play the start-up's silence, which on a busy machine outlasts the moment the probe gives it
// after loading: renders first let it settle, unless they settle themselves.
#ifdef NDEBUG
inline constexpr int slowBuildFactor = 1;
#else
inline constexpr int slowBuildFactor = 6;
#endif
inline constexpr int startUpSettleMs = 1000 * slowBuildFactor;

// The --settle value for a time that suffices an optimised build.
inline juce::String settleMs(int optimisedMs)
{
    return juce::String(optimisedMs * slowBuildFactor);
}

inline ProbeRun runProbe(const juce::StringArray& args, int timeoutMs = 120000)
{
    juce::StringArray cmd;
    cmd.add(probeFile.getFullPathName());
    cmd.addArray(args);
    if (args[0] == "render" && !args.contains("--settle"))
        cmd.addArray({"--settle", juce::String(startUpSettleMs)});
    ProbeRun result;
    juce::ChildProcess proc;
    if (!proc.start(cmd, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;
    result.lines.addLines(proc.readAllProcessOutput());
    if (proc.waitForProcessToFinish(timeoutMs))
        result.exitCode = (int) proc.getExitCode();
    expectNoAssertions(result.lines);
    expectNoSanitizerReports(result.lines);
    return result;
}

// A sine as raw little-endian float32, the probe's raw input format.
inline float sineSample(int i, double rate, double amplitude, double frequency)
{
    return (float) (amplitude * std::sin(2.0 * juce::MathConstants<double>::pi * frequency * i / rate));
}

inline juce::File writeRawSine(const juce::File& folder, double rate, int length, double amplitude = 0.5,
                               double frequency = 440.0)
{
    juce::MemoryOutputStream data;
    for (int i = 0; i < length; ++i)
        data.writeFloat(sineSample(i, rate, amplitude, frequency));
    auto file = folder.getChildFile("sine.f32");
    file.replaceWithData(data.getData(), data.getDataSize());
    return file;
}

inline std::vector<float> readRaw(const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    std::vector<float> samples(data.getSize() / sizeof(float));
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const auto bits =
            juce::ByteOrder::littleEndianInt(static_cast<const char*>(data.getData()) + i * sizeof(float));
        std::memcpy(&samples[i], &bits, sizeof(float));
    }
    return samples;
}

// Skips when the tools are not built; otherwise both the probe and the bundle must be there.
class ProbeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!built)
            GTEST_SKIP() << "the probe is not built (SORVANE_BUILD_TOOLS is off)";
        ASSERT_TRUE(probeFile.existsAsFile()) << probeFile.getFullPathName();
        ASSERT_TRUE(bundle.isDirectory()) << bundle.getFullPathName();
    }
};
} // namespace sorvane::test::probe
