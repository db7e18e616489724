#pragma once

#include "core/EqBankStore.h"
#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace sorvane::test
{
// A band as the host writes it, by plain values.
struct EqBand
{
    int band;
    int type; // EqBandType
    float freq, gainDb, q;
    bool on = true;
    bool used = true;
};

inline void setPlain(juce::AudioProcessorValueTreeState& state, const juce::String& id, float value)
{
    if (auto* parameter = state.getParameter(id))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

inline float plainValue(juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    auto* raw = state.getRawParameterValue(id);
    return raw != nullptr ? raw->load() : -1.0e9f;
}

// Writes the band through the slot's host parameters, which the processor copies into its store.
inline void writeBand(juce::AudioProcessorValueTreeState& state, int slot, const EqBand& b)
{
    setPlain(state, eqBandTypeParamId(slot, b.band), (float) b.type);
    setPlain(state, eqBandFreqParamId(slot, b.band), b.freq);
    setPlain(state, eqBandGainParamId(slot, b.band), b.gainDb);
    setPlain(state, eqBandQParamId(slot, b.band), b.q);
    setPlain(state, eqBandUsedParamId(slot, b.band), b.used ? 1.0f : 0.0f);
    setPlain(state, eqBandOnParamId(slot, b.band), b.on ? 1.0f : 0.0f);
}

inline bool bandExists(const EqBankStore& store, int band)
{
    return store.bands[(size_t) band].used.load() || store.bands[(size_t) band].on.load();
}
} // namespace sorvane::test
