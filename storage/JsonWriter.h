#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace halvek
{
// The JSON text of a value as JUCE writes it, except that it is always valid JSON: JUCE 7.0.5 writes
// the bell character (U+0007, which a gear package's name may hold) as "\a", an escape JSON does not
// have, and every reader, this program's own included, then refuses the whole file.
juce::String toJsonText(const juce::var& value, bool allOnOneLine, int maximumDecimalPlaces = 15);

// Appends `text` as a quoted JSON string, byte for byte as toJsonText writes a string value. For
// stores written entry by entry: a juce::var per name, and a stream per var, cost more than the
// writing itself when a table holds hundreds of thousands of names.
void appendJsonString(std::string& out, const juce::String& text);
} // namespace halvek
