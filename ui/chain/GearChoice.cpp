/*
 * Builds the ordered gear list and turns a position in it into a module number written to a slot.
 * A position means something only against the list it came from, while the stable index is what
 * the slot holds. writeGearChoice reports each result in a GearChoice, from which
 * showGearChoiceNotice decides whether to warn.
 */
#include "ui/chain/GearChoice.h"

#include "core/SorvaneAudioProcessor.h"
#include "ui/shell/SorvaneModal.h"

namespace halvek
{
std::vector<ModuleInfo> buildOrderedGearList()
{
    const auto& catalogue = ModuleRegistry::getInstance();
    std::vector<ModuleInfo> list;
    for (const int category : editorCategoryOrder)
    {
        // The entries are a local copy, so moving them into the list leaves the catalogue intact.
        auto entries = catalogue.modulesOfType(category);
        std::move(entries.begin(), entries.end(), std::back_inserter(list));
    }
    return list;
}

int gearListIndexOf(const std::vector<ModuleInfo>& list, const juce::String& moduleId)
{
    if (moduleId.isEmpty())
        return -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].id == moduleId)
            return (int) i;
    return -1;
}

juce::String GearChoice::noticeTitle() const
{
    return outcome == Outcome::IndexTooHigh ? "Gear cannot be chosen" : juce::String();
}

juce::String GearChoice::noticeMessage() const
{
    // Only an index that is too high has a message; the other refusals stay silent.
    if (outcome != Outcome::IndexTooHigh)
        return {};
    return "\"" + gearName + "\" has the module number " + juce::String(stableIndex) +
           ", and a slot can only hold numbers up to " + juce::String(ModuleIndexRegistry::maxSlotParameterIndex) +
           ". The slot keeps its gear.";
}

GearChoice writeGearChoice(SorvaneAudioProcessor& processor, int slot, const std::vector<ModuleInfo>& list,
                           int listIndex, const ModuleIndexRegistry& indices)
{
    GearChoice choice;
    // The untouched default already says NotInList, with empty names and index -1.
    if (listIndex < 0 || listIndex >= (int) list.size())
        return choice;

    const auto& entry = list[(size_t) listIndex];
    // Filled in before the checks, so a refused choice can still name its gear.
    choice.gearId = entry.id;
    choice.gearName = entry.name;
    choice.stableIndex = indices.indexForId(entry.id);
    // Zero counts as no index, just like a negative value. Only a positive index that fits reaches
    // the processor.
    if (choice.stableIndex <= 0)
        choice.outcome = GearChoice::Outcome::NoStableIndex;
    else if (!ModuleIndexRegistry::fitsSlotParameter(choice.stableIndex))
        choice.outcome = GearChoice::Outcome::IndexTooHigh;
    else
        choice.outcome = processor.setSlotModuleIndex(slot, choice.stableIndex) ? GearChoice::Outcome::Written
                                                                                : GearChoice::Outcome::NotWritten;
    return choice;
}

bool showGearChoiceNotice(juce::Component* anyComponent, const GearChoice& choice)
{
    const auto title = choice.noticeTitle();
    // An empty title doubles as the sign that the outcome needs no notice.
    if (title.isEmpty() || anyComponent == nullptr)
        return false;
    SorvaneModal::showWarning(anyComponent, title, choice.noticeMessage());
    return true;
}
} // namespace halvek
