#pragma once

#include <juce_dsp/juce_dsp.h>

namespace halvek
{
// One channel per part: the effects run their left and right sides through separate mono parts.

template <typename Line>
void prepareLinePair(const juce::dsp::ProcessSpec& spec, int capacitySamples, Line& left, Line& right)
{
    for (auto* line : { &left, &right })
    {
        line->prepare(spec);
        line->setMaximumDelayInSamples(capacitySamples);
    }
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
