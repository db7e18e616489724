/*
 * Builds the string ids of the host parameters by joining a slot number, a control or band number
 * and a suffix, and gathers them into ordered lists. Per-slot ids share one stem and EQ ids share
 * one prefix on top of it, and the lists call the same builders, so a list entry and a single id
 * cannot differ in spelling. The lists returned by reference are built once, on first use, and
 * then stay unchanged.
 */
#include "core/ParameterIds.h"

namespace
{
juce::String slotStem(int slot) { return "slot" + juce::String(slot); }
} // namespace

juce::String slotModuleParamId(int slot) { return slotStem(slot) + "Module"; }
juce::String slotEnableParamId(int slot) { return slotStem(slot) + "Enable"; }
juce::String slotInGainParamId(int slot) { return slotStem(slot) + "InGain"; }
juce::String slotOutGainParamId(int slot) { return slotStem(slot) + "OutGain"; }
juce::String slotKnobParamId(int slot, int i) { return slotStem(slot) + "_k" + juce::String(i); }
juce::String slotButtonParamId(int slot, int i) { return slotStem(slot) + "_b" + juce::String(i); }
juce::String slotSwitchParamId(int slot, int i) { return slotStem(slot) + "_s" + juce::String(i); }

juce::String eqParamPrefix(int slot) { return slotStem(slot) + "_eq_"; }

namespace
{
// `field` brings its own leading underscore: slot 1, band 4 and "_q" give "slot1_eq_b4_q".
juce::String eqBandParamId(int slot, int band, const char* field)
{
    return eqParamPrefix(slot) + "b" + juce::String(band) + field;
}
} // namespace

juce::String eqBandFreqParamId(int slot, int band) { return eqBandParamId(slot, band, "_freq"); }
juce::String eqBandGainParamId(int slot, int band) { return eqBandParamId(slot, band, "_gain"); }
juce::String eqBandQParamId(int slot, int band) { return eqBandParamId(slot, band, "_q"); }
juce::String eqBandTypeParamId(int slot, int band) { return eqBandParamId(slot, band, "_type"); }
juce::String eqBandOnParamId(int slot, int band) { return eqBandParamId(slot, band, "_on"); }
juce::String eqBandUsedParamId(int slot, int band) { return eqBandParamId(slot, band, "_used"); }

juce::StringArray eqParameterIds(int slot)
{
    juce::StringArray ids;
    for (int b = 0; b < 6; ++b)
        ids.addArray({ eqBandFreqParamId(slot, b), eqBandGainParamId(slot, b), eqBandQParamId(slot, b),
                       eqBandTypeParamId(slot, b), eqBandOnParamId(slot, b), eqBandUsedParamId(slot, b) });
    ids.add(eqParamPrefix(slot) + "output");
    return ids;
}

const juce::StringArray& eqBandTypeNames()
{
    // A name's position is its type's number, so a reorder here must go with one in EqBandType.
    static const juce::StringArray names { "Low Cut", "Low Shelf", "Bell", "High Shelf", "High Cut" };
    return names;
}

const juce::StringArray& listenedParamIds()
{
    static const juce::StringArray ids = []
    {
        // Six global ids, then 19 per slot (4 + 3 x 5), make 158; the EQ ids add 8 x 37 = 296,
        // which gives 454.
        juce::StringArray a { "inputGain", "outputGain", "qualityMode", "loadMode", "activeSlotCount", "manualBpm" };
        for (int n = 0; n < 8; ++n)
        {
            a.add(slotModuleParamId(n));
            a.add(slotEnableParamId(n));
            a.add(slotInGainParamId(n));
            a.add(slotOutGainParamId(n));
            for (int i = 0; i < 5; ++i)
                a.add(slotKnobParamId(n, i));
            for (int i = 0; i < 5; ++i)
                a.add(slotButtonParamId(n, i));
            for (int i = 0; i < 5; ++i)
                a.add(slotSwitchParamId(n, i));
        }
        // A second loop keeps the EQ ids out of the generic ones: slot n's EQ block starts at
        // index 158 + 37 x n.
        for (int n = 0; n < 8; ++n)
            a.addArray(eqParameterIds(n));
        return a;
    }();
    return ids;
}

const juce::StringArray& presetExcludedParamIds()
{
    static const juce::StringArray ids { "qualityMode", "loadMode", "inputGain", "outputGain", "manualBpm" };
    return ids;
}
