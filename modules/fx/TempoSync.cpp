/*
 * Turns a knob position into a delay time, either along a free-running curve or by picking a note
 * length from a table. delayTimeMsFor chooses between the two. The name list is built from the
 * same table, so one index serves both.
 */
#include "modules/fx/TempoSync.h"

#include <array>

const std::array<SyncDivision, 21>& syncDivisions()
{
    // The beat lengths are stored as these literals, not as exact fractions.
    static const std::array<SyncDivision, 21> table { {
        { "1/64T", 0.0416667f, 0 }, { "1/64", 0.0625f, 0 },    { "1/32T", 0.0833333f, 0 },
        { "1/64D", 0.09375f, 0 },   { "1/32", 0.125f, 0 },     { "1/16T", 0.1666667f, 0 },
        { "1/32D", 0.1875f, 0 },    { "1/16", 0.25f, 0 },      { "1/8T", 0.3333333f, 0 },
        { "1/16D", 0.375f, 0 },     { "1/8", 0.5f, 0 },        { "1/4T", 0.6666667f, 0 },
        { "1/8D", 0.75f, 0 },       { "1/4", 1.0f, 0 },        { "1/2T", 1.3333333f, 0 },
        { "1/4D", 1.5f, 0 },        { "1/2", 2.0f, 0 },        { "1/2D", 3.0f, 0 },
        { "1Bar", 0.0f, 1 },        { "2Bars", 0.0f, 2 },      { "4Bars", 0.0f, 4 },
    } };
    return table;
}

const juce::StringArray& syncDivisionNames()
{
    static const juce::StringArray names = []
    {
        juce::StringArray n;
        for (const auto& d : syncDivisions())
            n.add(d.name);
        return n;
    }();
    return names;
}

int syncIndexFromValue(float value)
{
    // Twenty steps span the 21 rows: 0.4178 × 20 = 8.356 rounds to 8, "1/8T". The outer limit
    // keeps the index inside the table.
    return juce::jlimit(0, 20, juce::roundToInt(juce::jlimit(0.0f, 1.0f, value) * 20.0f));
}

float delayMsFromValue(float value)
{
    const float c = juce::jlimit(0.0f, 1.0f, value);
    // Squaring gives the short times more of the knob's travel: halfway is 500.75 ms, not about
    // 1000.
    return 1.0f + 1999.0f * c * c;
}

float delayTimeMsFor(float value, bool syncOn, double bpm, int numerator, int denominator)
{
    if (! syncOn)
        return delayMsFromValue(value);
    const auto& row = syncDivisions()[(size_t) syncIndexFromValue(value)];
    // Milliseconds per quarter note, so bpm must not be zero; DelayTempoState only takes values
    // above 1.
    const double beat = 60000.0 / bpm;
    if (row.bars == 0)
        return (float) (beat * (double) row.beats);
    // A bar holds numerator × 4 / denominator quarter notes: one bar of 6/8 at 120 bpm is 6 × 500
    // × 4 / 8 = 1500 ms.
    return (float) ((double) numerator * (beat * (double) row.bars) * 4.0 / (double) denominator);
}
