/*
 * Hand-built WAV bytes, files JUCE writes and files on disk go through IrFileReader::read, which
 * must either return the exact samples and rate or fail. The small builders stack up: le16 and
 * le32 make the numbers, chunk wraps a body, and wav joins the chunks into a whole file whose
 * lengths can be made false. Refusals are tested with files that are wrong in a chosen place, and
 * the length limits with a file just over the limit and the same file one frame shorter.
 */
#include "modules/IrFileReader.h"

#include "support/TestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <string>
#include <unistd.h>

using halvek::IrFileReader;

namespace
{
// RIFF numbers are stored low byte first: 48000 is 0xbb80 and becomes 80 bb 00 00. The braces fix
// the length at four, so zero bytes do not end the string.
std::string le32(juce::uint32 v)
{
    return {(char) (v & 0xff), (char) ((v >> 8) & 0xff), (char) ((v >> 16) & 0xff), (char) (v >> 24)};
}

std::string le16(juce::uint32 v)
{
    return {(char) (v & 0xff), (char) ((v >> 8) & 0xff)};
}

// The declared length replaces only the length field, so a chunk can claim more than it holds;
// 0xffffffff means the real size. An odd body gets a pad byte the length leaves out: 7 bytes are
// declared as 7 but take up 8.
std::string chunk(const char* id, const std::string& body, juce::uint32 declared = 0xffffffffu)
{
    const auto length = declared != 0xffffffffu ? declared : (juce::uint32) body.size();
    return std::string(id, 4) + le32(length) + body + ((body.size() & 1) != 0 ? std::string(1, '\0') : "");
}

// A 16-bit PCM WAV of the given frames (interleaved samples), with extra chunks before the data.
std::string wav(int channels, juce::uint32 rate, const std::string& samples, const std::string& extra = {},
                juce::uint32 declaredData = 0xffffffffu)
{
    // Byte rate and block align follow from two bytes a sample: stereo at 48000 Hz gives 192000
    // bytes a second and 4 bytes a frame.
    const auto fmt = le16(1) + le16((juce::uint32) channels) + le32(rate) + le32(rate * (juce::uint32) channels * 2) +
                     le16((juce::uint32) channels * 2) + le16(16);
    const auto body = std::string("WAVE") + chunk("fmt ", fmt) + extra + chunk("data", samples, declaredData);
    // The RIFF length counts from "WAVE" on and comes from the real body, so it stays true even
    // when the data chunk's own length is false.
    return "RIFF" + le32((juce::uint32) body.size()) + body;
}

// Negative values keep their two's complement bits: -16384 becomes 0xc000, stored as 00 c0.
std::string pcm16(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += le16((juce::uint32)(v & 0xffff));
    return out;
}

juce::MemoryBlock writtenByJuce(juce::AudioFormat& format, int bits, const juce::AudioBuffer<float>& samples,
                                double rate)
{
    juce::MemoryBlock block;
    {
        // The writer owns the stream and completes the header when it is destroyed, so it must go
        // out of scope before the block is returned.
        std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
            new juce::MemoryOutputStream(block, false), rate, (unsigned) samples.getNumChannels(), bits, {}, 0));
        EXPECT_NE(writer, nullptr);
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer(samples, 0, samples.getNumSamples());
    }
    return block;
}
} // namespace

TEST(IrFileReader, ReadsTheWavAndAiffFilesJuceWrites)
{
    juce::AudioBuffer<float> response(2, 300);
    for (int i = 0; i < 300; ++i)
    {
        // The two channels differ in sign, decay and shape, so a swap or a mix of them would show.
        response.setSample(0, i, 0.9f * std::exp(-i / 30.0f) * std::cos(0.3f * (float) i));
        response.setSample(1, i, -0.5f * std::exp(-i / 10.0f));
    }
    juce::WavAudioFormat wavFormat;
    juce::AiffAudioFormat aiffFormat;
    struct Case
    {
        juce::AudioFormat* format;
        int bits;
        double rate;
        float tolerance;
    };
    // Each tolerance lies above one step of its format: 1/32768 is about 3.1e-5 at 16 bits, and
    // 1/8388608 about 1.2e-7 at 24.
    for (const auto& c : {Case{&wavFormat, 16, 48000.0, 1.0e-4f}, Case{&wavFormat, 24, 44100.0, 1.0e-6f},
                          Case{&wavFormat, 32, 96000.0, 1.0e-6f}, Case{&aiffFormat, 16, 48000.0, 1.0e-4f},
                          Case{&aiffFormat, 24, 88200.0, 1.0e-6f}})
    {
        SCOPED_TRACE(c.format->getFormatName() + " " + juce::String(c.bits));
        const auto bytes = writtenByJuce(*c.format, c.bits, response, c.rate);
        // The file always has two channels; asking for one must give the first, unmixed.
        for (int channels : {1, 2})
        {
            IrFileReader::Response read;
            const auto result = IrFileReader::read(bytes.getData(), bytes.getSize(), channels, read);
            ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
            EXPECT_EQ(read.sampleRate, c.rate);
            ASSERT_EQ(read.samples.getNumChannels(), channels);
            ASSERT_EQ(read.samples.getNumSamples(), 300);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 300; ++i)
                    ASSERT_NEAR(read.samples.getSample(ch, i), response.getSample(ch, i), c.tolerance)
                        << ch << "/" << i;
        }
    }

    // Metadata chunks JUCE would size allocations from are stepped over, not handed on.
    IrFileReader::Response read;
    // The 7-byte "inst" body makes the reader step over a pad byte as well; without that it would
    // look for "LIST" one byte early.
    const auto withMetadata = wav(1, 48000, pcm16({16384, -16384, 8192}),
                                  chunk("inst", std::string(7, '\0')) + chunk("LIST", "INFOIART" + le32(2) + "me"));
    ASSERT_TRUE(IrFileReader::read(withMetadata.data(), withMetadata.size(), 1, read).wasOk());
    EXPECT_EQ(read.samples.getNumSamples(), 3);
    // -16384 / 32768 = -0.5.
    EXPECT_NEAR(read.samples.getSample(0, 1), -0.5f, 1.0e-4f);
}

TEST(IrFileReader, HeadersBeyondAnyImpulseResponseAreRefusedBeforeAnythingIsAllocated)
{
    const auto samples = pcm16({1000, 500, 250, 125});
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // Each entry starts from something close to a valid file and breaks one thing. The
    // 29442-channel file, for example, holds one complete frame of 58884 bytes, so its size gives
    // no reason to refuse it.
    const Case cases[] = {
        // A few dozen bytes that once made the loader allocate gigabytes or decode for minutes.
        {"data longer than the file", wav(1, 48000, samples, {}, 0xffff00a0u)},
        {"instrument chunk longer than the file",
         wav(1, 48000, samples, chunk("inst", std::string(7, '\0'), 0xfffffff0u))},
        {"29442 channels", wav(29442, 48000, std::string(29442 * 2, '\1'))},
        {"no channels", wav(0, 48000, samples)},
        {"rate of no audio", wav(1, 4000000, samples)},
        {"rate zero", wav(1, 0, samples)},
        {"no samples", wav(1, 48000, {})},
        {"RF64", "RF64" + wav(1, 48000, samples).substr(4)},
        {"no format chunk", "RIFF" + le32(12) + "WAVE" + chunk("data", samples)},
        {"not audio", "<PresetLibrary/>"},
        {"too short", "RIFF"},
    };
    for (const auto& c : cases)
    {
        IrFileReader::Response read;
        const auto result = IrFileReader::read(c.bytes.data(), c.bytes.size(), 1, read);
        EXPECT_TRUE(result.failed()) << c.what;
        EXPECT_EQ(read.samples.getNumSamples(), 0) << c.what;
    }

    // Longer than any impulse response, though every byte is there: 8-bit mono, one frame beyond
    // the most frames at a high rate, and one beyond the longest duration at a low one.
    for (const auto [rate, frames] : { std::pair { 192000u, (size_t) IrFileReader::maxFrames + 1 },
                                       std::pair { 8000u, (size_t) (IrFileReader::maxSeconds * 8000) + 1 } })
    {
        // The header is written for 16 bits, then patched to 8, where 0x80 is the middle level.
        // With 12 bytes of RIFF header and 24 of "fmt " chunk, block align sits at offset 32, the
        // bit depth at 34 and the data length at 40.
        auto longest = wav(1, rate, std::string(frames, '\x80'));
        longest[32] = 1; // block align: one byte a frame
        longest[34] = 8; // bits
        IrFileReader::Response read;
        const auto result = IrFileReader::read(longest.data(), longest.size(), 1, read);
        EXPECT_TRUE(result.failed()) << rate;
        EXPECT_TRUE(result.getErrorMessage().contains("longer")) << result.getErrorMessage();
        // One frame less must be accepted, which shows that the limit itself is allowed and that
        // nothing else in the file caused the refusal.
        longest.resize(longest.size() - 1);
        longest[40] = (char) (frames - 1); // the data length, one frame less
        longest[41] = (char) ((frames - 1) >> 8);
        longest[42] = (char) ((frames - 1) >> 16);
        longest[43] = (char) ((frames - 1) >> 24);
        EXPECT_TRUE(IrFileReader::read(longest.data(), longest.size(), 1, read).wasOk()) << rate;
    }
}

TEST(IrFileReader, FilesLargerThanTheLimitAreNotRead)
{
    const auto file = sorvane::test::makeScratchFolder("ir-reader").getChildFile("huge.wav");
    {
        // The inner scope closes the stream, so the header is on disk before truncate stretches
        // the file to one byte over the limit.
        juce::FileOutputStream out(file);
        const auto header = wav(1, 48000, {});
        out.write(header.data(), header.size());
    }
    // A sparse file: its size is what counts, not its bytes.
    ASSERT_EQ(truncate(file.getFullPathName().toRawUTF8(), (off_t) IrFileReader::maxFileBytes + 1), 0);
    IrFileReader::Response read;
    EXPECT_TRUE(IrFileReader::read(file, 1, read).failed());
    EXPECT_TRUE(IrFileReader::read(file.getSiblingFile("missing.wav"), 1, read).failed());
}
