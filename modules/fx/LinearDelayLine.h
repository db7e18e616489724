#pragma once

#include <algorithm>
#include <cmath>
#include <juce_dsp/juce_dsp.h>
#include <vector>

namespace halvek
{
// One channel of juce::dsp::DelayLine with linear interpolation, sample for sample the same (the
// same buffer length, positions and rounding), without the two integer divisions per sample that
// JUCE's wrap-around costs: the positions step down and wrap with a compare. The delays read it once
// per sample per side, so in a preset its wrap-around was a good part of the whole delay's cost.
class LinearDelayLine
{
public:
    void prepare(const juce::dsp::ProcessSpec&) { reset(); }

    void setMaximumDelayInSamples(int maxDelayInSamples)
    {
        totalSize = std::max(4, maxDelayInSamples + 1);
        buffer.assign((size_t) totalSize, 0.0f);
        reset();
    }

    void reset() noexcept
    {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        position = 0;
    }

    void setDelay(float newDelayInSamples) noexcept
    {
        const float delay = std::clamp(newDelayInSamples, 0.0f, (float) (totalSize - 1));
        delayInt = (int) std::floor(delay);
        delayFrac = delay - (float) delayInt;
    }

    // The channel arguments are those of JUCE's interface; the line has the one channel.
    float popSample(int /*channel*/) noexcept
    {
        int index1 = position + delayInt;
        if (index1 >= totalSize)
            index1 -= totalSize;
        int index2 = index1 + 1;
        if (index2 >= totalSize)
            index2 -= totalSize;
        const float value1 = buffer[(size_t) index1];
        const float value2 = buffer[(size_t) index2];
        return value1 + delayFrac * (value2 - value1);
    }

    // Writes at the position read last and steps both back, as JUCE's pop-then-push does.
    void pushSample(int /*channel*/, float sample) noexcept
    {
        buffer[(size_t) position] = sample;
        position = position == 0 ? totalSize - 1 : position - 1;
    }

private:
    std::vector<float> buffer = std::vector<float>(4, 0.0f);
    int totalSize = 4;
    int position = 0; // JUCE's write and read positions, equal in the pop-then-push use
    int delayInt = 0;
    float delayFrac = 0.0f;
};
} // namespace halvek
