#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <vector>

// The chain lives only in the processor's parameter tree: "activeSlotCount" and the per-slot host
// parameters. Inserting, removing and moving slots copy those parameters from one slot index to
// another; these are the pieces every chain edit shares. Message thread only.
namespace halvek
{
// The 56 host parameter ids of one slot, in an order shared by every slot (so position k of two
// slots names the same kind of parameter): Module, Enable, InGain, OutGain, the five knobs, five
// buttons, five switches, then the slot's 37 EQ ids.
std::vector<juce::String> slotParameterIds(int slot);

// Writes a plain value through the parameter's own range (stepped, boolean, choice and skewed
// parameters keep their value), notifying the host. An id the tree does not know, or a null
// tree, does nothing.
void setParameterValue(juce::AudioProcessorValueTreeState* state, const juce::String& id, float value);

// Where the item now at `index` lands when the item at `from` moves to `to` and the items between
// close up. A negative `from` or `to`, or from == to, leaves every index where it is.
int indexAfterMove(int index, int from, int to);

// The plain values of a slot's parameters in slotParameterIds order; 0 for an id the tree lacks.
std::vector<float> readSlotValues(const juce::AudioProcessorValueTreeState& state, int slot);
// Writes such values into another slot's ids, position by position (unknown ids are skipped).
void writeSlotValues(juce::AudioProcessorValueTreeState* state, int slot, const std::vector<float>& values);

// Moves the slot at `from` to position `to`: every slot between them is read before anything is
// written, then each lands at indexAfterMove. Slots outside the range and the count stay as they
// are. Nothing happens for a negative index, an index above 7 or from == to.
void moveSlotParameters(juce::AudioProcessorValueTreeState* state, int from, int to);
} // namespace halvek
