#include "ui/chain/SlotGear.h"

#include "core/SlotChain.h"
#include "modules/BuiltinModuleList.h"
#include "modules/fx/CabMixModule.h"

namespace halvek
{
namespace
{
const char* const missingSuffix = " (missing)"; // as the gear index names gear that is not installed
} // namespace

bool SlotGear::operator==(const SlotGear& other) const
{
    return present == other.present && id == other.id && name == other.name && type == other.type &&
           loadStatus == other.loadStatus && missingGear == other.missingGear;
}

SlotGear readSlotGear(const Slot* slot)
{
    SlotGear gear;
    if (slot == nullptr)
        return gear;
    if (const auto* module = slot->getActiveModule())
    {
        gear.present = true;
        gear.id = module->getModuleId();
        gear.name = module->getName();
        gear.type = module->getModuleType();
        gear.loadStatus = module->getLoadStatus();
        // The registry is asked only while the gear reports it cannot run.
        if (gear.loadStatus != 0 && isCab412Id(gear.id))
            gear.missingGear = CabMixModule::missingCabinets();
    }
    return gear;
}

GearTrouble describeGearTrouble(const SlotGear& gear, int qualityMode)
{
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
    return {"SR N/A", "No model for this sample rate"};
}
} // namespace halvek
