#pragma once

#include <juce_graphics/juce_graphics.h>

namespace halvek
{
// Reads the picture files of skins. JUCE's decoders size their pixel buffer from the header alone and
// write into it even when that allocation failed, so a small file that declares a huge picture brings
// the process down: every header is checked first (PNG, JPEG and GIF, the formats JUCE decodes)
// against the largest picture a skin needs, and nothing else is decoded.
class SkinImageReader
{
public:
    // Far beyond any screen a skin is drawn on, at twice its size.
    static constexpr int maxSide = 16384;
    static constexpr juce::int64 maxPixelBytes = 256 * 1024 * 1024; // width * height * 4
    static constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;

    // Fails with the reason when the header of a PNG, JPEG or GIF declares a picture beyond the limits
    // above. Anything else passes: JUCE refuses other formats and cut headers by itself, without
    // sizing anything.
    static juce::Result checkSize(const void* data, size_t size);

    // Reads the file (through the one file reader, so a FIFO or device is refused too) and checks it.
    static juce::Result checkFile(const juce::File& file);

    // The picture the bytes hold, decoded only when their header passes checkSize; a null image
    // with the reason otherwise.
    static juce::Image decode(const void* data, size_t size, juce::String* whyNot = nullptr);

    // The decoded picture, cached by file and modification time, or a null image with the reason.
    // The cache is the reader's own, not JUCE's: JUCE's runs a timer that the library's shutdown then
    // deletes on whichever thread the host releases the last instance from.
    static juce::Image load(const juce::File& file, juce::String* whyNot = nullptr);

    // Drops the cached pictures that nothing else holds.
    static void releaseUnusedImages();
};
} // namespace halvek
