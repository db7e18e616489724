/*
 * Moves sample buffers to and from disk, where the file's extension alone decides between JUCE's
 * WAV format classes and a raw path that converts each sample's bits itself. Both directions
 * report failure as text rather than by exception, and a caller must test the returned string for
 * emptiness before using the result.
 */
#include "SignalFile.h"

#include <cstring>
#include <juce_audio_formats/juce_audio_formats.h>
#include <limits>

namespace signal_file
{
bool isWav(const juce::File& file)
{
    return file.hasFileExtension("wav");
}

juce::String read(const juce::File& file, juce::AudioBuffer<float>& buffer)
{
    if (!file.existsAsFile())
        return "no such file: " + file.getFullPathName();

    if (isWav(file))
    {
        juce::WavAudioFormat wav;
        // The reader takes over the stream; `true` has the stream deleted as well when no reader
        // can be made.
        std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
        if (reader == nullptr)
            return "not a readable WAV file: " + file.getFullPathName();
        // Checked before the cast below, since a buffer's length is an int.
        if (reader->lengthInSamples > std::numeric_limits<int>::max() || reader->numChannels == 0)
            return "unsupported WAV file: " + file.getFullPathName();
        const auto length = (int) reader->lengthInSamples;
        buffer.setSize((int) reader->numChannels, length);
        if (!reader->read(&buffer, 0, length, 0, true, true))
            return "cannot read " + file.getFullPathName();
        return {};
    }

    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        return "cannot read " + file.getFullPathName();
    // Ten bytes are refused, twelve give three samples, and an empty file passes as one channel
    // without samples.
    if (data.getSize() % sizeof(float) != 0)
        return "raw float32 file size is not a multiple of 4 bytes: " + file.getFullPathName();
    if (data.getSize() / sizeof(float) > (size_t) std::numeric_limits<int>::max())
        return "raw float32 file too long: " + file.getFullPathName();

    const auto length = (int) (data.getSize() / sizeof(float));
    buffer.setSize(1, length);
    const auto* bytes = static_cast<const char*>(data.getData());
    for (int i = 0; i < length; ++i)
    {
        // Assembling the integer from its bytes gives the same value on any machine; memcpy then
        // carries the bits into the float unchanged.
        const auto bits = juce::ByteOrder::littleEndianInt(bytes + (size_t) i * sizeof(float));
        float v;
        std::memcpy(&v, &bits, sizeof(v));
        buffer.setSample(0, i, v);
    }
    return {};
}

juce::String write(const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // JUCE opens an output stream at the end of an existing file, so without the deletion the new
    // samples would follow the old contents.
    if (!file.deleteFile())
        return "cannot replace " + file.getFullPathName();

    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return "cannot write " + file.getFullPathName();

    if (isWav(file))
    {
        juce::WavAudioFormat wav;
        // The writer gets a plain pointer, so if none is made `stream` still owns the stream and
        // closes it.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
        if (writer == nullptr)
            return "cannot write a WAV file at this rate and channel count: " + file.getFullPathName();
        stream.release(); // the writer owns the stream now
        if (!writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples()))
            return "cannot write " + file.getFullPathName();
        return {};
    }

    // Samples outside, channels inside: stereo comes out as L0 R0 L1 R1, and writeInt stores each
    // one little-endian.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const auto v = buffer.getSample(ch, i);
            juce::uint32 bits;
            std::memcpy(&bits, &v, sizeof(bits));
            if (!stream->writeInt((int) bits))
                return "cannot write " + file.getFullPathName();
        }
    }
    // The stream buffers its data, so a write error may show only at the flush; the status is
    // therefore read after it.
    stream->flush();
    return stream->getStatus().wasOk() ? juce::String() : "cannot write " + file.getFullPathName();
}
} // namespace signal_file
