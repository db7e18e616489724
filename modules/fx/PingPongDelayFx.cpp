/*
 * Reads one delay line per side and writes each line with its own input plus the other line's
 * low-passed output. Delay times, feedback and mix glide per sample towards targets set at the
 * start of each block, while the tone cutoff is set once per block. Until prepare has sized the
 * lines, process returns with the buffers untouched.
 */
#include "modules/fx/PingPongDelayFx.h"

#include "modules/fx/StereoParts.h"

namespace halvek
{
namespace
{
constexpr float halfPi = juce::MathConstants<float>::halfPi;
}

void PingPongDelayFx::prepare(int maxBlockSize, double newSampleRate)
{
    sampleRate = newSampleRate;
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) juce::jmax(1, maxBlockSize), 1 };
    const int maxDelay = (int) std::ceil(12.05 * sampleRate);
    prepareLinePair(spec, maxDelay, lineL, lineR);
    prepareFilterPair(spec, juce::dsp::FirstOrderTPTFilterType::lowpass, lowPassL, lowPassR);
    delayLSmoother.reset(sampleRate, 0.05);
    delayRSmoother.reset(sampleRate, 0.05);
    feedbackSmoother.reset(sampleRate, 0.02);
    mixSmoother.reset(sampleRate, 0.02);
    prepared = true;
    // Comes last because it snaps the smoothers to delays computed from the new sample rate.
    reset();
}

void PingPongDelayFx::reset()
{
    lineL.reset();
    lineR.reset();
    lowPassL.reset();
    lowPassR.reset();
    delayLSmoother.setCurrentAndTargetValue(delaySamplesFor(timeLMs));
    delayRSmoother.setCurrentAndTargetValue(delaySamplesFor(timeRMs));
    feedbackSmoother.setCurrentAndTargetValue(juce::jlimit(0.0f, 0.9f, feedback.get()));
    mixSmoother.setCurrentAndTargetValue(juce::jlimit(0.0f, 1.0f, mix.get()));
}

void PingPongDelayFx::process(float* left, float* right, int numSamples)
{
    delayLSmoother.setTargetValue(delaySamplesFor(timeLMs));
    delayRSmoother.setTargetValue(delaySamplesFor(timeRMs));
    feedbackSmoother.setTargetValue(juce::jlimit(0.0f, 0.9f, feedback.get()));
    mixSmoother.setTargetValue(juce::jlimit(0.0f, 1.0f, mix.get()));
    if (! prepared)
        return;
    // Tone spans 1500 to 15000 Hz on a log scale, so 0.5 gives about 4743 Hz; the cap below keeps
    // the cutoff under half the sample rate.
    float cutoff = 1500.0f * std::pow(10.0f, juce::jlimit(0.0f, 1.0f, tone.get()));
    cutoff = juce::jmin(cutoff, 0.45f * (float) sampleRate);
    lowPassL.setCutoffFrequency(cutoff);
    lowPassR.setCutoffFrequency(cutoff);

    for (int i = 0; i < numSamples; ++i)
    {
        const float dL = delayLSmoother.getNextValue();
        const float dR = delayRSmoother.getNextValue();
        const float f = feedbackSmoother.getNextValue();
        const float m = juce::jlimit(0.0f, 1.0f, mixSmoother.getNextValue());
        const float inL = left[i];
        const float inR = right[i];
        lineL.setDelay(dL);
        lineR.setDelay(dR);
        const float xL = lineL.popSample(0);
        const float xR = lineR.popSample(0);
        // Both outputs must be read first, as each write needs the other side's. With 250 and 500
        // ms, a click on the left sounds left at 250 ms, right at 750 and left again at 1000.
        lineL.pushSample(0, inL + f * lowPassR.processSample(0, xR));
        lineR.pushSample(0, inR + f * lowPassL.processSample(0, xL));

        // The squares of the two gains add up to 1, so loudness holds across the mix: 0.5 gives
        // about 0.707 each.
        const float dry = std::cos(m * halfPi);
        const float wet = std::sin(m * halfPi);
        left[i] = inL * dry + xL * wet;
        right[i] = inR * dry + xR * wet;
    }
}
} // namespace halvek
