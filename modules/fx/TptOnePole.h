#pragma once

#include <cmath>
#include <juce_dsp/juce_dsp.h>
#include <vector>

namespace halvek
{
// One channel of juce::dsp::FirstOrderTPTFilter<float>, sample for sample the same (the same
// coefficient and state arithmetic), inline: a delay runs four of these per sample, and the out-of-line
// call with its state kept in a vector cost a good part of its loop. Low-pass and high-pass.
class TptOnePole
{
public:
    void prepare(const juce::dsp::ProcessSpec& spec)
    {
        sampleRate = spec.sampleRate;
        update();
        reset();
    }

    void setType(juce::dsp::FirstOrderTPTFilterType newType) noexcept
    {
        highPass = newType == juce::dsp::FirstOrderTPTFilterType::highpass;
    }

    void setCutoffFrequency(float newValue) noexcept
    {
        cutoffFrequency = newValue;
        update();
    }

    void reset() noexcept { state = 0.0f; }

    // The channel argument is that of JUCE's interface; the filter has the one channel.
    float processSample(int /*channel*/, float inputValue) noexcept
    {
        const float v = G * (inputValue - state);
        const float y = v + state;
        state = y + v;
        return highPass ? inputValue - y : y;
    }

private:
    void update() noexcept
    {
        const auto g = (float) std::tan(juce::MathConstants<double>::pi * cutoffFrequency / sampleRate);
        G = g / (1 + g);
    }

    float G = 0.0f;
    float state = 0.0f;
    float cutoffFrequency = 1000.0f;
    double sampleRate = 44100.0;
    bool highPass = false;
};
} // namespace halvek
