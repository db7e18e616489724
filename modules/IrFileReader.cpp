/*
 * Loads an impulse response from a WAV or AIFF file into a float buffer of one or two channels.
 * The bytes are first checked by a walk over the chunk headers, which records in a Layout where
 * the format and samples lie. From that a minimal file is rebuilt and given to the JUCE decoder,
 * so the decoder meets only chunks that passed the checks. The decoded samples are then tested for
 * non-finite values before the sample rate is handed out. Failure texts are clauses about the
 * file, for a caller to put in a sentence.
 */
#include "modules/IrFileReader.h"

#include "storage/FileBytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <juce_audio_formats/juce_audio_formats.h>
#include <limits>

namespace halvek
{
namespace
{
using Bytes = const juce::uint8*;

// These readers assemble numbers byte by byte, so neither the alignment of p nor the byte order of
// the machine matters. The caller must already have checked that the bytes exist.
juce::uint32 le16(Bytes p)
{
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8);
}

juce::uint32 le32(Bytes p)
{
    return le16(p) | (le16(p + 2) << 16);
}

juce::uint32 be16(Bytes p)
{
    return ((juce::uint32) p[0] << 8) | (juce::uint32) p[1];
}

juce::uint32 be32(Bytes p)
{
    return (be16(p) << 16) | be16(p + 2);
}

bool isId(Bytes p, const char* id)
{
    return std::memcmp(p, id, 4) == 0;
}

// The 80-bit extended float of an AIFF sample rate.
double extendedToDouble(Bytes p)
{
    // The low 15 bits of the first two bytes are the exponent, biased by 16383, and the mantissa
    // has its integer bit at bit 63. For 44100 Hz the bytes begin 40 0E AC 44: the exponent is
    // 16398, and 0xAC44 shifted up by 48 bits is scaled by 2 to the power 16398 - 16383 - 63 =
    // -48, giving 44100.
    const int exponent = (int) (((p[0] & 0x7fu) << 8) | p[1]);
    const auto mantissa = ((juce::uint64) be32(p + 2) << 32) | be32(p + 6);
    // The largest exponent marks infinity and NaN; both come back as infinity and are left to the
    // range test in checkShape().
    if (exponent == 0x7fff)
        return std::numeric_limits<double>::infinity();
    const double magnitude = std::ldexp((double) mantissa, exponent - 16383 - 63);
    return (p[0] & 0x80) != 0 ? -magnitude : magnitude;
}

// What the header walk found: the format chunk to hand on and where the samples lie.
struct Layout
{
    // Offsets count from the start of the original bytes. The walk over a WAV leaves frames at
    // zero, whereas an AIFF states a count of its own; checkShape() settles the final number for
    // both.
    bool aiff = false;
    size_t formatOffset = 0, formatLength = 0;
    size_t dataOffset = 0;
    juce::int64 frames = 0;
    int channels = 0;
    int bytesPerFrame = 0;
    double sampleRate = 0.0;
};

// Expects bits to be one of the accepted sample sizes, at least 8, so that with one channel or
// more the frame size cannot be zero in the division. Stereo 24-bit has 2 * 24 / 8 = 6 bytes per
// frame, so 6003 data bytes hold 1000 frames and the last 3 bytes are dropped.
juce::Result checkShape(Layout& layout, int bits, size_t dataBytes)
{
    if (layout.channels < 1 || layout.channels > IrFileReader::maxChannels)
        return juce::Result::fail("it has " + juce::String(layout.channels) + " channels");
    // The negated form also fails a NaN rate, for which both comparisons are false.
    if (!(layout.sampleRate >= IrFileReader::minSampleRate && layout.sampleRate <= IrFileReader::maxSampleRate))
        return juce::Result::fail("its sample rate is out of range");
    layout.bytesPerFrame = layout.channels * bits / 8;
    const auto frames = (juce::int64)(dataBytes / (size_t) layout.bytesPerFrame);
    // A stated count can shorten the response but not stretch it past the data: 48000 stated over
    // data for 1000 frames gives 1000. A count of zero means the data alone decides.
    layout.frames = layout.frames > 0 ? juce::jmin(layout.frames, frames) : frames;
    if (layout.frames < 1)
        return juce::Result::fail("it holds no samples");
    if (layout.frames > IrFileReader::maxFrames || (double) layout.frames > IrFileReader::maxSeconds * layout.sampleRate)
        return juce::Result::fail("it is longer than any impulse response");
    return juce::Result::ok();
}

// Hands each chunk after the form's 12-byte header to `visit(id, bodyOffset, length)` in file order,
// until one fails; a chunk that runs past the end of the file fails the walk.
template <typename Visit> juce::Result forEachChunk(Bytes d, size_t n, juce::uint32 (*read32)(Bytes), Visit&& visit)
{
    // The subtraction is unsigned, so pos must not exceed n; read() ensures at least 12 bytes and
    // the check at the end of the loop keeps it true afterwards. Fewer than 8 leftover bytes
    // cannot hold a chunk header and are ignored.
    for (size_t pos = 12; n - pos >= 8;)
    {
        const auto length = (size_t) read32(d + pos + 4);
        const size_t body = pos + 8;
        // Compared against the room left instead of adding length to body, so a huge length cannot
        // overflow the sum.
        if (length > n - body)
            return juce::Result::fail("a chunk runs past the end of the file");
        if (auto visited = visit(d + pos, body, length); visited.failed())
            return visited;
        // Chunks start on even offsets and the pad byte is not counted in the length: a body at 20
        // with length 5 puts the next chunk at 26. A last odd chunk without its pad byte leaves
        // pos one past n, which ends the walk normally.
        pos = body + length + (length & 1);
        if (pos > n)
            break;
    }
    return juce::Result::ok();
}

// The format and data chunks may come in either order, since the shape is checked only after the
// walk. The first of each kind counts; repeats and other chunks are skipped, though their lengths
// must still fit the file.
juce::Result walkWav(Bytes d, size_t n, Layout& layout)
{
    bool haveFormat = false, haveData = false;
    int bits = 0;
    size_t dataBytes = 0;
    const auto walked = forEachChunk(d, n, le32, [&](Bytes id, size_t body, size_t length)
    {
        if (isId(id, "fmt ") && !haveFormat)
        {
            if (length < 16 || length > 1024)
                return juce::Result::fail("its format chunk is malformed");
            auto tag = le16(d + body);
            layout.channels = (int) le16(d + body + 2);
            layout.sampleRate = (double) le32(d + body + 4);
            bits = (int) le16(d + body + 14);
            // This is the extensible format tag. The actual encoding is in the first two bytes of
            // the sub-format id at offset 24, and the chunk must be 40 bytes long to hold that id
            // in full.
            if (tag == 0xfffe)
            {
                if (length < 40)
                    return juce::Result::fail("its format chunk is malformed");
                tag = le16(d + body + 24);
            }
            const bool pcm = tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            const bool floats = tag == 3 && bits == 32;
            if (!pcm && !floats)
                return juce::Result::fail("its sample encoding is not PCM or 32-bit float");
            layout.formatOffset = body;
            layout.formatLength = length;
            haveFormat = true;
        }
        else if (isId(id, "data") && !haveData)
        {
            layout.dataOffset = body;
            dataBytes = length;
            haveData = true;
        }
        return juce::Result::ok();
    });
    if (walked.failed())
        return walked;
    if (!haveFormat || !haveData)
        return juce::Result::fail("it has no format or no sample chunk");
    return checkShape(layout, bits, dataBytes);
}

// Same plan as walkWav(), but with big-endian numbers, a frame count in the format chunk and, in
// some files, a compression type after the sample rate.
juce::Result walkAiff(Bytes d, size_t n, Layout& layout)
{
    layout.aiff = true;
    const bool compressedForm = isId(d + 8, "AIFC");
    bool haveFormat = false, haveData = false;
    int bits = 0;
    size_t dataBytes = 0;
    const auto walked = forEachChunk(d, n, be32, [&](Bytes id, size_t body, size_t length)
    {
        if (isId(id, "COMM") && !haveFormat)
        {
            if (length < 18 || length > 1024)
                return juce::Result::fail("its format chunk is malformed");
            layout.channels = (int) be16(d + body);
            layout.frames = (juce::int64) be32(d + body + 2);
            bits = (int) be16(d + body + 6);
            layout.sampleRate = extendedToDouble(d + body + 8);
            bool floats = false;
            // JUCE reads a compression type from any format chunk longer than the plain one.
            if (length > 18)
            {
                if (length < 22)
                    return juce::Result::fail("its format chunk is malformed");
                const auto* type = d + body + 18;
                floats = isId(type, "fl32") || isId(type, "FL32");
                // These three types are plain PCM, with sowt meaning little-endian samples. The
                // type stays in the copied format chunk, so the decoder still learns the byte
                // order.
                if (!floats && !isId(type, "NONE") && !isId(type, "twos") && !isId(type, "sowt"))
                    return juce::Result::fail("its samples are compressed");
            }
            else if (compressedForm)
            {
                return juce::Result::fail("its format chunk is malformed");
            }
            const bool pcm = !floats && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            if (!pcm && !(floats && bits == 32))
                return juce::Result::fail("its sample encoding is not PCM or 32-bit float");
            layout.formatOffset = body;
            layout.formatLength = length;
            haveFormat = true;
        }
        else if (isId(id, "SSND") && !haveData)
        {
            // The chunk body opens with two 4-byte fields, offset and block size. This check must
            // come first, or length - 8 below would wrap round to a huge number.
            if (length < 8)
                return juce::Result::fail("its sample chunk is malformed");
            const auto offset = (size_t) be32(d + body);
            if (offset > length - 8)
                return juce::Result::fail("its sample chunk is malformed");
            // The offset counts from the end of those two fields. With length 1008 and offset 100,
            // the samples start 108 bytes into the body and fill 900 bytes.
            layout.dataOffset = body + 8 + offset;
            dataBytes = length - 8 - offset;
            haveData = true;
        }
        return juce::Result::ok();
    });
    if (walked.failed())
        return walked;
    if (!haveFormat || !haveData)
        return juce::Result::fail("it has no format or no sample chunk");
    return checkShape(layout, bits, dataBytes);
}

// The length field holds the body size without the pad byte, matching how forEachChunk() steps.
void writeChunk(juce::MemoryOutputStream& out, const char* id, Bytes body, size_t length, bool bigEndian)
{
    out.write(id, 4);
    if (bigEndian)
        out.writeIntBigEndian((int) length);
    else
        out.writeInt((int) length);
    out.write(body, length);
    if ((length & 1) != 0)
        out.writeByte(0);
}

// A file of only the format chunk and exactly the samples the header walk accepted.
juce::MemoryBlock rebuild(Bytes d, const Layout& layout)
{
    const auto dataBytes = (size_t) layout.frames * (size_t) layout.bytesPerFrame;
    juce::MemoryBlock block;
    {
        // The inner scope matters: the stream trims the block to the bytes written when it is
        // destroyed, and the length patched in below is taken from the block's size.
        juce::MemoryOutputStream out(block, false);
        out.write(layout.aiff ? "FORM" : "RIFF", 4);
        out.writeInt(0); // the form's length, patched below
        if (layout.aiff)
        {
            out.write(d + 8, 4); // "AIFF" or "AIFC"
            juce::MemoryBlock format(d + layout.formatOffset, layout.formatLength);
            // The frame count sits two bytes into the format chunk, after the channel count. It is
            // overwritten in a copy because checkShape() may have lowered it, and the old number
            // would promise more samples than are written.
            auto* frames = static_cast<juce::uint8*>(format.getData()) + 2;
            const auto count = (juce::uint32) layout.frames;
            frames[0] = (juce::uint8)(count >> 24);
            frames[1] = (juce::uint8)(count >> 16);
            frames[2] = (juce::uint8)(count >> 8);
            frames[3] = (juce::uint8) count;
            writeChunk(out, "COMM", static_cast<Bytes>(format.getData()), format.getSize(), true);
            out.write("SSND", 4);
            // The 8 extra bytes are the offset and block size fields, both written as zero because
            // the samples now follow them directly.
            out.writeIntBigEndian((int) (dataBytes + 8));
            out.writeIntBigEndian(0);
            out.writeIntBigEndian(0);
            out.write(d + layout.dataOffset, dataBytes);
            if ((dataBytes & 1) != 0)
                out.writeByte(0);
        }
        else
        {
            out.write("WAVE", 4);
            writeChunk(out, "fmt ", d + layout.formatOffset, layout.formatLength, false);
            writeChunk(out, "data", d + layout.dataOffset, dataBytes, false);
        }
    }
    auto* header = static_cast<juce::uint8*>(block.getData());
    // The form's length leaves out its own id and length field. A mono 16-bit WAV with a 16-byte
    // format chunk and 1000 frames takes 12 + 24 + 2008 = 2044 bytes, so 2036 is stored.
    const auto formLength = (juce::uint32)(block.getSize() - 8);
    const juce::uint32 stored =
        layout.aiff ? juce::ByteOrder::swapIfLittleEndian(formLength) : juce::ByteOrder::swapIfBigEndian(formLength);
    std::memcpy(header + 4, &stored, 4);
    return block;
}
} // namespace

// A file refused before decoding leaves out untouched, and out.sampleRate changes only on success.
// A decoding failure can leave the sample buffer resized, so callers should use out only when the
// result is ok.
juce::Result IrFileReader::read(const void* data, size_t size, int channelsToRead, Response& out)
{
    const auto* d = static_cast<Bytes>(data);
    if (size > (size_t) maxFileBytes)
        return juce::Result::fail("it is larger than any impulse response");
    // Twelve bytes cover the form id, its length and the type id read below, and they are also
    // what forEachChunk() needs to start.
    if (size < 12)
        return juce::Result::fail("it is not a WAV or AIFF file");

    Layout layout;
    juce::Result walked = juce::Result::fail("it is not a WAV or AIFF file");
    if (isId(d, "RIFF") && isId(d + 8, "WAVE"))
        walked = walkWav(d, size, layout);
    else if (isId(d, "FORM") && (isId(d + 8, "AIFF") || isId(d + 8, "AIFC")))
        walked = walkAiff(d, size, layout);
    if (walked.failed())
        return walked;

    // The memory stream reads this block in place without copying it, so the block has to outlive
    // the reader declared after it.
    const auto clean = rebuild(d, layout);
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::AudioFormat& format = layout.aiff ? static_cast<juce::AudioFormat&>(aiff) : wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(new juce::MemoryInputStream(clean, false), true));
    // The decoder must agree with the header walk on channels and length, because the buffer below
    // is sized from the layout.
    if (reader == nullptr || (int) reader->numChannels != layout.channels || reader->lengthInSamples != layout.frames)
        return juce::Result::fail("its samples cannot be decoded");

    // The result has one or two channels: a request of 0 still reads one, a mono file yields one
    // even when two are asked for, and a file with more gives its first two.
    const int channels = juce::jlimit(1, 2, juce::jmin(channelsToRead, layout.channels));
    out.samples.setSize(channels, (int) layout.frames);
    if (!reader->read(&out.samples, 0, (int) layout.frames, 0, true, channels > 1))
        return juce::Result::fail("its samples cannot be decoded");
    // A float file can hold NaN or infinity, which no sound is; convolved, one of them turns every
    // sample after it into NaN.
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* x = out.samples.getReadPointer(ch);
        if (!std::all_of(x, x + out.samples.getNumSamples(), [](float v) { return std::isfinite(v); }))
        {
            // Emptied so that a caller who overlooks the failure does not convolve with the bad
            // samples.
            out.samples.setSize(0, 0);
            return juce::Result::fail("some of its samples are not numbers");
        }
    }
    out.sampleRate = layout.sampleRate;
    return juce::Result::ok();
}

// Reads the whole file within the same size limit, then goes through the in-memory overload. A
// missing or oversized file gets wording that fits the other failure texts; any other read error
// is passed on as it came.
juce::Result IrFileReader::read(const juce::File& file, int channelsToRead, Response& out)
{
    juce::MemoryBlock bytes;
    FileReadFailure why{};
    if (const auto loaded = readFileBytes(file, maxFileBytes, bytes, 0, &why); loaded.failed())
    {
        if (why == FileReadFailure::missing)
            return juce::Result::fail("the file is missing");
        if (why == FileReadFailure::tooLarge)
            return juce::Result::fail("it is larger than any impulse response");
        return loaded;
    }
    return read(bytes.getData(), bytes.getSize(), channelsToRead, out);
}
} // namespace halvek
