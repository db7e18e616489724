#include "storage/JsonDocumentParser.h"

#include "storage/ExactDecimal.h"
#include "storage/LargeBuffer.h"
#include "storage/SafeJsonReader.h"
#include "storage/SafeXmlReader.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <locale.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace halvek
{
namespace
{
using Json = nlohmann::json;

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80)
        out += (char) cp;
    else if (cp < 0x800)
    {
        out += (char) (0xC0 | (cp >> 6));
        out += (char) (0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += (char) (0xE0 | (cp >> 12));
        out += (char) (0x80 | ((cp >> 6) & 0x3F));
        out += (char) (0x80 | (cp & 0x3F));
    }
    else
    {
        out += (char) (0xF0 | (cp >> 18));
        out += (char) (0x80 | ((cp >> 12) & 0x3F));
        out += (char) (0x80 | ((cp >> 6) & 0x3F));
        out += (char) (0x80 | (cp & 0x3F));
    }
}

// A number that std::from_chars reports out of range (beyond a double, or so small that it rounds
// to zero) converted as strtod does, in the C locale whatever the program's locale is.
double convertOutOfRange(const char* first, const char* last)
{
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", (locale_t) 0);
    char buffer[SafeJsonReader::maxNumberLength + 1];
    const auto length = std::min((std::size_t)(last - first), sizeof(buffer) - 1);
    std::copy(first, first + length, buffer);
    buffer[length] = 0;
    return ::strtod_l(buffer, nullptr, cLocale);
}

class Parser
{
public:
    Parser(std::string_view text, const JsonDocumentParser::Options& options)
        : begin(reinterpret_cast<const unsigned char*>(text.data())), p(begin), end(begin + text.size()),
          options(options)
    {
    }

    juce::String problem;

    bool run(Json& root)
    {
        if (p < end && *p == 0xEF)
        {
            tokenStart = p;
            if (end - p < 3 || p[1] != 0xBB || p[2] != 0xBF)
                return syntax("invalid BOM; must be 0xEF 0xBB 0xBF if given", std::min(p + 3, end));
            p += 3;
        }
        // Where the next value goes; nullptr when it is read but not kept.
        Json* target = &root;
        for (;;)
        {
            skipWhitespace();
            if (p == end)
            {
                tokenStart = p;
                return syntax("unexpected end of input; expected '[', '{', or a literal", p);
            }
            const bool packable = packNext;
            packNext = false;
            if (*p == '{' || *p == '[')
            {
                const bool object = *p == '{';
                if (frames.size() >= (std::size_t) SafeJsonReader::maxDepth)
                    return fail("nested too deeply");
                if (!object && packable && target != nullptr)
                {
                    const auto* start = p;
                    Json::binary_t::container_type floats;
                    const auto packed = floatList(floats);
                    if (packed == List::failed)
                        return false;
                    if (packed == List::packed)
                    {
                        *target = Json::binary(std::move(floats));
                        if (!afterValue(target))
                            return done;
                        continue;
                    }
                    // Read again, checked as every value is, but only counted.
                    p = start;
                    frames.push_back({nullptr, false, 0, target});
                }
                else
                {
                    if (target != nullptr)
                        *target = Json(object ? Json::value_t::object : Json::value_t::array);
                    frames.push_back({target, object, 0, nullptr});
                }
                ++p;
                skipWhitespace();
                if (p == end || *p != closer(frames.back()))
                {
                    if (!slot(frames.back(), target))
                        return false;
                    continue;
                }
                ++p;
                close();
            }
            else if (!scalar(target))
                return false;
            if (!afterValue(target))
                return done;
        }
    }

private:
    struct Frame
    {
        Json* container; // nullptr: a container read but not kept
        bool object;
        std::size_t members; // or elements
        Json* countInto;     // where a list of the float list's name that is not only numbers is counted
    };

    const unsigned char* const begin;
    const unsigned char* p;
    const unsigned char* const end;
    const JsonDocumentParser::Options& options;
    std::vector<Frame> frames;
    std::string scratch; // a string with escapes, decoded
    const unsigned char* tokenStart = nullptr;

    // Whether the next value is a member named options.floatListName.
    bool packNext = false;
    // The outcome once afterValue() returns false.
    bool done = false;

    static unsigned char closer(const Frame& frame) { return frame.object ? '}' : ']'; }

    void close()
    {
        const auto& frame = frames.back();
        if (frame.countInto != nullptr)
        {
            const auto count = (std::uint64_t) frame.members;
            Json::binary_t::container_type bytes(sizeof(count));
            std::memcpy(bytes.data(), &count, sizeof(count));
            *frame.countInto = Json::binary(std::move(bytes), JsonDocumentParser::mixedListSubtype);
        }
        frames.pop_back();
    }

    // After a value: closes what ends here, then finds the place of the next member or element.
    // False when the document ends here (`done` tells whether it was well-formed) or an error stops it.
    bool afterValue(Json*& target)
    {
        for (;;)
        {
            skipWhitespace();
            tokenStart = p;
            if (frames.empty())
            {
                // nlohmann's lexer takes a NUL byte outside a string for the end of the input.
                done = p == end || *p == 0 || syntax("expected end of input", p + 1);
                return false;
            }
            auto& frame = frames.back();
            if (p < end && *p == ',')
            {
                ++p;
                done = false;
                return slot(frame, target);
            }
            if (p < end && *p == closer(frame))
            {
                ++p;
                close();
                continue;
            }
            done = syntax(frame.object ? "expected ',' or '}'" : "expected ',' or ']'", std::min(p + 1, end));
            return false;
        }
    }

    enum class List
    {
        packed,
        notOnlyNumbers,
        failed
    };

    // An array of numbers only, at p, as floats in native byte order; notOnlyNumbers leaves p
    // anywhere (the caller reads the array again as values).
    List floatList(Json::binary_t::container_type& out)
    {
        // Every number takes a byte and a comma at least: room for as many as the rest of the text can
        // hold is reserved but not touched, so that the list is never copied as it grows. Floats are
        // gathered a stretch at a time and appended, so that every byte of the list is written once
        // (making it valid first would zero it all beforehand).
        const auto room = ((std::size_t)(end - p) / 2 + 1) * sizeof(float);
        out.clear();
        out.reserve(room);
        LargeBuffer::adviseLargePages(out.data(), room);
        float stretch[4096];
        std::size_t inStretch = 0;
        const auto append = [&]
        {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(stretch);
            out.insert(out.end(), bytes, bytes + inStretch * sizeof(float));
            inStretch = 0;
        };
        ++p;
        skipWhitespace();
        if (p < end && *p == ']')
        {
            ++p;
            return List::packed;
        }
        for (;;)
        {
            if (p == end || !(*p == '-' || isDigit(*p)))
                return List::notOnlyNumbers;
            tokenStart = p;
            const float f = smallInteger() ? (float) pendingInteger : nextFloat();
            if (failedNumber)
                return List::failed;
            stretch[inStretch++] = f;
            if (inStretch == std::size(stretch))
                append();
            skipWhitespace();
            if (p < end && *p == ',')
            {
                ++p;
                skipWhitespace();
                continue;
            }
            if (p < end && *p == ']')
            {
                ++p;
                append();
                if (out.capacity() > 2 * out.size() + sizeof(stretch))
                    out.shrink_to_fit();
                return List::packed;
            }
            return List::notOnlyNumbers;
        }
    }

    std::int64_t pendingInteger = 0;
    bool failedNumber = false;

    // Most weights of a list of many are short: a whole number of a few digits, in the grammar's
    // own form (no leading zero), not followed by a fraction or exponent, is taken here in passing.
    bool smallInteger()
    {
        const auto* q = p;
        const bool negative = *q == '-';
        if (negative)
            ++q;
        if (q == end || !isDigit(*q) || (*q == '0' && q + 1 < end && isDigit(q[1])))
            return false;
        std::int64_t value = 0;
        int length = 0;
        for (; q < end && isDigit(*q) && length < 9; ++q, ++length)
            value = value * 10 + (*q - '0');
        if (q < end && (isDigit(*q) || *q == '.' || *q == 'e' || *q == 'E'))
            return false;
        pendingInteger = negative ? -value : value;
        p = q;
        return true;
    }

    float nextFloat()
    {
        Number n;
        failedNumber = !readNumber(n);
        return (float) n.asDouble();
    }

    void skipWhitespace()
    {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }

    bool fail(const char* what)
    {
        problem = what;
        return false;
    }

    // Worded as nlohmann's messages are, with a short excerpt of the token (every byte that is not
    // printable ASCII named), so that the message is built in time that does not grow with the file.
    bool syntax(const char* reason, const unsigned char* readTo)
    {
        const auto* lineStart = begin;
        std::size_t line = 1;
        for (const auto* q = begin; q < readTo; ++q)
            if (*q == '\n')
            {
                ++line;
                lineStart = q + 1;
            }
        constexpr std::size_t maxExcerpt = 40;
        std::string excerpt;
        const auto* from = tokenStart != nullptr && tokenStart < readTo ? tokenStart : readTo;
        const auto* to = readTo - from > (std::ptrdiff_t) maxExcerpt ? from + maxExcerpt : readTo;
        for (const auto* q = from; q < to; ++q)
            JsonDocumentParser::appendQuoted(excerpt, *q);
        if (to < readTo)
            excerpt += "...";
        problem = "parse error at line " + juce::String((juce::int64) line) + ", column " +
                  juce::String((juce::int64)(readTo - lineStart)) + ": syntax error - " + reason + "; last read: '" +
                  juce::String(excerpt) + "'";
        return false;
    }

    // The place of the next member (its name and colon read) or element of `frame`.
    bool slot(Frame& frame, Json*& target)
    {
        if (!frame.object)
        {
            ++frame.members;
            target = frame.container != nullptr ? &frame.container->get_ref<Json::array_t&>().emplace_back() : nullptr;
            return true;
        }
        skipWhitespace();
        tokenStart = p;
        if (p == end || *p != '"')
            return syntax("expected a string as an object's key", std::min(p + 1, end));
        std::string_view name;
        if (!string(name))
            return false;
        if (name.empty())
            return fail("an empty key");
        skipWhitespace();
        tokenStart = p;
        if (p == end || *p != ':')
            return syntax("expected ':'", std::min(p + 1, end));
        ++p;
        ++frame.members;
        packNext = !options.floatListName.empty() && name == options.floatListName;
        if (frame.container == nullptr ||
            (options.keepMember && frame.members > options.wholeObjectMembers && !options.keepMember(name)))
            target = nullptr;
        else
            target = &frame.container->get_ref<Json::object_t&>()[std::string(name)];
        return true;
    }

    bool scalar(Json* target)
    {
        tokenStart = p;
        const auto c = *p;
        if (c == '"')
        {
            std::string_view text;
            if (!string(text))
                return false;
            if (target != nullptr)
                *target = std::string(text);
            return true;
        }
        if (c == '-' || isDigit(c))
            return number(target);
        if (c == 't')
            return literal("true", target, Json(true));
        if (c == 'f')
            return literal("false", target, Json(false));
        if (c == 'n')
            return literal("null", target, Json());
        if (c == ']' || c == '}' || c == ',' || c == ':')
            return syntax("unexpected character; expected '[', '{', or a literal", p + 1);
        return syntax("invalid literal", p + 1);
    }

    bool literal(std::string_view word, Json* target, Json value)
    {
        for (const char w : word)
        {
            if (p == end || *p != (unsigned char) w)
                return syntax("invalid literal", std::min(p + 1, end));
            ++p;
        }
        if (target != nullptr)
            *target = std::move(value);
        return true;
    }

    // The text of a string, in place when it holds no escape, else decoded into `scratch`.
    bool string(std::string_view& out)
    {
        ++p; // the opening quote
        const auto* stretch = p;
        bool escaped = false;
        for (;;)
        {
            skipPlainText();
            if (p == end)
                return syntax("invalid string: missing closing quote", p);
            const auto c = *p;
            if (c == '"')
            {
                if (escaped)
                {
                    scratch.append(reinterpret_cast<const char*>(stretch), (std::size_t)(p - stretch));
                    out = scratch;
                }
                else
                    out = std::string_view(reinterpret_cast<const char*>(stretch), (std::size_t)(p - stretch));
                ++p;
                return true;
            }
            if (c == '\\')
            {
                if (!escaped)
                    scratch.clear();
                escaped = true;
                scratch.append(reinterpret_cast<const char*>(stretch), (std::size_t)(p - stretch));
                ++p;
                if (!escape())
                    return false;
                stretch = p;
                continue;
            }
            if (c < 0x20)
                return syntax("invalid string: control character must be escaped", p + 1);
            if (c < 0x80)
            {
                ++p;
                continue;
            }
            if (!utf8())
                return false;
        }
    }

    // Skips eight bytes at a time while none of them ends the stretch of a string that needs no
    // look: a quote, a backslash, a control character or a byte of a multi-byte sequence.
    void skipPlainText()
    {
        constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        const auto anyZero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
        while (end - p >= 8)
        {
            std::uint64_t x = 0;
            std::memcpy(&x, p, sizeof(x));
            if (((x & highs) | anyZero(x ^ (ones * '"')) | anyZero(x ^ (ones * '\\')) |
                 ((x - ones * 0x20) & ~x & highs)) != 0)
                return;
            p += 8;
        }
    }

    // One UTF-8 sequence as RFC 3629 allows it: no overlong forms, no surrogates, nothing beyond
    // U+10FFFF. The error names the byte that breaks it.
    bool utf8()
    {
        const auto sequence = SafeXmlReader::utf8Sequence(p, (std::size_t)(end - p));
        p += sequence.length;
        return sequence.wellFormed || syntax("invalid string: ill-formed UTF-8 byte", std::min(p + 1, end));
    }

    bool hex4(std::uint32_t& out)
    {
        out = 0;
        for (int i = 0; i < 4; ++i)
        {
            const int digit = p < end ? hexValue(*p) : -1;
            if (digit < 0)
                return syntax("invalid string: '\\u' must be followed by 4 hex digits", std::min(p + 1, end));
            out = out * 16 + (std::uint32_t) digit;
            ++p;
        }
        return true;
    }

    // After a backslash.
    bool escape()
    {
        if (p == end)
            return syntax("invalid string: forbidden character after backslash", p);
        switch (*p++)
        {
        case '"':
            scratch += '"';
            return true;
        case '\\':
            scratch += '\\';
            return true;
        case '/':
            scratch += '/';
            return true;
        case 'b':
            scratch += '\b';
            return true;
        case 'f':
            scratch += '\f';
            return true;
        case 'n':
            scratch += '\n';
            return true;
        case 'r':
            scratch += '\r';
            return true;
        case 't':
            scratch += '\t';
            return true;
        case 'u':
            break;
        default:
            return syntax("invalid string: forbidden character after backslash", p);
        }
        std::uint32_t cp = 0;
        if (!hex4(cp))
            return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF)
            return syntax("invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF", p);
        if (cp >= 0xD800 && cp <= 0xDBFF)
        {
            constexpr auto unpaired = "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF";
            if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                return syntax(unpaired, std::min(p + 2, end));
            p += 2;
            std::uint32_t low = 0;
            if (!hex4(low))
                return false;
            if (low < 0xDC00 || low > 0xDFFF)
                return syntax(unpaired, p);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(scratch, cp);
        return true;
    }

    bool digits(const char* after)
    {
        if (p == end || !isDigit(*p))
            return syntax(after, std::min(p + 1, end));
        while (p < end && isDigit(*p))
            ++p;
        return true;
    }

    struct Number
    {
        enum class Kind
        {
            integer,
            unsignedInteger,
            floating
        } kind = Kind::floating;
        std::int64_t integer = 0;
        std::uint64_t unsignedInteger = 0;
        double floating = 0.0;

        double asDouble() const
        {
            return kind == Kind::integer           ? (double) integer
                   : kind == Kind::unsignedInteger ? (double) unsignedInteger
                                                   : floating;
        }
    };

    bool number(Json* target)
    {
        Number n;
        if (!readNumber(n))
            return false;
        if (target != nullptr)
        {
            if (n.kind == Number::Kind::integer)
                *target = n.integer;
            else if (n.kind == Number::Kind::unsignedInteger)
                *target = n.unsignedInteger;
            else
                *target = n.floating;
        }
        return true;
    }

    // Integers as nlohmann reads them: without sign an unsigned 64-bit number, with one a signed one,
    // and a double when it does not fit; every other number a double.
    bool readNumber(Number& out)
    {
        const auto* start = p;
        const bool negative = *p == '-';
        if (negative)
            ++p;
        if (p < end && *p == '0')
            ++p;
        else if (!digits("invalid number; expected digit after '-'"))
            return false;
        bool integral = true;
        if (p < end && *p == '.')
        {
            ++p;
            if (!digits("invalid number; expected digit after '.'"))
                return false;
            integral = false;
        }
        if (p < end && (*p == 'e' || *p == 'E'))
        {
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            if (!digits("invalid number; expected digit after exponent sign"))
                return false;
            integral = false;
        }
        const auto* first = reinterpret_cast<const char*>(start);
        const auto* last = reinterpret_cast<const char*>(p);
        if (integral)
        {
            if (negative)
            {
                if (const auto r = std::from_chars(first, last, out.integer); r.ec == std::errc() && r.ptr == last)
                {
                    out.kind = Number::Kind::integer;
                    return true;
                }
            }
            else if (const auto r = std::from_chars(first, last, out.unsignedInteger);
                     r.ec == std::errc() && r.ptr == last)
            {
                out.kind = Number::Kind::unsignedInteger;
                return true;
            }
        }
        if (last - first > (std::ptrdiff_t) SafeJsonReader::maxNumberLength)
            return fail("a number longer than the system ever writes");
        double value = 0.0;
        if (!ExactDecimal::toDouble(std::string_view(first, (std::size_t)(last - first)), value))
        {
            const auto r = std::from_chars(first, last, value);
            if (r.ec == std::errc::result_out_of_range)
                value = convertOutOfRange(first, last);
        }
        // Every number of the system's files fits a float: anything beyond could not be converted.
        if (!std::isfinite(value) || std::abs(value) > (double) FLT_MAX)
            return fail("a number out of range");
        out.kind = Number::Kind::floating;
        out.floating = value;
        return true;
    }
};
} // namespace

juce::Result JsonDocumentParser::parse(std::string_view text, nlohmann::json& result, const Options& options)
{
    Json root;
    Parser parser(text, options);
    if (!parser.run(root))
        return juce::Result::fail(parser.problem.isNotEmpty() ? parser.problem : juce::String("not JSON"));
    result = std::move(root);
    return juce::Result::ok();
}

juce::Result JsonDocumentParser::parse(std::string_view text, nlohmann::json& result)
{
    return parse(text, result, Options{});
}

void JsonDocumentParser::appendQuoted(std::string& out, unsigned char byte)
{
    if (byte >= 0x20 && byte < 0x7f)
    {
        out += (char) byte;
        return;
    }
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\x";
    out += hex[byte >> 4];
    out += hex[byte & 15];
}
} // namespace halvek
