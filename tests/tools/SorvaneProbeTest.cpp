// Drives the built sorvane-probe on the built Sorvane.vst3, the way a host loads the plug-in.
// The probe inherits this executable's HOME and SORVANE_DATA_ROOT (fresh temporary folders).

#include "ProbeRunner.h"
#include "support/TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <map>

namespace
{
using sorvane::test::probe::bundle;
using sorvane::test::probe::readRaw;
using sorvane::test::probe::runProbe;
using sorvane::test::probe::writeRawSine;

// RMS of channel 0 over the last quarter of an interleaved stereo render. Blocks that land in the
// wrong place in the output leave its end silent; the (empty) chain passes the 0.5 sine through,
// and gear added later will not silence it either.
double lastQuarterRms(const std::vector<float>& interleavedStereo)
{
    const size_t frames = interleavedStereo.size() / 2;
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = frames - frames / 4; i < frames; ++i, ++count)
        sum += (double) interleavedStereo[2 * i] * interleavedStereo[2 * i];
    return count == 0 ? 0.0 : std::sqrt(sum / (double) count);
}

// The renders below look at the engine's audio, not at its start-up: the plug-in first finishes
// starting (its first preset among it), as it does in a host before playback. On a loaded machine
// that takes well over the probe's own short wait, and blocks rendered meanwhile are silent.
const juce::StringArray settled { "--settle", "1000" };

using SorvaneProbeTest = sorvane::test::probe::ProbeTest;
} // namespace

TEST_F(SorvaneProbeTest, InfoListsThePlugInsOwnParametersWithTheirNamesDefaultsAndTexts)
{
    const auto run = runProbe({"info", bundle.getFullPathName()});
    ASSERT_EQ(run.exitCode, 0) << run.text();

    EXPECT_EQ(run.value("name"), "Sorvane");
    EXPECT_EQ(run.value("version"), SORVANE_PROJECT_VERSION);
    EXPECT_EQ(run.value("input bus 0"), "Input, Mono, 1 channels, enabled");
    EXPECT_EQ(run.value("output bus 0"), "Output, Stereo, 2 channels, enabled");
    EXPECT_EQ(run.value("latency"), "0");
    EXPECT_EQ(run.value("parameters"), "454");
    // JUCE's VST3 wrapper adds its bypass switch and 16 x 130 emulated MIDI controllers.
    EXPECT_EQ(run.value("wrapper parameters"), "2081");

    // index, id, vst3 id, name, default, text
    std::vector<juce::StringArray> rows;
    for (const auto& l : run.linesStartingWith("parameter\t"))
        rows.push_back(juce::StringArray::fromTokens(l.fromFirstOccurrenceOf("\t", false, false), "\t", {}));
    ASSERT_EQ(rows.size(), 454u) << run.text();

    struct Expected
    {
        int index;
        const char* id;
        const char* name;
        double defaultValue;
        const char* text;
    };
    const Expected expected[] = {
        {0, "inputGain", "Input Gain", 100.0 / 130.0, "0.0"},
        {1, "outputGain", "Output Gain", 100.0 / 130.0, "0.0"},
        {2, "qualityMode", "Quality Mode", 0.0, "LITE"},
        {3, "loadMode", "Load Mode", 1.0 / 3.0, "Song"},
        {4, "activeSlotCount", "Active Slots", 5.0 / 7.0, "6"},
        {5, "manualBpm", "Manual BPM", 100.0 / 280.0, "120.0"},
        {6, "slot0Module", "S0: Module", 0.0, "None"},
        {7, "slot0Enable", "S0: Enable", 1.0, "On"},
        {8, "slot0InGain", "S0: In Gain", 0.5, "0.50"},
        {15, "slot0_b0", "S0: ---", 0.0, "0.00"}, // an empty slot names its controls "---"
        {158, "slot0_eq_b0_freq", "S0: EQ B1 Freq", std::pow(60.0 / 19980.0, 0.22990455), "80"},
        {161, "slot0_eq_b0_type", "S0: EQ B1 Type", 0.0, "Low Cut"},
        {167, "slot0_eq_b1_type", "S0: EQ B2 Type", 0.5, "Bell"},
        {453, "slot7_eq_output", "S7: EQ Output", 0.5, "0.0"},
    };
    for (const auto& e : expected)
    {
        SCOPED_TRACE(e.id);
        const auto& row = rows[(size_t) e.index];
        ASSERT_EQ(row.size(), 6);
        EXPECT_EQ(row[0], juce::String(e.index));
        EXPECT_EQ(row[1], juce::String(e.id));
        EXPECT_EQ(row[3], juce::String(e.name));
        EXPECT_NEAR(row[4].getDoubleValue(), e.defaultValue, 1e-6);
        EXPECT_EQ(row[5], juce::String(e.text));
    }

    // Every listed parameter is one of the plug-in's own, named by its string id (none of the
    // wrapper's bypass or emulated MIDI controllers, none left as a bare VST3 number).
    std::map<juce::String, int> seen;
    for (const auto& row : rows)
    {
        EXPECT_FALSE(row[3].startsWith("MIDI CC")) << row[3];
        EXPECT_FALSE(row[1].containsOnly("0123456789")) << row[1];
        ++seen[row[1]];
    }
    EXPECT_EQ(seen.size(), 454u);
}

TEST_F(SorvaneProbeTest, StateChunkRoundTripsByteIdenticallyIntoASecondInstance)
{
    const auto run = runProbe({"state", bundle.getFullPathName()});
    ASSERT_EQ(run.exitCode, 0) << run.text();

    // The chunk must carry values a fresh instance does not have, or the round trip proves nothing.
    const auto sets = run.linesStartingWith("set: ");
    ASSERT_GE(sets.size(), 3) << run.text();
    EXPECT_TRUE(sets[0].startsWith("set: inputGain = ")) << sets[0];
    EXPECT_TRUE(run.linesStartingWith("parameter differs").isEmpty()) << run.text();

    const auto state = run.value("state");
    EXPECT_TRUE(state.startsWith("identical (")) << run.text();
    EXPECT_GT(state.fromFirstOccurrenceOf("(", false, false).getIntValue(), 0);
}

TEST_F(SorvaneProbeTest, RendersASineAt48kWithoutNonFiniteOutput)
{
    const auto folder = sorvane::test::makeScratchFolder("probe-render");
    constexpr int length = 48000;
    const auto in = writeRawSine(folder, 48000.0, length);
    const auto out = folder.getChildFile("out.f32");

    juce::StringArray args { "render", bundle.getFullPathName(), in.getFullPathName(), out.getFullPathName(),
                             "--rate", "48000", "--block", "512" };
    args.addArray(settled);
    const auto run = runProbe(args);
    ASSERT_EQ(run.exitCode, 0) << run.text();
    EXPECT_EQ(run.value("latency"), "0");
    EXPECT_EQ(run.value("non-finite"), "0");
    EXPECT_EQ(run.value("blocks"), juce::String((length + 511) / 512));
    EXPECT_EQ(run.value("output"), juce::String(length) + " samples, 2 channels");

    const auto samples = readRaw(out);
    ASSERT_EQ(samples.size(), (size_t) length * 2);
    for (auto s : samples)
        ASSERT_TRUE(std::isfinite(s));
    EXPECT_GT(lastQuarterRms(samples), 0.1);
}

TEST_F(SorvaneProbeTest, WavInWavOutAndParameterSettingsByText)
{
    const auto folder = sorvane::test::makeScratchFolder("probe-wav");
    const auto in = folder.getChildFile("in.wav");
    {
        juce::AudioBuffer<float> sine(1, 4410);
        for (int i = 0; i < sine.getNumSamples(); ++i)
            sine.setSample(0, i, (float) (0.25 * std::sin(0.05 * i)));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(in.createOutputStream().release(), 44100.0, 1, 24, {}, 0));
        ASSERT_NE(writer, nullptr);
        writer->writeFromAudioSampleBuffer(sine, 0, sine.getNumSamples());
    }
    const auto out = folder.getChildFile("out.wav");

    const auto run =
        runProbe({"render", bundle.getFullPathName(), in.getFullPathName(), out.getFullPathName(), "--rate", "44100",
                  "--block", "128", "--set", "inputGain=-6", "--set", "qualityMode=PRO"});
    ASSERT_EQ(run.exitCode, 0) << run.text();
    EXPECT_EQ(run.linesStartingWith("set: "), juce::StringArray({"set: inputGain = -6.0", "set: qualityMode = PRO"}));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(out.createInputStream().release(), true));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_EQ(reader->lengthInSamples, 4410);
    EXPECT_EQ(reader->sampleRate, 44100.0);
    EXPECT_EQ(reader->bitsPerSample, 32u);
}

TEST_F(SorvaneProbeTest, OddRatesAndVaryingBlocksRenderWithoutCrashOrNonFiniteOutput)
{
    const auto folder = sorvane::test::makeScratchFolder("probe-odd");

    struct Case
    {
        const char* rate;
        const char* block;
        bool vary;
        bool supported; // the engine runs at 44.1/48/88.2/96 kHz and plays silence at any other rate
    };
    const Case cases[] = {
        {"22050", "64", false, false},    {"1234.5678", "100", false, false}, {"44100", "256", true, true},
        {"1234.5678", "33", true, false}, {"192000", "1", false, false},      {"96000", "4096", true, true},
        {"1234567.8", "256", false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.rate) + " / " + c.block + (c.vary ? " varying" : ""));
        const auto rate = juce::String(c.rate).getDoubleValue();
        const int length = juce::jmax(1000, (int) rate / 4);
        const auto in = writeRawSine(folder, rate, length);
        const auto out = folder.getChildFile("out.f32");

        juce::StringArray args{"render",
                               bundle.getFullPathName(),
                               in.getFullPathName(),
                               out.getFullPathName(),
                               "--rate",
                               c.rate,
                               "--block",
                               c.block,
                               "--zero-blocks"};
        if (c.vary)
            args.add("--vary-blocks");
        const auto run = runProbe(args);
        ASSERT_EQ(run.exitCode, 0) << run.text();
        EXPECT_EQ(run.value("non-finite"), "0");
        EXPECT_EQ(readRaw(out).size(), (size_t) length * 2);
        if (c.supported)
            EXPECT_GT(lastQuarterRms(readRaw(out)), 0.1);
        else
            EXPECT_EQ(lastQuarterRms(readRaw(out)), 0.0);

        const int block = juce::String(c.block).getIntValue();
        const int fixedBlocks = (length + block - 1) / block;
        if (c.vary)
        {
            EXPECT_GT(run.value("blocks").getIntValue(), fixedBlocks);

            // Varied sizes come from a fixed seed: a second run splits the input the same way.
            const auto first = readRaw(out);
            const auto again = runProbe(args);
            EXPECT_EQ(again.value("blocks"), run.value("blocks"));
            EXPECT_EQ(readRaw(out), first);
        }
        else
        {
            EXPECT_EQ(run.value("blocks").getIntValue(), fixedBlocks);
        }
    }
}

TEST_F(SorvaneProbeTest, MeasuredDelayOfASineEqualsTheReportedLatency)
{
    const auto folder = sorvane::test::makeScratchFolder("probe-delay");
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0 })
    {
        // Half a second of silence lets the start-up mute pass before a 110 Hz sine begins; a length
        // that every fixed block divides keeps the last block from changing the rebuffering.
        const int lcm = 15360;
        const int length = lcm * (int) std::ceil(1.5 * rate / lcm);
        const int silence = (int) (0.5 * rate);
        juce::MemoryOutputStream data;
        for (int i = 0; i < length; ++i)
            data.writeFloat(i < silence ? 0.0f
                                        : (float) (0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * 110.0
                                                                  * (i - silence) / rate)));
        const auto in = folder.getChildFile("delay-in.f32");
        in.replaceWithData(data.getData(), data.getDataSize());

        for (const char* block : { "64", "480", "512", "vary" })
        {
            SCOPED_TRACE(juce::String(rate) + " / " + block);
            juce::StringArray args { "render", bundle.getFullPathName(), in.getFullPathName(),
                                     folder.getChildFile("delay-out.f32").getFullPathName(), "--rate",
                                     juce::String(rate), "--block",
                                     juce::String(block) == "vary" ? "512" : block };
            args.addArray(settled);
            if (juce::String(block) == "vary")
                args.add("--vary-blocks");
            const auto run = runProbe(args);
            ASSERT_EQ(run.exitCode, 0) << run.text();
            ASSERT_TRUE(run.value("measured delay").isNotEmpty()) << run.text();
            EXPECT_NEAR(run.value("measured delay").getDoubleValue(), run.value("final latency").getDoubleValue(),
                        1.0)
                << run.text();
        }
    }
}

TEST_F(SorvaneProbeTest, RefusesBadArgumentsAndMissingInputs)
{
    const auto folder = sorvane::test::makeScratchFolder("probe-bad");
    const auto in = writeRawSine(folder, 48000.0, 100);
    const auto odd = folder.getChildFile("odd.f32");
    odd.replaceWithText("abcde");
    const auto out = folder.getChildFile("out.f32").getFullPathName();
    const auto b = bundle.getFullPathName();

    struct Case
    {
        juce::StringArray args;
        int exitCode;
    };
    const Case cases[] = {
        {{}, 2},
        {{"frobnicate", b}, 2},
        {{"info"}, 2},
        {{"render", b, in.getFullPathName(), out, "--block", "64"}, 2},
        {{"render", b, in.getFullPathName(), out, "--rate", "0", "--block", "64"}, 2},
        {{"render", b, in.getFullPathName(), out, "--rate", "48000", "--block", "-4"}, 2},
        {{"render", b, in.getFullPathName(), out, "--rate", "48000", "--block", "64", "--set", "inputGain"}, 2},
        {{"info", folder.getChildFile("none.vst3").getFullPathName()}, 1},
        {{"render", b, folder.getChildFile("none.f32").getFullPathName(), out, "--rate", "48000", "--block", "64"}, 1},
        {{"render", b, odd.getFullPathName(), out, "--rate", "48000", "--block", "64"}, 1},
        {{"render", b, in.getFullPathName(), out, "--rate", "48000", "--block", "64", "--set", "noSuchId=1"}, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.joinIntoString(" "));
        EXPECT_EQ(runProbe(c.args).exitCode, c.exitCode);
    }
}

TEST_F(SorvaneProbeTest, GearChosenByTheHostPlaysAndRenamesTheSlotsParameters)
{
    const auto folder = sorvane::test::makeScratchFolder("probe-gear");
    constexpr double rate = 48000.0;
    constexpr int length = 96000;
    constexpr int impulseAt = 24000;
    // A faint floor keeps the input from counting as silence (which clears the chain's tails).
    juce::MemoryOutputStream data;
    for (int i = 0; i < length; ++i)
        data.writeFloat(i == impulseAt ? 0.9f : 1.0e-5f);
    const auto in = folder.getChildFile("impulse.f32");
    ASSERT_TRUE(in.replaceWithData(data.getData(), data.getDataSize()));
    const auto out = folder.getChildFile("out.f32");

    const auto run = runProbe({"render", bundle.getFullPathName(), in.getFullPathName(), out.getFullPathName(),
                               "--rate", "48000", "--block", "256", "--set", "slot0Module=Simple Delay", "--settle",
                               sorvane::test::probe::settleMs(3000), "--names", "slot0"});
    ASSERT_EQ(run.exitCode, 0) << run.text();
    EXPECT_EQ(run.linesStartingWith("set: "), juce::StringArray({"set: slot0Module = Simple Delay"}));

    // The host sees the delay's names on the slot's generic parameters.
    const auto names = run.linesStartingWith("name\t");
    bool renamed = false;
    for (const auto& l : names)
        if (l.startsWith("name\tslot0_k0\t"))
            renamed = l.fromLastOccurrenceOf("\t", false, false).startsWith("S0: Simple Delay ");
    EXPECT_TRUE(renamed) << names.joinIntoString("\n");
    EXPECT_TRUE(names.contains("name\tslot0_k4\tS0: ---")) << names.joinIntoString("\n");

    // The impulse comes through, and an echo follows it well after the impulse has passed.
    const auto samples = readRaw(out);
    ASSERT_EQ(samples.size(), (size_t) length * 2);
    float direct = 0.0f, echo = 0.0f;
    int echoAt = -1;
    for (int i = 0; i < length; ++i)
    {
        const float v = std::abs(samples[2 * (size_t) i]);
        if (i >= impulseAt && i < impulseAt + 64)
            direct = std::max(direct, v);
        if (i >= impulseAt + (int) (0.02 * rate) && v > echo)
        {
            echo = v;
            echoAt = i;
        }
    }
    EXPECT_GT(direct, 0.1f);
    EXPECT_GT(echo, 0.01f) << "no echo";
    EXPECT_GT(echoAt, impulseAt);
}
