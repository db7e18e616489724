#pragma once

#include <juce_core/juce_core.h>
#include <memory>

namespace halvek
{
// The one way XML from outside (host state chunks, the preset library's files, presets, the
// clipboard, the settings file) reaches JUCE's XML parser. JUCE 7.0.5's parser reads past its buffer
// on invalid UTF-8, loops forever on a processing instruction inside an element, recurses once per
// nesting level, and expands DOCTYPE entities (even from other files). So the bytes are checked
// first against the plain XML the system writes itself: valid UTF-8 without NUL, no DOCTYPE,
// processing instructions only before the root element, only the five predefined entities and
// character references to real characters, ASCII names, matching end tags, nesting and attribute
// counts bounded. Only bytes that pass are parsed.
class SafeXmlReader
{
public:
    // Limits no file the system writes comes near: its documents nest three levels deep, carry at
    // most a few attributes per element and weigh some tens of kilobytes.
    static constexpr int maxDepth = 64;
    static constexpr int maxAttributesPerElement = 256;
    static constexpr juce::int64 maxDocumentBytes = 8 * 1024 * 1024;

    // Whether JUCE's parser may see these bytes; the failure says what is wrong and where.
    static juce::Result check(const char* data, size_t size);
    static juce::Result check(const juce::String& text);

    // The document element, or null with the reason in `whyNot` (when given).
    static std::unique_ptr<juce::XmlElement> parse(const void* data, size_t size, juce::String* whyNot = nullptr);
    static std::unique_ptr<juce::XmlElement> parse(const juce::String& text, juce::String* whyNot = nullptr);
    // Reads at most maxDocumentBytes of the file; a UTF-8 byte order mark is skipped.
    static std::unique_ptr<juce::XmlElement> parseFile(const juce::File& file, juce::String* whyNot = nullptr);
    // The XML of a state chunk as juce::AudioProcessor::copyXmlToBinary wrote it (magic number,
    // length, text).
    static std::unique_ptr<juce::XmlElement> parseStateChunk(const void* data, int sizeInBytes,
                                                             juce::String* whyNot = nullptr);

    // Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
    static bool isValidUtf8(const char* data, size_t size) noexcept;

    // The strict UTF-8 sequence that begins with s[0], a byte above 0x7f, of the `size` bytes there:
    // its length when it is well-formed, else the count of its bytes before the first that breaks it
    // (0 for a byte that begins no sequence).
    struct Utf8Sequence
    {
        size_t length;
        bool wellFormed;
    };
    static Utf8Sequence utf8Sequence(const unsigned char* s, size_t size) noexcept;
};
} // namespace halvek
