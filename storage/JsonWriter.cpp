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
} // namespace halvek
