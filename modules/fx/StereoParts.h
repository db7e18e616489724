#pragma once

#include <juce_dsp/juce_dsp.h>

namespace halvek
{
// One channel per part: the effects run their left and right sides through separate mono parts.

template <typename Line>
void prepareLine(const juce::dsp::ProcessSpec& spec, int capacitySamples, Line& line)
{
    line.prepare(spec);
    line.setMaximumDelayInSamples(capacitySamples);
    // A fresh line's memory is only reserved: the kernel gives it a page at the first write, which
    // would be the audio thread's, a fault every few blocks for the whole length of a long line. A
    // line with a sample in it clears all of its buffer on reset, which writes every page now.
    line.pushSample(0, 0.0f);
    line.reset();
}

template <typename Line>
void prepareLinePair(const juce::dsp::ProcessSpec& spec, int capacitySamples, Line& left, Line& right)
{
    for (auto* line : { &left, &right })
        prepareLine(spec, capacitySamples, *line);
}

inline void prepareFilterPair(const juce::dsp::ProcessSpec& spec, juce::dsp::FirstOrderTPTFilterType type,
                              juce::dsp::FirstOrderTPTFilter<float>& left, juce::dsp::FirstOrderTPTFilter<float>& right)
{
    for (auto* f : { &left, &right })
    {
        f->prepare(spec);
        f->setType(type);
    }
}
} // namespace halvek
