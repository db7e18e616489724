#pragma once

#include <functional>
#include <juce_data_structures/juce_data_structures.h>

namespace halvek
{
// A parameter state from outside (a host's chunk, a preset, the clipboard) may hold any number of
// entries. Of its children only the PARAM entries whose id `isParameter` knows are kept, the first
// of each id (the one the parameter tree would take), and the legacy "eq_" entries whose current
// counterpart it knows, for the EQ migration that follows. The rest are dropped in one pass, so the
// cost is linear in the state and nothing unknown lives on in the parameter tree (which is copied
// whenever the window compares it with the saved preset). Returns the number dropped.
int keepKnownParameters(juce::ValueTree& state, const std::function<bool(const juce::String&)>& isParameter);
} // namespace halvek
