#pragma once

#include <juce_core/juce_core.h>

class SorvaneAudioProcessor;

// Real gear for pictures: the user's own NAM capture and impulse response, and a chain loaded into
// the tool's processor the way the editor loads it (through the slots' Module parameters).
namespace sorvane::shot
{
// Imports a NAM capture of the test fixtures under `name` ("nam:" + name); empty when the
// fixture is missing.
juce::String importNamCapture(const juce::String& name);
// Writes a generated room impulse response and imports it under `name` ("ir:" + name).
juce::String importImpulseResponse(const juce::String& name);

// Prepares the processor at 48 kHz, puts the gear of `ids` into slots 0.. (an empty id leaves a
// slot empty), makes that many slots active and waits until everything has loaded. False when the
// loads did not settle in time.
bool loadChain(SorvaneAudioProcessor& processor, const juce::StringArray& ids);

// Sets the host parameter that drives the gear parameter `parameterId` of the gear in `slot` (the
// processor hands it on to the gear); false when that gear has no such parameter.
bool setGearParameter(SorvaneAudioProcessor& processor, int slot, const juce::String& parameterId, float normalised);
} // namespace sorvane::shot
