#pragma once

#include <array>
#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include <mutex>

class SlotChain;

namespace halvek
{
class ZolxFile;
}

// One gear parameter bound to a slot's generic knob, button or switch.
struct SlotControlEntry
{
    juce::String paramId;      // the gear parameter's id, without the module id
    juce::String name;         // the gear parameter's display name
    bool fromModelList = true; // model_parameters (true) or logic_parameters (false)
    int optionCount = 0;       // options of a button or switch; 0 for a knob
    juce::String fullId;       // module id + "_" + paramId, built once so a forward need not build it
};

// The controls of one slot: entry i of `knobs` belongs to the host parameter slotKnobParamId(slot, i).
struct SlotControlMap
{
    static constexpr int maxPerKind = 5;

    std::array<SlotControlEntry, maxPerKind> knobs;
    std::array<SlotControlEntry, maxPerKind> buttons;
    std::array<SlotControlEntry, maxPerKind> switches;
    int knobCount = 0;
    int buttonCount = 0;
    int switchCount = 0;

    // The manifest id the map was built for and the full ids of its two gain parameters.
    juce::String moduleId;
    juce::String inputGainFullId;
    juce::String outputGainFullId;
};

// Binds each slot's generic host parameters to the gear that sits in the slot: the control map,
// forwarding of host values, resets to the gear's defaults and display names.
//
// Threading: forwardSlotParameter() runs on whatever thread changed a parameter, the host's audio
// thread included, so it never waits: it only try-locks the slot. Everything that rebuilds a map or
// changes which module a forward may reach (the processor's swaps and the jobs that destroy
// modules) holds the same per-slot lock through SlotGuard. A forward that finds the slot locked
// leaves a mark; whoever releases the slot then pushes the slot's current values into its module,
// so no host value is lost. Module parameter setters are therefore called with the slot lock held
// and must not re-enter the mapper.
class SlotParameterMapper
{
public:
    static constexpr int numSlots = 8;

    SlotParameterMapper(juce::AudioProcessorValueTreeState& state, SlotChain& chain);

    void buildControlMap(int slot, const halvek::ZolxFile* manifest);
    void forwardSlotParameter(const juce::String& parameterId, float value);
    void resetSlotControls(int slot, const halvek::ZolxFile* manifest);
    void pushSlotParameters(int slot);
    void renameSlotParameters(int slot, const halvek::ZolxFile* manifest);

    // A copy of the slot's map (empty for a slot outside 0..7).
    SlotControlMap getControlMap(int slot) const;

    // The map the slot gets for a manifest: the one rule by which gear parameters take the generic
    // controls, for the editor's panels as for the engine. Null gives an empty map.
    static SlotControlMap makeControlMap(const halvek::ZolxFile* manifest);
    // The slot's host parameter that a map binds the gear parameter to: "input_gain" and
    // "output_gain" the slot's gains, the others by their place in the map; empty when the map has
    // no place for it or the slot is outside 0..7.
    static juce::String hostParameterIdFor(const SlotControlMap& map, int slot, const juce::String& parameterId);

    // "slot" N then "InGain" (kind 'I'), "OutGain" ('O') or "_" kind index. EQ ids and every other
    // form give false. Allocates nothing.
    static bool parseSlotParameterId(const juce::String& id, int& slot, juce::juce_wchar& kind, int& index);
    void setHostParameterPlain(const juce::String& parameterId, float plainValue);

    // The value a button or switch entry hands its module for a 0..1 host value.
    static float buttonValue(int optionCount, float hostValue) noexcept;
    static float switchValue(float hostValue) noexcept;

    // Holds one slot against forwards and map rebuilds for its lifetime (blocking; never on the
    // audio thread). Re-entrant use on one thread is not allowed.
    class SlotGuard
    {
    public:
        SlotGuard(SlotParameterMapper& mapper, int slot);
        ~SlotGuard();
        SlotGuard(const SlotGuard&) = delete;
        SlotGuard& operator=(const SlotGuard&) = delete;

    private:
        SlotParameterMapper& owner;
        int slot;
    };

private:
    struct SlotState
    {
        std::mutex lock;                 // guards map and reaching the slot's module
        std::atomic<bool> missed{false}; // a forward found the slot locked
        SlotControlMap map;
    };

    static bool validSlot(int slot) noexcept { return slot >= 0 && slot < numSlots; }
    void forwardLocked(int slot, juce::juce_wchar kind, int index, float value);
    void pushLocked(int slot);
    void unlockAndDrain(int slot);
    void drain(int slot);
    float rawValueOr(const juce::String& id, float fallback) const;

    juce::AudioProcessorValueTreeState& apvts;
    SlotChain& slotChain;
    std::array<SlotState, numSlots> slots;
};
