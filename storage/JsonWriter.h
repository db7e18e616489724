#pragma once

#include <juce_core/juce_core.h>

namespace halvek
{
// The JSON text of a value as JUCE writes it, except that it is always valid JSON: JUCE 7.0.5 writes
// the bell character (U+0007, which a gear package's name may hold) as "\a", an escape JSON does not
// have, and every reader, this program's own included, then refuses the whole file.
juce::String toJsonText(const juce::var& value, bool allOnOneLine, int maximumDecimalPlaces = 15);
} // namespace halvek
