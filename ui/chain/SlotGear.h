#pragma once

#include <juce_core/juce_core.h>

class EffectModule;
class Slot;
namespace juce
{
class AudioProcessorValueTreeState;
}

namespace halvek
{
// What a slot view shows of the gear in its slot, copied out of the module within one call on the
// message thread. A gear swap retires the module it replaces and deletes it on the message thread
// later, so a view never keeps the module itself from one tick to the next; it reads the slot
// again and compares these copies.
//
// A slot whose "Module" parameter names gear that is not installed runs nothing, but it is not
// free: the preset keeps naming that gear, which plays again once it is installed. The views show
// it as missing, under what the module index store knows of it.
struct SlotGear
{
    bool present = false;          // the slot runs a module
    bool missing = false;          // it runs none, and its parameter names gear that is not installed
    int missingIndex = 0;          // that gear's index (0 unless missing)
    bool nameKnown = true;         // false for missing gear the store knows only by its id or not at all
    juce::String id;               // module id; for missing gear the stored id, empty when unknown
    juce::String name;             // display name, empty for an empty slot
    int type = -1;                 // Category, -1 for none or not known
    int loadStatus = 0;            // EffectModule::LoadStatus, 0 without a module
    juce::StringArray missingGear; // gear packages it needs that are not installed (read only while it cannot run)
    bool silenced = false;         // its output went out of range since it came into the slot (read from the slot)

    // The slot holds gear, running or missing: the views show its name rather than "Empty".
    bool shown() const { return present || missing; }
    // What the slot holds: the running gear's id, the missing gear's index, or nothing. A view
    // rebuilds what it shows when this changes.
    juce::String key() const;

    bool operator==(const SlotGear& other) const;
    bool operator!=(const SlotGear& other) const { return !(*this == other); }
};

// With the parameter tree and the slot's index, a slot that runs nothing is checked for missing
// gear; without them it reads as empty.
SlotGear readSlotGear(const Slot* slot, const juce::AudioProcessorValueTreeState* state = nullptr, int slotIndex = -1);
// The same for the module the caller has just read from the slot (null: it runs nothing).
SlotGear readSlotGear(const EffectModule* module, const juce::AudioProcessorValueTreeState* state, int slotIndex);

// The processor's quality from its parameter tree: 0 (LITE) or 1 (PRO), -1 when unknown.
int qualityModeOf(const juce::AudioProcessorValueTreeState* state);

// Why the gear cannot run, as the chain views say it: the flow block's and rack column's badge and
// the detail panel's line, all empty while it runs or the slot is empty. Missing gear, or a missing
// gear package it needs, is named before any sample-rate or quality problem, which it would
// otherwise look like. `qualityMode` is as qualityModeOf gives it.
struct GearTrouble
{
    juce::String badge, detail;

    bool isEmpty() const { return badge.isEmpty(); }
    bool operator==(const GearTrouble& other) const { return badge == other.badge && detail == other.detail; }
    bool operator!=(const GearTrouble& other) const { return !(*this == other); }
};

GearTrouble describeGearTrouble(const SlotGear& gear, int qualityMode);
} // namespace halvek
