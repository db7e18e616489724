#include "storage/SkinImageReader.h"

#include "storage/FileBytes.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <png.h>
// After <cstdio>: libjpeg's header uses FILE without including it.
#include <jpeglib.h>
#include <vector>

namespace halvek
{
namespace
{
using Bytes = const juce::uint8*;

juce::uint32 bigEndian32(Bytes p)
{
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3];
}

int bigEndian16(Bytes p)
{
    return (p[0] << 8) | p[1];
}

int littleEndian16(Bytes p)
{
    return p[0] | (p[1] << 8);
}

juce::Result pngSize(Bytes d, size_t size, juce::int64& w, juce::int64& h)
{
    // Signature, then the IHDR chunk first: length, type, width, height.
    if (size < 24 || std::memcmp(d + 12, "IHDR", 4) != 0)
        return juce::Result::fail("its PNG header is cut short");
    w = bigEndian32(d + 16);
    h = bigEndian32(d + 20);
    return juce::Result::ok();
}

// JUCE's GIF decoder sizes its picture from the first image descriptor, not from the screen size of
// the header: walk to it as the decoder does (past the palette, skipping stray bytes and the data
// blocks of extensions) and take the larger of the two.
juce::Result gifSize(Bytes d, size_t size, juce::int64& w, juce::int64& h)
{
    if (size < 10)
        return juce::Result::fail("its GIF header is cut short");
    w = littleEndian16(d + 6);
    h = littleEndian16(d + 8);
    if (size < 13)
        return juce::Result::ok();
    size_t at = 13;
    if ((d[10] & 0x80) != 0)
        at += 3 * (size_t) (2 << (d[10] & 7));
    // Data blocks up to the empty one; false when the file ends first, where the decoder stops.
    const auto skipBlocks = [&]
    {
        for (;;)
        {
            if (at >= size)
                return false;
            const size_t n = d[at++];
            if (n == 0)
                return true;
            if (n > size - at)
                return false;
            at += n;
        }
    };
    while (at < size)
    {
        const auto b = d[at++];
        if (b == ';')
            break;
        if (b == '!')
        {
            if (at >= size)
                break;
            const auto type = d[at++];
            if (type == 0xf9) // the graphic control block, read on its own first
            {
                if (at >= size || (size_t) d[at] > size - at - 1)
                    break;
                at += 1 + (size_t) d[at];
            }
            if (!skipBlocks())
                break;
            continue;
        }
        if (b != ',')
            continue;
        if (size - at < 9)
            break;
        w = juce::jmax(w, (juce::int64) littleEndian16(d + at + 4));
        h = juce::jmax(h, (juce::int64) littleEndian16(d + at + 6));
        break;
    }
    return juce::Result::ok();
}

// Walks the segments up to the first start-of-frame, whose size the decoder allocates, skipping
// stray bytes between segments as libjpeg does, so that both find the same frame.
juce::Result jpegSize(Bytes d, size_t size, juce::int64& w, juce::int64& h)
{
    size_t at = 2;
    for (;;)
    {
        while (at < size && d[at] != 0xff)
            ++at;
        while (at < size && d[at] == 0xff)
            ++at;
        if (at >= size)
            break;
        const auto marker = d[at++];
        if (marker == 0x00 || marker == 0x01 || marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7))
            continue;
        if (marker == 0xd9 || marker == 0xda || at + 2 > size)
            break;
        const auto length = (size_t) bigEndian16(d + at);
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame)
        {
            if (at + 7 > size)
                break;
            h = bigEndian16(d + at + 3);
            w = bigEndian16(d + at + 5);
            return juce::Result::ok();
        }
        at += length;
    }
    return juce::Result::fail("its JPEG header declares no picture size");
}
} // namespace

juce::Result SkinImageReader::checkSize(const void* data, size_t size)
{
    const auto* d = static_cast<Bytes>(data);
    juce::int64 w = 0, h = 0;
    static constexpr juce::uint8 pngSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if (size >= 2 && d[0] == 0xff && d[1] == 0xd8)
    {
        // A JPEG whose frame cannot be found here might still be found by the decoder.
        if (auto found = jpegSize(d, size, w, h); found.failed())
            return found;
    }
    else
    {
        // PNG and GIF decoders refuse a header cut short by themselves.
        juce::Result found = juce::Result::fail({});
        if (size >= 8 && std::memcmp(d, pngSignature, 8) == 0)
            found = pngSize(d, size, w, h);
        else if (size >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0))
            found = gifSize(d, size, w, h);
        if (found.failed())
            return juce::Result::ok();
    }

    if (w > maxSide || h > maxSide || w * h * 4 > maxPixelBytes)
        return juce::Result::fail("its header declares " + juce::String(w) + " x " + juce::String(h) +
                                  " pixels, more than a skin can show");
    return juce::Result::ok();
}

namespace
{
// JUCE's loader takes anything with "PNG" in its bytes 1 to 3 for a PNG, whatever its signature
// says: all of that comes here, so none of it reaches JUCE's PNG decoder.
bool looksLikePng(const void* data, size_t size)
{
    return size >= 4 && std::memcmp(static_cast<Bytes>(data) + 1, "PNG", 3) == 0;
}

// JPEG pictures go through the system's libjpeg with an error handler that really leaves: JUCE's
// loader hands libjpeg one that returns, after which libjpeg runs on in a broken state (a damaged
// picture made it jump into the heap). GIF pictures are not decoded at all: JUCE's GIF decoder takes
// its code sizes and table indices from the file unchecked, and a skin never imports one.
struct JpegReader
{
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    std::jmp_buf failed;
};

[[noreturn]] void jpegFailed(j_common_ptr info)
{
    std::longjmp(static_cast<JpegReader*>(info->client_data)->failed, 1);
}

void jpegQuiet(j_common_ptr) {}

// libjpeg leaves these two through longjmp on an error, so nothing in them has a destructor.
bool jpegStart(JpegReader& reader, const void* data, size_t size)
{
    reader.info.err = jpeg_std_error(&reader.errors);
    reader.errors.error_exit = jpegFailed;
    reader.errors.output_message = jpegQuiet;
    reader.info.client_data = &reader;
    if (setjmp(reader.failed) != 0)
        return false;
    jpeg_create_decompress(&reader.info);
    jpeg_mem_src(&reader.info, static_cast<const unsigned char*>(data), (unsigned long) size);
    if (jpeg_read_header(&reader.info, TRUE) != JPEG_HEADER_OK)
        return false;
    reader.info.out_color_space = JCS_EXT_BGR; // JUCE's RGB pixels as they lie in memory
    jpeg_start_decompress(&reader.info);
    return true;
}

bool jpegRows(JpegReader& reader, JSAMPROW* rows, JDIMENSION count)
{
    if (setjmp(reader.failed) != 0)
        return false;
    while (reader.info.output_scanline < count)
        if (jpeg_read_scanlines(&reader.info, rows + reader.info.output_scanline,
                                count - reader.info.output_scanline) == 0)
            return false; // the data ran out
    jpeg_finish_decompress(&reader.info);
    return true;
}

juce::Image decodeJpeg(const void* data, size_t size)
{
    JpegReader reader{};
    juce::Image image;
    if (jpegStart(reader, data, size))
    {
        const auto w = (juce::int64) reader.info.output_width, h = (juce::int64) reader.info.output_height;
        if (w > 0 && h > 0 && w <= SkinImageReader::maxSide && h <= SkinImageReader::maxSide &&
            w * h * 4 <= SkinImageReader::maxPixelBytes && reader.info.output_components == 3)
        {
            juce::Image decoded(juce::Image::RGB, (int) w, (int) h, false);
            const juce::Image::BitmapData pixels(decoded, juce::Image::BitmapData::writeOnly);
            std::vector<JSAMPROW> rows((size_t) h);
            for (int y = 0; y < (int) h; ++y)
                rows[(size_t) y] = pixels.getLinePointer(y);
            if (pixels.pixelStride == 3 && jpegRows(reader, rows.data(), (JDIMENSION) h))
                image = decoded;
        }
    }
    jpeg_destroy_decompress(&reader.info);
    return image;
}

bool looksLikeGif(const void* data, size_t size)
{
    return size >= 3 && std::memcmp(data, "GIF", 3) == 0;
}

// PNG pictures go through libpng's own safe reader: the JUCE loader that sits on the system's libpng
// crashes inside libpng on a damaged stream (a bad data check in a 73-byte picture brought the
// editor down), while this reader reports every libpng error as a failed read.
juce::Image decodePng(const void* data, size_t size)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&png, data, size) == 0)
        return {};
    // Decoded straight into the picture: libpng's BGRA is JUCE's ARGB pixel as it lies in memory,
    // before premultiplying.
    png.format = PNG_FORMAT_BGRA;
    juce::Image image(juce::Image::ARGB, (int) png.width, (int) png.height, false);
    const juce::Image::BitmapData out(image, juce::Image::BitmapData::readWrite);
    static_assert(sizeof(juce::PixelARGB) == 4);
    // The row stride counts components, of one byte each here.
    if (out.pixelStride != 4 || png_image_finish_read(&png, nullptr, out.data, out.lineStride, nullptr) == 0)
    {
        png_image_free(&png);
        return {};
    }
    for (int y = 0; y < image.getHeight(); ++y)
    {
        auto* row = reinterpret_cast<juce::PixelARGB*>(out.getLinePointer(y));
        for (int x = 0; x < image.getWidth(); ++x)
            row[x].premultiply();
    }
    return image;
}
} // namespace

juce::Result SkinImageReader::checkFile(const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (auto read = readFileBytes(file, maxFileBytes, bytes); read.failed())
        return read;
    return checkSize(bytes.getData(), bytes.getSize());
}

juce::Image SkinImageReader::decode(const void* data, size_t size, juce::String* whyNot)
{
    if (const auto checked = checkSize(data, size); checked.failed())
    {
        if (whyNot != nullptr)
            *whyNot = checked.getErrorMessage();
        return {};
    }
    if (looksLikeGif(data, size))
    {
        if (whyNot != nullptr)
            *whyNot = "it is a GIF picture, which a skin does not show (PNG or JPEG)";
        return {};
    }
    auto image = looksLikePng(data, size) ? decodePng(data, size) : decodeJpeg(data, size);
    if (!image.isValid() && whyNot != nullptr)
        *whyNot = "its picture cannot be decoded";
    return image;
}

namespace
{
// Goes with JUCE's other objects at the library's shutdown, before its leak checks count images.
struct ImageCacheOfSkins : juce::DeletedAtShutdown
{
    ~ImageCacheOfSkins() override { clearSingletonInstance(); }

    juce::CriticalSection lock;
    std::map<juce::int64, juce::Image> images;
    // Pictures that did not read or decode, with the reason: painting asks for them again and
    // again, and each would otherwise read the file anew (up to its size limit) and be reported
    // every time.
    std::map<juce::int64, juce::String> refused;

    JUCE_DECLARE_SINGLETON(ImageCacheOfSkins, false)
};

JUCE_IMPLEMENT_SINGLETON(ImageCacheOfSkins)

ImageCacheOfSkins& skinImages()
{
    return *ImageCacheOfSkins::getInstance();
}
} // namespace

juce::Image SkinImageReader::load(const juce::File& file, juce::String* whyNot)
{
    // A changed file is read again.
    const auto key = file.hashCode64() + file.getLastModificationTime().toMilliseconds();
    auto& cache = skinImages();
    {
        const juce::ScopedLock sl(cache.lock);
        if (const auto it = cache.images.find(key); it != cache.images.end())
            return it->second;
        if (const auto it = cache.refused.find(key); it != cache.refused.end())
        {
            if (whyNot != nullptr)
                *whyNot = it->second;
            return {};
        }
    }
    juce::MemoryBlock bytes;
    juce::String reason;
    juce::Image image;
    if (const auto read = readFileBytes(file, maxFileBytes, bytes); read.failed())
        reason = read.getErrorMessage();
    else
        image = decode(bytes.getData(), bytes.getSize(), &reason);
    const juce::ScopedLock sl(cache.lock);
    if (image.isValid())
    {
        cache.images[key] = image;
        return image;
    }
    // Told once: the skin stays, without this picture.
    if (cache.refused.emplace(key, reason).second)
        std::cerr << "[Sorvane] " << file.getFullPathName() << " is not shown (" << reason << ")" << std::endl;
    if (whyNot != nullptr)
        *whyNot = reason;
    return {};
}

void SkinImageReader::releaseUnusedImages()
{
    auto& cache = skinImages();
    const juce::ScopedLock sl(cache.lock);
    for (auto it = cache.images.begin(); it != cache.images.end();)
    {
        // The cache's own reference is the only one left.
        if (it->second.getReferenceCount() <= 1)
            it = cache.images.erase(it);
        else
            ++it;
    }
    cache.refused.clear();
}
} // namespace halvek
