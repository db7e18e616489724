/*
 * Checks XML bytes before handing them to JUCE's parser, and gives back either an element tree or
 * null with a reason. The other ways in lead to the parse that takes bytes: it drops a byte order
 * mark, calls check, and builds the tree only after check has passed. check tests size, UTF-8 and
 * zero bytes before Checker walks the markup. Checker's methods share one cursor and return false
 * at the first problem, which ends the walk with the cursor near it.
 */
#include "storage/SafeXmlReader.h"

#include "storage/FileBytes.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace halvek
{
namespace
{
// Compared with a little-endian read, so a chunk begins with the bytes 56 43 32 21.
constexpr juce::uint32 stateChunkMagic = 0x21324356; // what juce::AudioProcessor::copyXmlToBinary writes first

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Bytes of a multi-byte UTF-8 character fall outside these ranges whether char is signed or not,
// so a name holding one is refused.
bool isNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Gives -1 for a character that is no digit in the base, so 'a' is 10 in hex and -1 in decimal.
int digitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Walks the document once, without recursion, accepting only the plain XML described in the header.
class Checker
{
public:
    Checker(const char* data, size_t size) : start(data), p(data), end(data + size) {}

    // The byte offset is where the cursor stopped, counted from the start of the checked text.
    // parse has removed a byte order mark by then, so the mark is not counted.
    juce::Result run()
    {
        if (!document())
            return juce::Result::fail(problem + " (byte " + juce::String((juce::int64)(p - start)) + ")");
        return juce::Result::ok();
    }

private:
    const char* start;
    // The cursor stays between start and end: a step over several bytes follows a startsWith or a
    // search that has matched them.
    const char* p;
    const char* end;
    juce::String problem;

    // Returns false so a caller can record and leave in one statement. Callers pass on a false
    // from a method that has already recorded its reason, so the innermost reason is the one
    // reported.
    bool fail(const char* what)
    {
        problem = what;
        return false;
    }

    bool atEnd() const { return p >= end; }

    bool startsWith(std::string_view text) const
    {
        // The length is compared first, which keeps memcmp from reading past the end.
        return (size_t) (end - p) >= text.size() && std::memcmp(p, text.data(), text.size()) == 0;
    }

    void skipSpace()
    {
        while (p < end && isSpace(*p))
            ++p;
    }

    // Moves past the next `terminator`; false when there is none.
    bool skipPast(std::string_view terminator)
    {
        // On a miss the cursor stays put, so the error points at the start of the unfinished part
        // and not at the end of the text.
        const auto* found = std::search(p, end, terminator.begin(), terminator.end());
        if (found == end)
            return false;
        p = found + terminator.size();
        return true;
    }

    // The name is a view into the checked bytes, not a copy, so it is valid only while they are.
    bool name(std::string_view& out)
    {
        if (atEnd() || !isNameStart(*p))
            return fail("a name was expected");
        const auto* first = p;
        while (p < end && isNameChar(*p))
            ++p;
        out = std::string_view(first, (size_t) (p - first));
        return true;
    }

    // Expects the cursor on '&' and leaves it after ';'. The entity names are matched with their
    // semicolon, so "&amp" without one is refused.
    bool reference()
    {
        ++p; // '&'
        for (std::string_view entity : {"lt;", "gt;", "amp;", "quot;", "apos;"})
        {
            if (startsWith(entity))
            {
                p += entity.size();
                return true;
            }
        }
        if (atEnd() || *p != '#')
            return fail("an entity other than the five of XML");
        ++p;
        // Only a lower-case x marks hex, as in XML: in "&#X41;" the X is taken for a decimal digit
        // and refused.
        const bool hex = p < end && *p == 'x';
        if (hex)
            ++p;
        // Six hex digits reach 0xffffff and seven decimal ones 9999999. Both exceed the highest
        // character, 0x10ffff, yet fit in 32 bits, so value cannot overflow before the range test.
        // Leading zeros count as digits.
        const int maxDigits = hex ? 6 : 7;
        juce::uint32 value = 0;
        int digits = 0;
        for (; p < end && *p != ';'; ++p)
        {
            const int d = digitValue(*p, hex);
            if (d < 0 || ++digits > maxDigits)
                return fail("a malformed character reference");
            // For "&#x41;" value becomes 4, then 4 * 16 + 1 = 65, the letter A.
            value = value * (hex ? 16u : 10u) + (juce::uint32) d;
        }
        if (atEnd() || digits == 0)
            return fail("a malformed character reference");
        ++p; // ';'
        // "&#0;" would bring in the zero character that check refuses as a raw byte. The range
        // d800 to dfff holds surrogates, which are not characters.
        if (value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return fail("a character reference to no character");
        return true;
    }

    bool attributeValue()
    {
        if (atEnd() || (*p != '"' && *p != '\''))
            return fail("a quoted attribute value was expected");
        // The value ends at the same kind of quote that opened it, so the other kind may stand
        // inside.
        const char quote = *p++;
        while (p < end && *p != quote)
        {
            if (*p == '<')
                return fail("'<' inside an attribute value");
            if (*p == '&')
            {
                if (!reference())
                    return false;
            }
            else
            {
                ++p;
            }
        }
        if (atEnd())
            return fail("an attribute value without its closing quote");
        ++p;
        return true;
    }

    // After '<' and the name: attributes up to '>' or '/>'.
    bool tagRest(bool& selfClosing)
    {
        // Names seen on this tag, searched one by one for duplicates. The attribute limit also
        // bounds the cost of that search.
        std::vector<std::string_view> attributes;
        for (;;)
        {
            // Noted before the space is skipped, because only an attribute needs it: "<a>" and
            // "<a/>" pass without any, while in <a b="1"c="2"> the second attribute is refused.
            const bool spaced = p < end && isSpace(*p);
            skipSpace();
            if (atEnd())
                return fail("an unfinished tag");
            if (*p == '>')
            {
                ++p;
                selfClosing = false;
                return true;
            }
            if (startsWith("/>"))
            {
                p += 2;
                selfClosing = true;
                return true;
            }
            if (!spaced)
                return fail("attributes must be separated by white space");
            std::string_view attribute;
            if (!name(attribute))
                return false;
            if (std::find(attributes.begin(), attributes.end(), attribute) != attributes.end())
                return fail("an attribute given twice");
            attributes.push_back(attribute);
            // Counted after the push, so 256 attributes pass and the 257th fails before its value
            // is read.
            if ((int) attributes.size() > SafeXmlReader::maxAttributesPerElement)
                return fail("too many attributes on one element");
            skipSpace();
            if (atEnd() || *p != '=')
                return fail("'=' was expected after an attribute name");
            ++p;
            skipSpace();
            if (!attributeValue())
                return false;
        }
    }

    // At '<' of a start tag; an element that is not empty becomes the innermost open one.
    bool startTag(std::vector<std::string_view>& open)
    {
        ++p;
        std::string_view element;
        if (!name(element))
            return false;
        bool selfClosing = false;
        if (!tagRest(selfClosing))
            return false;
        // An empty element has no end tag to wait for, so it never joins the stack. A root such as
        // "<a/>" leaves the stack empty, and document goes straight on to what follows the root.
        if (selfClosing)
            return true;
        open.push_back(element);
        return (int) open.size() <= SafeXmlReader::maxDepth || fail("elements nested too deeply");
    }

    bool comment()
    {
        // The search starts after the whole opening, so the dashes of "<!-->" cannot serve as its
        // end too.
        p += 4; // "<!--"
        return skipPast("-->") || fail("an unfinished comment");
    }

    bool document()
    {
        // Before the root: white space, comments, and processing instructions (the XML declaration).
        for (;;)
        {
            skipSpace();
            if (atEnd())
                return fail("no root element");
            // The contents are skipped unread, so an encoding named in the XML declaration has no
            // effect on this check.
            if (startsWith("<?"))
            {
                p += 2;
                if (!skipPast("?>"))
                    return fail("an unfinished processing instruction");
                continue;
            }
            if (startsWith("<!--"))
            {
                if (!comment())
                    return false;
                continue;
            }
            // Must come after the comment test, since "<!--" begins with "<!" as well. The tests
            // inside the root keep the same order for comments and CDATA.
            if (startsWith("<!"))
                return fail("a DOCTYPE or other declaration");
            if (*p != '<')
                return fail("text before the root element");
            break;
        }

        std::vector<std::string_view> open;
        if (!startTag(open))
            return false;
        // The stack holds the names of the open elements, innermost last. The loop ends when the
        // root's end tag empties it.
        while (!open.empty())
        {
            if (atEnd())
                return fail("an element without its end tag");
            if (*p == '&')
            {
                if (!reference())
                    return false;
                continue;
            }
            if (*p != '<')
            {
                // Plain text, passed over byte by byte. Multi-byte characters need no care here,
                // as check has already validated them.
                ++p;
                continue;
            }
            if (startsWith("</"))
            {
                p += 2;
                std::string_view closing;
                if (!name(closing))
                    return false;
                skipSpace();
                if (atEnd() || *p != '>')
                    return fail("an unfinished end tag");
                ++p;
                // Only the innermost element may close: in "<a><b></a>" the name a is compared
                // with b and refused.
                if (open.empty() || open.back() != closing)
                    return fail("an end tag that does not match its element");
                open.pop_back();
                continue;
            }
            if (startsWith("<!--"))
            {
                if (!comment())
                    return false;
                continue;
            }
            if (startsWith("<![CDATA["))
            {
                // '<' and '&' are ordinary text in a CDATA section, so its contents skip the tag
                // and reference tests.
                p += 9;
                if (!skipPast("]]>"))
                    return fail("an unfinished CDATA section");
                continue;
            }
            if (startsWith("<?"))
                return fail("a processing instruction inside the document");
            if (startsWith("<!"))
                return fail("a declaration inside the document");

            if (!startTag(open))
                return false;
        }

        // After the root: white space and comments only.
        for (;;)
        {
            skipSpace();
            if (atEnd())
                return true;
            if (!startsWith("<!--"))
                return fail("something after the root element");
            if (!comment())
                return false;
        }
    }
};

size_t byteOrderMarkLength(const char* data, size_t size)
{
    // The casts matter where char is signed: 0xef would read as a negative number and never match.
    return size >= 3 && (unsigned char) data[0] == 0xef && (unsigned char) data[1] == 0xbb &&
                   (unsigned char) data[2] == 0xbf
               ? 3
               : 0;
}

std::unique_ptr<juce::XmlElement> refuse(const juce::String& reason, juce::String* whyNot)
{
    if (whyNot != nullptr)
        *whyNot = reason;
    return nullptr;
}
} // namespace

bool SafeXmlReader::isValidUtf8(const char* data, size_t size) noexcept
{
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    while (i < size)
    {
        if (s[i] < 0x80)
        {
            ++i;
            continue;
        }
        // Gets the count of bytes left, so a character cut off by the end of the text is
        // malformed. A well-formed one is at least two bytes long, so the loop always advances.
        const auto sequence = utf8Sequence(s + i, size - i);
        if (!sequence.wellFormed)
            return false;
        i += sequence.length;
    }
    return true;
}

// The first byte sets how many continuation bytes follow and may narrow the range of the first of
// them. The bytes e2 82 ac give {3, true}; e0 80 80 gives {1, false}, because 80 is below a0.
SafeXmlReader::Utf8Sequence SafeXmlReader::utf8Sequence(const unsigned char* s, size_t size) noexcept
{
    const unsigned c = s[0];
    size_t extra = 0;
    unsigned low = 0x80, high = 0xbf; // the allowed range of the first continuation byte
    // c0 and c1 could only start overlong forms of ASCII, so two-byte sequences begin at c2.
    if (c >= 0xc2 && c <= 0xdf)
        extra = 1;
    else if (c >= 0xe0 && c <= 0xef)
    {
        extra = 2;
        if (c == 0xe0)
            low = 0xa0; // overlong
        else if (c == 0xed)
            high = 0x9f; // surrogates
    }
    else if (c >= 0xf0 && c <= 0xf4)
    {
        extra = 3;
        if (c == 0xf0)
            low = 0x90; // overlong
        else if (c == 0xf4)
            high = 0x8f; // above U+10FFFF
    }
    else
        return {0, false};
    for (size_t k = 1; k <= extra; ++k)
    {
        // The size is tested before the byte is read. With e2 82 and nothing after, k reaches 2
        // and the result is {2, false}.
        if (k >= size || s[k] < low || s[k] > high)
            return {k, false};
        // The narrowed range holds for the first continuation byte only; later ones take the full
        // 80 to bf.
        low = 0x80;
        high = 0xbf;
    }
    return {extra + 1, true};
}

juce::Result SafeXmlReader::check(const char* data, size_t size)
{
    if (size == 0)
        return juce::Result::fail("empty");
    // This limit also lets parse cast the size to int without loss.
    if (size > (size_t) maxDocumentBytes)
        return juce::Result::fail("larger than " + juce::String(maxDocumentBytes) + " bytes");
    if (!isValidUtf8(data, size))
        return juce::Result::fail("not valid UTF-8");
    // A separate test, because a zero byte is valid UTF-8 and passes the one above.
    if (std::memchr(data, 0, size) != nullptr)
        return juce::Result::fail("a zero byte inside the text");
    return Checker(data, size).run();
}

juce::Result SafeXmlReader::check(const juce::String& text)
{
    // The byte count leaves out the string's terminator, which would otherwise be refused as a
    // zero byte.
    return check(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

std::unique_ptr<juce::XmlElement> SafeXmlReader::parse(const void* data, size_t size, juce::String* whyNot)
{
    const auto* text = static_cast<const char*>(data);
    const auto bom = byteOrderMarkLength(text, size);
    text += bom;
    size -= bom;
    if (const auto checked = check(text, size); checked.failed())
        return refuse(checked.getErrorMessage(), whyNot);
    juce::XmlDocument document(juce::String::fromUTF8(text, (int) size));
    auto xml = document.getDocumentElement();
    // JUCE may still turn down text that passed the check; its own message is then preferred to
    // the general one.
    if (xml == nullptr)
        return refuse(document.getLastParseError().isNotEmpty() ? document.getLastParseError()
                                                                : juce::String("not an XML document"),
                      whyNot);
    return xml;
}

std::unique_ptr<juce::XmlElement> SafeXmlReader::parse(const juce::String& text, juce::String* whyNot)
{
    return parse(text.toRawUTF8(), text.getNumBytesAsUTF8(), whyNot);
}

std::unique_ptr<juce::XmlElement> SafeXmlReader::parseFile(const juce::File& file, juce::String* whyNot)
{
    // A file that uses the extra room without having a mark is read, but check then refuses it as
    // too large.
    juce::MemoryBlock bytes;
    // Room for a byte order mark before a document of the largest size.
    if (const auto read = readFileBytes(file, maxDocumentBytes, bytes, 3); read.failed())
        return refuse(read.getErrorMessage(), whyNot);
    return parse(bytes.getData(), bytes.getSize(), whyNot);
}

std::unique_ptr<juce::XmlElement> SafeXmlReader::parseStateChunk(const void* data, int sizeInBytes,
                                                                 juce::String* whyNot)
{
    // The size test comes before the read of the magic number, and asks for at least one byte of
    // text after the 8-byte header.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != stateChunkMagic)
        return refuse("not a state chunk", whyNot);
    // Read as a signed number, so a length above 0x7fffffff turns negative and is refused below.
    const auto length = (int) juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4));
    if (length <= 0)
        return refuse("an empty state chunk", whyNot);
    // Takes the smaller of the bytes present and the length declared. In a 100-byte chunk, a
    // declared 200 gives 92, while a declared 50 gives 50 and the rest is ignored.
    return parse(juce::addBytesToPointer(data, 8), (size_t) juce::jmin(sizeInBytes - 8, length), whyNot);
}
} // namespace halvek
