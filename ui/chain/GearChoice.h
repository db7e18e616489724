#pragma once

#include "modules/ModuleIndexRegistry.h"
#include "modules/ModuleRegistry.h"

#include <array>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

class SorvaneAudioProcessor;

namespace halvek
{
// The editor's category order, in which the ordered gear list is built.
inline constexpr std::array<int, 11> editorCategoryOrder{0, 1, 2, 3, 6, 5, 4, 7, 8, 9, 10};

// Every catalogue entry, category by category in the editor's order and in catalogue order within
// one. A gear index handed to or from the gear selector is a position in this list, so every side
// builds it here.
std::vector<ModuleInfo> buildOrderedGearList();
// The position of the first entry with the id; -1 when none has it or the id is empty.
int gearListIndexOf(const std::vector<ModuleInfo>& list, const juce::String& moduleId);

// What became of choosing an entry of the ordered gear list for a slot.
struct GearChoice
{
    enum class Outcome
    {
        Written,       // the slot's Module parameter now holds the gear's stable index
        NotInList,     // the list index lies outside the list
        NoStableIndex, // the gear has no stable index (yet)
        IndexTooHigh,  // the stable index is above what a slot's Module parameter holds
        NotWritten     // the processor refused the slot or the parameter
    };

    Outcome outcome = Outcome::NotInList;
    juce::String gearId, gearName;
    int stableIndex = -1;

    bool written() const { return outcome == Outcome::Written; }
    // The text of the notice a refused choice shows; empty for outcomes that need none.
    juce::String noticeTitle() const;
    juce::String noticeMessage() const;
};

// The one way the editor writes a gear choice (selector tile, keyboard gear stepping, an imported
// file): list index -> stable index -> the slot's Module parameter, refusing an index the
// parameter cannot hold instead of letting its range turn it into another gear's index.
GearChoice writeGearChoice(SorvaneAudioProcessor& processor, int slot, const std::vector<ModuleInfo>& list,
                           int listIndex, const ModuleIndexRegistry& indices = ModuleIndexRegistry::getInstance());

// Shows the warning card of a refused choice in the overlay host of `anyComponent`; nothing for a
// choice that needs no notice. Returns whether a card was shown.
bool showGearChoiceNotice(juce::Component* anyComponent, const GearChoice& choice);
} // namespace halvek
