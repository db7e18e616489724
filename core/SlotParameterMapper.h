#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class SlotChain;

// Binds each slot's generic host parameters to the gear that sits in the slot.
class SlotParameterMapper
{
public:
    SlotParameterMapper(juce::AudioProcessorValueTreeState& state, SlotChain& chain) : apvts(state), slotChain(chain) {}

private:
    juce::AudioProcessorValueTreeState& apvts;
    SlotChain& slotChain;
};
