#pragma once

#include <juce_core/juce_core.h>

#include <array>

// One tempo-sync division: a length in quarter-note beats or in bars (exactly one is non-zero).
struct SyncDivision
{
    const char* name;
    float beats;
    int bars;
};

// The 21 divisions, shortest first.
const std::array<SyncDivision, 21>& syncDivisions();
const juce::StringArray& syncDivisionNames();
// Knob position 0..1 to division index 0..20 (halves to even).
int syncIndexFromValue(float value);
// Knob position 0..1 to a free-running delay of 1 .. 2000 ms, finer at the short end.
float delayMsFromValue(float value);
// The delay time rule shared by the three delays; the result is not limited (the kernels hold it
// within 1 .. 12000 ms).
float delayTimeMsFor(float value, bool syncOn, double bpm, int numerator, int denominator);
