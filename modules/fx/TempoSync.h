#pragma once

#include "modules/fx/RelaxedParam.h"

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
// A delay time in samples, held within the 1 .. 12000 ms every delay line is sized for.
inline float delaySamplesForMs(float ms, double sampleRate)
{
    return juce::jlimit(1.0f, 12000.0f, ms) * 0.001f * (float) sampleRate;
}

// The delay time rule shared by the three delays; the result is not limited (the kernels hold it
// within 1 .. 12000 ms).
float delayTimeMsFor(float value, bool syncOn, double bpm, int numerator, int denominator);

namespace halvek
{
// The tempo and sync switch a delay module's time knobs follow. setTempo runs on the audio thread
// while the knobs change on whichever thread sets parameters, hence relaxed fields.
struct DelayTempoState
{
    // Takes the host's tempo (ignoring values a host sends while stopped or unset); true when the
    // delay times must be recomputed.
    bool setTempo(int newNumerator, int newDenominator, double newBpm) noexcept
    {
        if (newBpm > 1.0)
            bpm = newBpm;
        if (newNumerator > 0)
            numerator = newNumerator;
        if (newDenominator > 0)
            denominator = newDenominator;
        return syncOn;
    }

    float timeMsFor(float knobValue) const { return delayTimeMsFor(knobValue, syncOn, bpm, numerator, denominator); }

    RelaxedParam<bool> syncOn { false };
    RelaxedParam<double> bpm { 120.0 };
    RelaxedParam<int> numerator { 4 };
    RelaxedParam<int> denominator { 4 };
};
} // namespace halvek
