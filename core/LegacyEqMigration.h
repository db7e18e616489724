#pragma once

#include <functional>
#include <juce_data_structures/juce_data_structures.h>

namespace halvek
{
// Earlier releases kept one global EQ as PARAM children "eq_" + suffix; the current ids are
// "slot" + N + "_eq_" + the same suffix. Copies the legacy values into every slot whose module is
// "builtin.eq" (by `moduleIdForIndex`), then removes all "eq_" children, also when no slot holds
// the EQ. Returns the number of EQ slots found. No undo manager is involved.
int migrateLegacyEqParams(juce::ValueTree& state, const std::function<juce::String(int)>& moduleIdForIndex);

// The same, looking module ids up in the process-wide module index store.
int migrateLegacyEqState(juce::ValueTree& state);
} // namespace halvek
