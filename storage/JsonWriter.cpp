#include "storage/JsonWriter.h"

namespace halvek
{
juce::String toJsonText(const juce::var& value, bool allOnOneLine, int maximumDecimalPlaces)
{
    const auto text = juce::JSON::toString(value, allOnOneLine, maximumDecimalPlaces);
    if (!text.contains("\\a"))
        return text;
    // Backslashes in JUCE's output only ever begin an escape, so the bytes are read one escape at a
    // time (both bytes are ASCII: no UTF-8 sequence holds them).
    const auto* bytes = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();
    juce::MemoryOutputStream fixed(size + 64);
    for (size_t i = 0; i < size; ++i)
    {
        if (bytes[i] == '\\' && i + 1 < size)
        {
            if (bytes[i + 1] == 'a')
                fixed << "\\u0007";
            else
                fixed.write(bytes + i, 2);
            ++i;
            continue;
        }
        fixed.writeByte(bytes[i]);
    }
    return fixed.toUTF8();
}

namespace
{
void appendEscapedUnit(std::string& out, unsigned int unit)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex[(unit >> shift) & 0xF];
}
} // namespace

void appendJsonString(std::string& out, const juce::String& text)
{
    out += '"';
    for (auto t = text.getCharPointer();;)
    {
        const auto c = (juce::uint32) t.getAndAdvance();
        switch (c)
        {
            case 0:
                out += '"';
                return;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default:
                if (c >= 32 && c < 127)
                    out += (char) c;
                else if (c > 0xFFFF)
                {
                    // Beyond the first plane JUCE writes the UTF-16 pair, each half escaped.
                    const auto v = c - 0x10000;
                    appendEscapedUnit(out, 0xD800 + (v >> 10));
                    appendEscapedUnit(out, 0xDC00 + (v & 0x3FF));
                }
                else
                    appendEscapedUnit(out, c); // the bell too, which JUCE would write as "\a"
                break;
        }
    }
}
} // namespace halvek
