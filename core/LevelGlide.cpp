#include "core/LevelGlide.h"

#include <algorithm>
#include <cmath>

float LevelGlide::toDb(float gain) noexcept
{
    return gain > 0.0f ? std::max(floorDb, 20.0f * std::log10(gain)) : floorDb;
}

float LevelGlide::toGain(float dB) noexcept
{
    return dB <= floorDb ? 0.0f : std::pow(10.0f, dB / 20.0f);
}

void LevelGlide::jumpTo(float gain) noexcept
{
    currentGain = std::max(0.0f, gain);
    currentDb = toDb(currentGain);
}

void LevelGlide::apply(float* const* channels, int numChannels, int numSamples, float gain) noexcept
{
    if (numSamples <= 0)
        return;
    gain = std::max(0.0f, gain);
    if (gain == currentGain)
    {
        if (gain != 1.0f)
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    channels[ch][i] *= gain;
        return;
    }

    // Sample i of the block lies (i + 1) / n of the way to the block's end, where the host's value
    // holds: the same position in the stream gets the same level however the blocks fall.
    const float fromDb = currentDb;
    const float toDbValue = toDb(gain);
    const double span = (double) (toDbValue - fromDb);
    for (int i = 0; i < numSamples; ++i)
    {
        const float g =
            i == numSamples - 1 ? gain : toGain((float) (fromDb + span * (double) (i + 1) / (double) numSamples));
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= g;
    }
    currentGain = gain;
    currentDb = toDbValue;
}
