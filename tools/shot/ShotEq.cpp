/*
 * Writes a fixed three-band curve into one slot's EQ parameters. A table holds the values in plain
 * units, and a loop sends each row through the parameter tree, setting the band's shape before
 * marking it used and on.
 */
#include "ShotEq.h"

#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"
#include "ui/chain/ChainEditing.h"

namespace sorvane::shot
{
void shapeEqBands(SorvaneAudioProcessor& processor, int slot)
{
    struct Band
    {
        int band, type;
        float freq, gain, q;
    };
    // Bands count from 0 here: {1, 2, 800, 5, 1.2} is the header's second band, the bell.
    const Band bands[] = {{0, 0, 90.0f, 0.0f, 0.707f}, {1, 2, 800.0f, 5.0f, 1.2f}, {2, 3, 6000.0f, -4.0f, 0.8f}};
    for (const auto& b : bands)
    {
        halvek::setParameterValue(&processor.apvts, eqBandTypeParamId(slot, b.band), (float) b.type);
        halvek::setParameterValue(&processor.apvts, eqBandFreqParamId(slot, b.band), b.freq);
        halvek::setParameterValue(&processor.apvts, eqBandGainParamId(slot, b.band), b.gain);
        halvek::setParameterValue(&processor.apvts, eqBandQParamId(slot, b.band), b.q);
        halvek::setParameterValue(&processor.apvts, eqBandUsedParamId(slot, b.band), 1.0f);
        halvek::setParameterValue(&processor.apvts, eqBandOnParamId(slot, b.band), 1.0f);
    }
}
} // namespace sorvane::shot
