/*
 * Copies what a slot holds into plain values and words the reason when its gear cannot run. A
 * running module describes itself; only when there is none are the Module parameter and the index
 * registry asked whether the slot names gear that is not installed. describeGearTrouble then works
 * from the copies and the quality mode without touching the module, so the views that call it give
 * the same wording.
 */
#include "ui/chain/SlotGear.h"

#include "core/ParameterIds.h"
#include "core/SlotChain.h"
#include "modules/BuiltinModuleList.h"
#include "modules/ModuleIndexRegistry.h"
#include "modules/fx/CabMixModule.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace halvek
{
namespace
{
const char* const missingSuffix = " (missing)"; // as the gear index names gear that is not installed
const char* const qualityModeParamId = "qualityMode";
const char* const silencedDetail =
    "Its output went out of range (not a number or infinite): the slot was silenced and the gear reset";
const juce::String namPrefix{"nam:"}, irPrefix{"ir:"};

// What the index store knows of the gear a slot's Module value names, when it is not installed.
void readMissingGear(SlotGear& gear, int index)
{
    gear.missing = true;
    gear.missingIndex = index;
    const auto entry = ModuleIndexRegistry::getInstance().entryForIndex(index);
    if (!entry.has_value())
    {
        // An index from another machine's store: nothing but the number is known here.
        gear.nameKnown = false;
        gear.name = "Unknown gear";
        return;
    }
    gear.id = entry->id;
    gear.type = entry->typeCode;
    // The store names gear it has never seen installed by its id, unless the program knows its name.
    gear.nameKnown = entry->name.isNotEmpty() && entry->name != entry->id;
    // Falling back to the id gives the view something to show; nameKnown is false then, which lets
    // the detail text say that the name is unknown.
    gear.name = entry->name.isNotEmpty() ? entry->name : entry->id;
}

juce::String missingGearDetail(const SlotGear& gear)
{
    const auto quoted = "\"" + gear.name + "\"";
    // The order counts. The later tests go by the id, so an empty one is dealt with first, and
    // captures, impulse responses and built-in gear are recognised before the unknown-name case,
    // which would call them packages.
    if (gear.id.isEmpty())
        return "Needs gear that is not installed and not known on this machine (gear index " +
               juce::String(gear.missingIndex) + ")";
    if (gear.id.startsWith(namPrefix))
        return "Needs the NAM capture " + quoted + ", which is not in the NAM folder";
    if (gear.id.startsWith(irPrefix))
        return "Needs the impulse response " + quoted + ", which is not in the IR folder";
    if (isBuiltinModuleId(gear.id))
        return "Needs built-in gear that this version does not have: " + gear.name;
    if (!gear.nameKnown)
        return "Needs a gear package that is not installed; its name is not known on this machine (id " + gear.id + ")";
    return "Needs gear package: " + gear.name + missingSuffix;
}
} // namespace

bool SlotGear::operator==(const SlotGear& other) const
{
    // Covers every field. One added to SlotGear must be added here too, or a block will not notice
    // when it alone changes.
    return present == other.present && missing == other.missing && missingIndex == other.missingIndex &&
           nameKnown == other.nameKnown && id == other.id && name == other.name && type == other.type &&
           loadStatus == other.loadStatus && missingGear == other.missingGear && silenced == other.silenced;
}

juce::String SlotGear::key() const
{
    // Leaves out name and status, so those alone do not make a column rebuild. When missing gear
    // with index 57 gets installed and loaded, the key goes from "missing 57" to its id.
    return present ? id : missing ? "missing " + juce::String(missingIndex) : juce::String();
}

SlotGear readSlotGear(const Slot* slot, const juce::AudioProcessorValueTreeState* state, int slotIndex)
{
    if (slot == nullptr)
        return {};
    auto gear = readSlotGear(slot->getActiveModule(), state, slotIndex);
    // This flag lives in the slot, not in the module, so the overload below leaves it false.
    gear.silenced = gear.present && slot->hasSilencedOutput();
    return gear;
}

SlotGear readSlotGear(const EffectModule* module, const juce::AudioProcessorValueTreeState* state, int slotIndex)
{
    SlotGear gear;
    if (module != nullptr)
    {
        gear.present = true;
        gear.id = module->getModuleId();
        gear.name = module->getName();
        gear.type = module->getModuleType();
        gear.loadStatus = module->getLoadStatus();
        // The registry is asked only while the gear reports it cannot run.
        if (gear.loadStatus != 0 && isCab412Id(gear.id))
            gear.missingGear = CabMixModule::missingCabinets();
        return gear;
    }
    if (state == nullptr || slotIndex < 0)
        return gear;
    // Gear that is installed but still loading, or failed to load, is not missing.
    const auto* value = state->getRawParameterValue(slotModuleParamId(slotIndex));
    // The parameter is stored as a float: 11.9999 still names index 12. A parameter that does not
    // exist reads as 0, which names no gear.
    const int index = value != nullptr ? juce::roundToInt(value->load()) : 0;
    if (index > 0 && !ModuleIndexRegistry::getInstance().isPresent(index))
        readMissingGear(gear, index);
    return gear;
}

int qualityModeOf(const juce::AudioProcessorValueTreeState* state)
{
    const auto* quality = state != nullptr ? state->getRawParameterValue(qualityModeParamId) : nullptr;
    // Values above 0.5 count as PRO. The -1 for a missing parameter makes describeGearTrouble
    // leave the mode out of its text.
    return quality != nullptr ? (quality->load() > 0.5f ? 1 : 0) : -1;
}

GearTrouble describeGearTrouble(const SlotGear& gear, int qualityMode)
{
    if (gear.missing)
        return {"MISSING", missingGearDetail(gear)};
    // Only gear that could otherwise run is reported as muted; a load problem takes precedence and
    // is named further down.
    if (gear.present && gear.silenced && gear.loadStatus == (int) EffectModule::LoadStatus::Ok)
        return {"MUTED", silencedDetail};
    // Past this point a module is present and its status is something other than Ok.
    if (!gear.present || gear.loadStatus == (int) EffectModule::LoadStatus::Ok)
        return {};
    if (!gear.missingGear.isEmpty())
    {
        juce::StringArray named;
        for (const auto& name : gear.missingGear)
            named.add(name + missingSuffix);
        return {"MISSING", "Needs gear packages: " + named.joinIntoString(", ")};
    }
    if (gear.loadStatus == (int) EffectModule::LoadStatus::NoModelForQuality)
    {
        const juce::String mode = qualityMode == 1 ? "PRO" : qualityMode == 0 ? "LITE" : juce::String();
        if (mode.isEmpty())
            return {"N/A", "No model for the chosen quality"};
        return {mode + " N/A", "No model for the " + mode + " quality"};
    }
    // Every status not handled above ends here, so a new LoadStatus value needs its own branch
    // before this line.
    return {"SR N/A", "No model for this sample rate"};
}
} // namespace halvek
