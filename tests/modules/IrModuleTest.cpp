/*
 * Impulses and noise are played through IrModule, and the output is compared with known responses,
 * with the dry input or with JUCE's own convolution. A test writes its response with writeWav,
 * builds a module on that file, calls prepare, and then processes at once without waiting for a
 * load. Processing works in place and the module keeps its history between calls, so comparisons
 * that need a fresh start use a new module. The later tests cover files that cannot be used and
 * extreme sample values, where the output must stay finite.
 */
#include "modules/IrModule.h"

#include "support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>
#include <limits>
#include <vector>

namespace
{
// Needs at least one channel. The first one sets the frame count, so no other may be longer.
juce::File writeWav(const juce::String& name, const std::vector<std::vector<float>>& channels, double rate = 48000.0)
{
    // Made once and shared by the tests in this process, so a file name used twice means the same
    // file.
    static const juce::File folder = sorvane::test::makeScratchFolder("irmodule");
    auto file = folder.getChildFile(name);
    // A JUCE file stream opens an existing file at its end, so without the delete a second write
    // would land behind the old one.
    file.deleteFile();
    juce::AudioBuffer<float> buffer((int) channels.size(), (int) channels[0].size());
    for (size_t c = 0; c < channels.size(); ++c)
        for (size_t i = 0; i < channels[c].size(); ++i)
            buffer.setSample((int) c, (int) i, channels[c][i]);
    // JUCE writes 32-bit WAV as float, which lets values above full scale, NaN and infinity reach
    // the file unchanged.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), rate, (unsigned) channels.size(), 32, {}, 0));
    EXPECT_NE(writer, nullptr);
    writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
    return file;
}

// The first channel is a spike with an echo at half level three samples later.
const std::vector<float> echoIr = {1.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f};

struct Stereo
{
    std::vector<float> l, r;
};

// Works on copies, so the caller's input survives for comparison. The whole length goes to the
// module in one call, even if it is longer than the prepared block, and r must be at least as long
// as l.
Stereo run(halvek::IrModule& m, std::vector<float> l, std::vector<float> r)
{
    float* ch[2] = {l.data(), r.data()};
    m.process(ch, 2, (int) l.size());
    return {l, r};
}

std::vector<float> impulse(int n)
{
    std::vector<float> v((size_t) n, 0.0f);
    v[0] = 1.0f;
    return v;
}

// The fixed seed gives the same samples on every call, so separate calls can serve as input and
// reference.
std::vector<float> noise(int n)
{
    std::vector<float> v((size_t) n);
    juce::Random rng(42);
    for (auto& x : v)
        x = rng.nextFloat() - 0.5f;
    return v;
}

float mixKnob(float percent)
{
    return percent / 100.0f;
}
// Maps -24 to +24 dB onto 0 to 1: 0 dB gives 24 / 48 = 0.5.
float levelKnob(float dB)
{
    return (dB + 24.0f) / 48.0f;
}
} // namespace

TEST(IrModule, MixEndsAndLevelLaw)
{
    const auto file = writeWav("echo.wav", {echoIr});
    halvek::IrModule m("ir:echo", "echo", file);
    m.prepare(256, 48000.0);

    // Wet only: the echo's shape on both sides, whatever JUCE's normalisation scale.
    auto wet = run(m, impulse(256), impulse(256));
    // Guards the divisions below: the ratio to the first sample cancels the unknown scale, but
    // only if that sample is not close to zero.
    ASSERT_GT(std::fabs(wet.l[0]), 1e-4f);
    EXPECT_NEAR(wet.l[3] / wet.l[0], 0.5f, 1e-3f);
    EXPECT_NEAR(wet.l[1], 0.0f, 1e-5f);
    EXPECT_EQ(wet.l, wet.r);

    // Dry only, times the level.
    m.setParameter(0, mixKnob(0.0f));
    // Exact equality: with no wet signal and the level untouched, the input must pass through bit
    // for bit, with no tail from the impulse played before.
    const auto in = noise(256);
    EXPECT_EQ(run(m, in, in).l, in);
    // 24 dB is a factor of 10^(24/20) = 15.848932.
    m.setParameter(1, levelKnob(24.0f));
    const auto loud = run(m, in, in);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(loud.l[i], in[i] * 15.848932f, 1e-4f);
    // The bottom of the level range is silence, not a gain: -24 dB as a factor would still let
    // about 0.063 of the signal through.
    m.setParameter(1, levelKnob(-24.0f));
    for (float y : run(m, in, in).l)
        ASSERT_EQ(y, 0.0f);
}

TEST(IrModule, UsesOnlyTheFirstChannelOfAStereoResponse)
{
    // The second channel's spikes sit at samples 1 and 7, where the first channel is zero, so any
    // leak shows up there.
    const auto file = writeWav("stereo.wav", {echoIr, {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.9f}});
    halvek::IrModule m("ir:stereo", "stereo", file);
    m.prepare(64, 48000.0);
    const auto out = run(m, impulse(64), impulse(64));
    ASSERT_GT(std::fabs(out.r[0]), 1e-4f);
    EXPECT_NEAR(out.r[3] / out.r[0], 0.5f, 1e-3f);
    EXPECT_NEAR(out.r[1], 0.0f, 1e-5f);
    EXPECT_NEAR(out.r[7], 0.0f, 1e-5f);
    EXPECT_EQ(out.l, out.r);
}

TEST(IrModule, LongBlocksAreCutIntoPreparedChunks)
{
    const auto file = writeWav("long.wav", {noise(300)});
    auto makeLoaded = [&](int block)
    {
        auto m = std::make_unique<halvek::IrModule>("ir:long", "long", file);
        m->prepare(block, 48000.0);
        return m;
    };
    // This module has to split the 1000 samples into 256, 256, 256 and 232, and the 300-sample
    // response reaches across those borders. The other takes them in one piece, so the two may
    // differ by rounding only.
    auto chunked = makeLoaded(256);
    auto whole = makeLoaded(1000);
    const auto in = noise(1000);
    const auto a = run(*chunked, in, in);
    const auto b = run(*whole, in, in);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(a.l[i], b.l[i], 1e-4f) << i;
}

TEST(IrModule, ReadinessFollowsTheFile)
{
    const auto file = writeWav("ready.wav", {echoIr});
    halvek::IrModule m("ir:ready", "ready", file);
    // A module is not ready until prepare has run, and deleting the file later takes readiness
    // away again even though the response was already loaded.
    EXPECT_FALSE(m.isReady());
    m.prepare(64, 48000.0);
    EXPECT_TRUE(m.isReady());
    ASSERT_TRUE(file.deleteFile());
    EXPECT_FALSE(m.isReady());

    halvek::IrModule missing("ir:gone", "gone", file);
    missing.prepare(64, 48000.0);
    EXPECT_FALSE(missing.isReady());
    // Processing must still be possible with nothing loaded.
    const auto in = noise(64);
    EXPECT_EQ(run(missing, in, in).l.size(), 64u);
}

namespace
{
// A cabinet-like response with quiet stretches at both ends that the loader trims.
std::vector<float> roomResponse(int length)
{
    // Only lengths above 600 hold any sound. For 4800 it runs from sample 300 to 4499, starting
    // with a spike of 0.9 * e^-0.25, about 0.70.
    std::vector<float> v((size_t) length, 0.0f);
    juce::Random rng(7);
    for (int i = 300; i < length - 300; ++i)
        v[(size_t) i] = (i == 300 ? 0.9f : 0.4f * (rng.nextFloat() - 0.5f)) * std::exp(-4.0f * (float) i / (float) length);
    // 2e-5 is about -94 dBFS. A trim that looked for exact zeros would start here instead of at
    // the spike and shift the output by 290 samples.
    v[10] = 2e-5f; // below -80 dBFS: trimmed with the silence around it
    return v;
}

// What the player gave before it had a convolution of its own: JUCE's, loaded the same way (first
// channel, trimmed, resampled, normalised), waited for and settled.
std::vector<float> renderThroughJuce(const juce::File& file, double rate, int block, const std::vector<float>& input)
{
    juce::dsp::Convolution conv;
    conv.prepare({rate, (juce::uint32) block, 1});
    conv.loadImpulseResponse(file, juce::dsp::Convolution::Stereo::no, juce::dsp::Convolution::Trim::yes, 0,
                             juce::dsp::Convolution::Normalise::yes);
    std::vector<float> scratch((size_t) block, 0.0f);
    auto play = [&](float* samples, int n)
    {
        float* ch[1] = {samples};
        juce::dsp::AudioBlock<float> audio(ch, 1, (size_t) n);
        conv.process(juce::dsp::ProcessContextReplacing<float>(audio));
    };
    // JUCE loads in the background and takes up the new response during process calls, so silence
    // has to be played while waiting.
    EXPECT_TRUE(sorvane::test::pumpUntil(
        [&]
        {
            std::fill(scratch.begin(), scratch.end(), 0.0f);
            play(scratch.data(), block);
            // Until the file arrives JUCE convolves with a one-sample default (resampled to a few).
            return conv.getCurrentIRSize() > 64;
        },
        5000));
    // A fifth of a second of silence lets JUCE's crossfade from the default response finish; at
    // 48000 Hz that is 9600 samples, or 75 blocks of 128.
    for (int done = 0; done < (int) rate / 5; done += block)
    {
        std::fill(scratch.begin(), scratch.end(), 0.0f);
        play(scratch.data(), block);
    }
    // Clears the history, so the output depends on the input alone.
    conv.reset();
    auto out = input;
    // The last block may be short: 6000 samples in blocks of 128 end with one of 112.
    for (size_t pos = 0; pos < out.size(); pos += (size_t) block)
        play(out.data() + pos, (int) std::min<size_t>((size_t) block, out.size() - pos));
    return out;
}

struct JuceCase
{
    double fileRate;
    double engineRate;
    int block;
    int fileChannels;
};

class IrModuleAgainstJuce : public testing::TestWithParam<JuceCase>
{
};

// The same response, trimmed, resampled and scaled as before, convolved within float rounding of
// the old path: 1e-5 of the peak (-100 dB), the error single-precision transforms leave.
TEST_P(IrModuleAgainstJuce, PlaysWhatJucesConvolutionPlayed)
{
    const auto c = GetParam();
    std::vector<std::vector<float>> channels{roomResponse(4800)};
    // Noise in the second channel would spoil the match if it were mixed in.
    if (c.fileChannels == 2)
        channels.push_back(noise(4800));
    // Cases with the same file rate and channel count share a name, and also the same content.
    const auto file = writeWav("juce" + juce::String(c.fileRate) + "_" + juce::String(c.fileChannels) + ".wav",
                               channels, c.fileRate);
    const auto input = noise(6000);
    const auto expected = renderThroughJuce(file, c.engineRate, c.block, input);

    halvek::IrModule m("ir:juce", "juce", file);
    m.prepare(c.block, c.engineRate);
    auto mono = input;
    auto left = input, right = input;
    for (size_t pos = 0; pos < input.size(); pos += (size_t) c.block)
    {
        const int n = (int) std::min<size_t>((size_t) c.block, input.size() - pos);
        float* one[1] = {mono.data() + pos};
        m.process(one, 1, n);
    }
    // A second module, because the first one's history would carry over into this run.
    halvek::IrModule stereo("ir:juce", "juce", file);
    stereo.prepare(c.block, c.engineRate);
    for (size_t pos = 0; pos < input.size(); pos += (size_t) c.block)
    {
        const int n = (int) std::min<size_t>((size_t) c.block, input.size() - pos);
        float* two[2] = {left.data() + pos, right.data() + pos};
        stereo.process(two, 2, n);
    }

    float peak = 0.0f;
    for (float v : expected)
        peak = std::max(peak, std::abs(v));
    // The tolerance below scales with the peak, so a silent reference must be ruled out first.
    ASSERT_GT(peak, 0.01f);
    for (size_t i = 0; i < input.size(); ++i)
    {
        ASSERT_NEAR(mono[i], expected[i], 1e-5f * peak) << i;
        // Both sides must equal the mono result exactly: the same input through the same response
        // leaves no room for rounding differences.
        ASSERT_EQ(left[i], mono[i]) << i;
        ASSERT_EQ(right[i], mono[i]) << i;
    }
}

// Covers equal rates, resampling up and down, a stereo file, and a block of 100, which is not a
// power of two.
INSTANTIATE_TEST_SUITE_P(IrModule, IrModuleAgainstJuce,
                         testing::Values(JuceCase{48000.0, 48000.0, 128, 1}, JuceCase{44100.0, 48000.0, 128, 2},
                                         JuceCase{48000.0, 96000.0, 256, 1}, JuceCase{96000.0, 48000.0, 64, 1},
                                         JuceCase{48000.0, 48000.0, 100, 1}));

TEST(IrModule, TheRightSideCatchesUpAfterMonoCalls)
{
    const auto file = writeWav("catchup.wav", {roomResponse(2000)});
    halvek::IrModule m("ir:catchup", "catchup", file);
    m.prepare(128, 48000.0);
    const auto x = noise(1024);
    auto left = x, right = x;
    // Four mono blocks, then four stereo ones. The response is far longer than a block, so
    // right-hand output from sample 512 on still depends on input from the mono half, which the
    // right side must know by then.
    for (size_t pos = 0; pos < x.size(); pos += 128)
    {
        // Mono for the first half, then both sides, which must stay equal.
        float* ch[2] = {left.data() + pos, right.data() + pos};
        m.process(ch, pos < 512 ? 1 : 2, 128);
    }
    for (size_t i = 512; i < x.size(); ++i)
        ASSERT_EQ(right[i], left[i]) << i;
}
} // namespace

TEST(IrModule, UnusableFilesKeepThePathFinite)
{
    // A WAV whose header claims a rate of 0 Hz: the "fmt " chunk holds the rate 12 bytes in.
    const auto zeroRate = writeWav("zero-rate.wav", {echoIr});
    juce::MemoryBlock bytes;
    ASSERT_TRUE(zeroRate.loadFileAsData(bytes));
    auto* begin = static_cast<char*>(bytes.getData());
    // The array also holds a closing zero, which the search leaves out by ending at tag + 4.
    const char tag[] = "fmt ";
    auto* fmt = std::search(begin, begin + bytes.getSize(), tag, tag + 4);
    // If the tag were not found, the search would return the end of the data and this check would
    // stop the test before the write.
    ASSERT_LT(fmt + 16, begin + bytes.getSize());
    // Offset 12 is the id (4), the chunk length (4), the format tag (2) and the channel count (2).
    std::fill_n(fmt + 12, 4, 0);
    ASSERT_TRUE(zeroRate.replaceWithData(bytes.getData(), bytes.getSize()));

    const auto notAudio = zeroRate.getSiblingFile("text.wav");
    ASSERT_TRUE(notAudio.replaceWithText("RIFF but not really a wave file"));
    const auto empty = zeroRate.getSiblingFile("empty.wav");
    ASSERT_TRUE(empty.replaceWithData(nullptr, 0));

    // Float files that hold what no sound is: one such sample would turn every block into NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto notANumber = writeWav("nan.wav", {{0.5f, nan, 0.1f}});
    const auto infinite = writeWav("inf.wav", {{0.5f, 0.2f, -inf}});

    for (const auto& file : {zeroRate, notAudio, empty, writeWav("no-samples.wav", {{}}), notANumber, infinite})
    {
        SCOPED_TRACE(file.getFileName());
        halvek::IrModule m("ir:bad", "bad", file);
        m.prepare(64, 48000.0);
        const auto in = noise(64);
        // One module plays all 20 blocks, so a bad value that lingered in its history would also
        // be caught.
        for (int block = 0; block < 20; ++block)
            for (float y : run(m, in, in).l)
                ASSERT_TRUE(std::isfinite(y));
    }
}

// A float response scaled far beyond full scale is still the same room: its energy (or the
// resampler's filter) must not overflow into a scale of zero or NaN.
TEST(IrModule, AFloatResponseOfAnyFiniteLevelKeepsItsShape)
{
    // The first rate needs no resampling; the second sends the huge values through the resampler's
    // filter too.
    for (const double fileRate : {48000.0, 44100.0})
    {
        SCOPED_TRACE(fileRate);
        // Both values fit in a float, whose limit is about 3.4e38, but their squares do not.
        const auto file = writeWav("huge.wav", {{3.0e38f, 0.0f, 0.0f, 1.5e38f}}, fileRate);
        halvek::IrModule m("ir:huge", "huge", file);
        m.prepare(64, 48000.0);
        const auto out = run(m, impulse(64), impulse(64));
        // The level every response gets: an energy of 1/64.
        float energy = 0.0f;
        for (float y : out.l)
            energy += y * y;
        // Worked for 48000 Hz: relative levels 1 and 0.5 have energy 1.25, so the scaled samples
        // are about 0.1118 and 0.0559, whose squares add up to 0.015625.
        EXPECT_NEAR(energy, 1.0f / 64.0f, 1e-4f);
        // Resampling spreads the spikes over other positions, so the ratio is checked only when
        // the rates match.
        if (fileRate == 48000.0)
            EXPECT_NEAR(out.l[3] / out.l[0], 0.5f, 1e-3f);
    }
}
