#pragma once

#include <juce_core/juce_core.h>

class Slot;

namespace halvek
{
// What a slot view shows of the gear in its slot, copied out of the module within one call on the
// message thread. A gear swap retires the module it replaces and deletes it on the message thread
// later, so a view never keeps the module itself from one tick to the next; it reads the slot
// again and compares these copies.
struct SlotGear
{
    bool present = false;          // the slot runs a module
    juce::String id;               // module id, empty without a module
    juce::String name;             // display name, empty without a module
    int type = -1;                 // Category value as the module reports it, -1 without a module
    int loadStatus = 0;            // EffectModule::LoadStatus, 0 without a module
    juce::StringArray missingGear; // gear packages it needs that are not installed (read only while it cannot run)

    bool operator==(const SlotGear& other) const;
    bool operator!=(const SlotGear& other) const { return !(*this == other); }
};

SlotGear readSlotGear(const Slot* slot);

// Why the gear cannot run, as the chain views say it: the flow block's badge and the detail
// panel's line, both empty while it runs or the slot is empty. A missing gear package is named
// before any sample-rate or quality problem, which it would otherwise look like. `qualityMode` is
// the processor's 0 (LITE) or 1 (PRO), -1 when unknown.
struct GearTrouble
{
    juce::String badge, detail;

    bool isEmpty() const { return badge.isEmpty(); }
    bool operator==(const GearTrouble& other) const { return badge == other.badge && detail == other.detail; }
    bool operator!=(const GearTrouble& other) const { return !(*this == other); }
};

GearTrouble describeGearTrouble(const SlotGear& gear, int qualityMode);
} // namespace halvek
