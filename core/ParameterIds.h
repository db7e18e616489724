#pragma once

#include <juce_core/juce_core.h>

// Ids of a slot's generic host parameters (slots 0..7, control indices 0..4; no range check).
juce::String slotModuleParamId(int slot);
juce::String slotEnableParamId(int slot);
juce::String slotInGainParamId(int slot);
juce::String slotOutGainParamId(int slot);
juce::String slotKnobParamId(int slot, int index);
juce::String slotButtonParamId(int slot, int index);
juce::String slotSwitchParamId(int slot, int index);

// "slot" + N + "_eq_".
juce::String eqParamPrefix(int slot);
// Ids of one EQ band's parameters: "slot" + N + "_eq_b" + band + "_freq" (and so on).
juce::String eqBandFreqParamId(int slot, int band);
juce::String eqBandGainParamId(int slot, int band);
juce::String eqBandQParamId(int slot, int band);
juce::String eqBandTypeParamId(int slot, int band);
juce::String eqBandOnParamId(int slot, int band);
juce::String eqBandUsedParamId(int slot, int band);
// The slot's 37 EQ ids: per band b0..b5 "_freq", "_gain", "_q", "_type", "_on", "_used", then "output".
juce::StringArray eqParameterIds(int slot);
// The five band type names, in EqBandType order.
const juce::StringArray& eqBandTypeNames();

// Every id of the layout (454), in layout order apart from the EQ block, which follows the
// generic parameters of all eight slots as in the layout.
const juce::StringArray& listenedParamIds();
// The ids whose live values survive a preset load or a paste.
const juce::StringArray& presetExcludedParamIds();
