#include "ui/chain/SlotGear.h"

#include "core/SlotChain.h"

namespace halvek
{
bool SlotGear::operator==(const SlotGear& other) const
{
    return present == other.present && id == other.id && name == other.name && type == other.type &&
           loadStatus == other.loadStatus;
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
    }
    return gear;
}
} // namespace halvek
