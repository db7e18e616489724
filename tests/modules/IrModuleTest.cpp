#include "modules/IrModule.h"

#include "support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <vector>

namespace
{
juce::File writeWav(const juce::String& name, const std::vector<std::vector<float>>& channels)
{
    static const juce::File folder = sorvane::test::makeScratchFolder("irmodule");
    auto file = folder.getChildFile(name);
    file.deleteFile();
    juce::AudioBuffer<float> buffer((int) channels.size(), (int) channels[0].size());
    for (size_t c = 0; c < channels.size(); ++c)
        for (size_t i = 0; i < channels[c].size(); ++i)
            buffer.setSample((int) c, (int) i, channels[c][i]);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), 48000.0, (unsigned) channels.size(), 32, {}, 0));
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

std::vector<float> noise(int n)
{
    std::vector<float> v((size_t) n);
    juce::Random rng(42);
    for (auto& x : v)
        x = rng.nextFloat() - 0.5f;
    return v;
}

// JUCE's convolution loads on its own thread, installs the response during processing and then
// crossfades to it over 50 ms: wait for the install, then play silence past the fade.
void waitForResponse(halvek::IrModule& m, int block)
{
    const std::vector<float> silence((size_t) block, 0.0f);
    EXPECT_TRUE(sorvane::test::pumpUntil(
        [&]
        {
            run(m, silence, silence);
            // Before the file's response arrives the convolution holds a one-sample default.
            return m.getCurrentIrSize() > 1;
        },
        5000));
    for (int done = 0; done < 9600; done += block)
        run(m, silence, silence);
}

float mixKnob(float percent)
{
    return percent / 100.0f;
}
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
    waitForResponse(m, 256);

    // Wet only: the echo's shape on both sides, whatever JUCE's normalisation scale.
    auto wet = run(m, impulse(256), impulse(256));
    ASSERT_GT(std::fabs(wet.l[0]), 1e-4f);
    EXPECT_NEAR(wet.l[3] / wet.l[0], 0.5f, 1e-3f);
    EXPECT_NEAR(wet.l[1], 0.0f, 1e-5f);
    EXPECT_EQ(wet.l, wet.r);

    // Dry only, times the level.
    m.setParameter(0, mixKnob(0.0f));
    const auto in = noise(256);
    EXPECT_EQ(run(m, in, in).l, in);
    m.setParameter(1, levelKnob(24.0f));
    const auto loud = run(m, in, in);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(loud.l[i], in[i] * 15.848932f, 1e-4f);
    m.setParameter(1, levelKnob(-24.0f));
    for (float y : run(m, in, in).l)
        ASSERT_EQ(y, 0.0f);
}

TEST(IrModule, UsesOnlyTheFirstChannelOfAStereoResponse)
{
    const auto file = writeWav("stereo.wav", {echoIr, {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.9f}});
    halvek::IrModule m("ir:stereo", "stereo", file);
    m.prepare(64, 48000.0);
    waitForResponse(m, 64);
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
        waitForResponse(*m, block);
        return m;
    };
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
    EXPECT_FALSE(m.isReady());
    m.prepare(64, 48000.0);
    EXPECT_TRUE(m.isReady());
    ASSERT_TRUE(file.deleteFile());
    EXPECT_FALSE(m.isReady());

    halvek::IrModule missing("ir:gone", "gone", file);
    missing.prepare(64, 48000.0);
    EXPECT_FALSE(missing.isReady());
    const auto in = noise(64);
    EXPECT_EQ(run(missing, in, in).l.size(), 64u);
}

TEST(IrModule, UnusableFilesLeaveItUnreadyAndThePathFinite)
{
    // A WAV whose header claims a rate of 0 Hz: the "fmt " chunk holds the rate 12 bytes in.
    const auto zeroRate = writeWav("zero-rate.wav", {echoIr});
    juce::MemoryBlock bytes;
    ASSERT_TRUE(zeroRate.loadFileAsData(bytes));
    auto* begin = static_cast<char*>(bytes.getData());
    const char tag[] = "fmt ";
    auto* fmt = std::search(begin, begin + bytes.getSize(), tag, tag + 4);
    ASSERT_LT(fmt + 16, begin + bytes.getSize());
    std::fill_n(fmt + 12, 4, 0);
    ASSERT_TRUE(zeroRate.replaceWithData(bytes.getData(), bytes.getSize()));

    const auto notAudio = zeroRate.getSiblingFile("text.wav");
    ASSERT_TRUE(notAudio.replaceWithText("RIFF but not really a wave file"));
    const auto empty = zeroRate.getSiblingFile("empty.wav");
    ASSERT_TRUE(empty.replaceWithData(nullptr, 0));

    for (const auto& file : {zeroRate, notAudio, empty, writeWav("no-samples.wav", {{}})})
    {
        SCOPED_TRACE(file.getFileName());
        halvek::IrModule m("ir:bad", "bad", file);
        m.prepare(64, 48000.0);
        EXPECT_FALSE(m.isReady());
        const auto in = noise(64);
        for (int block = 0; block < 20; ++block)
            for (float y : run(m, in, in).l)
                ASSERT_TRUE(std::isfinite(y));
    }
}
