/*
 * Runs one delay line per side with a filtered, optionally saturated feedback loop. process reads
 * the knob values once per block as smoother targets, takes the delayed sample, shapes it for
 * feedback and writes it back with the new input. prepare must run first to size the lines and
 * filters, and ends in reset, which clears them and snaps the smoothers to the current knobs.
 */
#include "modules/fx/DelayFx.h"

#include "modules/fx/StereoParts.h"
#include "modules/fx/TanhLanes.h"

namespace halvek
{
namespace
{
constexpr float halfPi = juce::MathConstants<float>::halfPi;
}

void DelayFx::prepare(int maxBlockSize, double newSampleRate)
{
    sampleRate = newSampleRate;
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) juce::jmax(1, maxBlockSize), 1 };
    // Room for 12.05 seconds per side, about 578,400 samples at 48 kHz.
    const int maxDelay = (int) std::ceil(12.05 * sampleRate);
    prepareLinePair(spec, maxDelay, lineL, lineR);
    prepareFilterPair(spec, juce::dsp::FirstOrderTPTFilterType::lowpass, lowPassL, lowPassR);
    prepareFilterPair(spec, juce::dsp::FirstOrderTPTFilterType::highpass, highPassL, highPassR);
    delaySmoother.reset(sampleRate, 0.05);
    feedbackSmoother.reset(sampleRate, 0.02);
    mixSmoother.reset(sampleRate, 0.02);
    analogSmoother.reset(sampleRate, 0.05);
    prepared = true;
    reset();
}

void DelayFx::reset()
{
    lineL.reset();
    lineR.reset();
    for (auto* f : { &lowPassL, &lowPassR, &highPassL, &highPassR })
        f->reset();
    // Snapped rather than glided, so a restart does not sweep the delay time from its old value.
    delaySmoother.setCurrentAndTargetValue(delaySamplesFor(timeMs));
    // The cap of 0.95 keeps the loop gain below 1, so repeats decay; process applies the same
    // limit.
    feedbackSmoother.setCurrentAndTargetValue(juce::jlimit(0.0f, 0.95f, feedback.get()));
    mixSmoother.setCurrentAndTargetValue(juce::jlimit(0.0f, 1.0f, mix.get()));
    analogSmoother.setCurrentAndTargetValue(juce::jlimit(0.0f, 1.0f, analog.get()));
}

void DelayFx::process(float* left, float* right, int numSamples)
{
    delaySmoother.setTargetValue(delaySamplesFor(timeMs));
    feedbackSmoother.setTargetValue(juce::jlimit(0.0f, 0.95f, feedback.get()));
    mixSmoother.setTargetValue(juce::jlimit(0.0f, 1.0f, mix.get()));
    analogSmoother.setTargetValue(juce::jlimit(0.0f, 1.0f, analog.get()));
    if (! prepared)
        return;

    // Keeps the low-pass below half the sample rate; it takes effect when 18 kHz would be too
    // high, as at 32 kHz, where the limit is 15,680 Hz.
    const float nyquistGuard = 0.49f * (float) sampleRate;
    // What depends on the time, analog and mix controls alone is worked out again per sample only
    // while those glide; held, it is the same every sample.
    const bool analogMoves = analogSmoother.isSmoothing();
    const bool mixMoves = mixSmoother.isSmoothing();
    const bool timeMoves = delaySmoother.isSmoothing();
    // These locals start afresh with each block, hence the extra pass at i == 0 below. The flags
    // are taken before the loop, so a glide that ends inside the block is still followed to its
    // final value.
    float k = 1.0f, dry = 1.0f, wet = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        const float d = delaySmoother.getNextValue();
        const float f = feedbackSmoother.getNextValue();
        const float m = juce::jlimit(0.0f, 1.0f, mixSmoother.getNextValue());
        const float a = analogSmoother.getNextValue();

        if (analogMoves || i == 0)
        {
            const float ac = juce::jlimit(0.0f, 1.0f, a);
            // Analog 0 gives a band of 20 Hz to 18 kHz, analog 1 gives 400 Hz to 2.5 kHz; at 0.4
            // it is roughly 66 Hz to 8.2 kHz with a drive k of 2.
            const float lowCut = juce::jmin(18000.0f * std::pow(0.1388889f, ac), nyquistGuard);
            const float highCut = 20.0f * std::pow(20.0f, ac);
            lowPassL.setCutoffFrequency(lowCut);
            lowPassR.setCutoffFrequency(lowCut);
            highPassL.setCutoffFrequency(highCut);
            highPassR.setCutoffFrequency(highCut);
            k = 1.0f + 2.5f * a;
        }
        if (mixMoves || i == 0)
        {
            dry = std::cos(m * halfPi);
            wet = std::sin(m * halfPi);
        }

        const float inL = left[i];
        const float inR = right[i];
        if (timeMoves || i == 0)
        {
            lineL.setDelay(d);
            lineR.setDelay(d);
        }
        // The read comes before the write because the value written contains the feedback made
        // from this read.
        const float xL = lineL.popSample(0);
        const float xR = lineR.popSample(0);

        float yL = highPassL.processSample(0, lowPassL.processSample(0, xL));
        float yR = highPassR.processSample(0, lowPassR.processSample(0, xR));
        // Skipped near zero because tanh still bends loud signals at k = 1; with analog at 0 the
        // repeats stay linear.
        if (a > 0.0001f)
        {
            // Scaled by 1/k, not 1/tanh(k): the saturator must have unity gain for small signals,
            // or it multiplies the loop gain by up to k/tanh(k) and echoes from a feedback of 0.5
            // never die away.
            const auto saturated = tanhLanes(TanhFloat4 { k * yL, k * yR, 0.0f, 0.0f });
            yL = saturated[0] / k;
            yR = saturated[1] / k;
        }
        lineL.pushSample(0, inL + f * yL);
        lineR.pushSample(0, inR + f * yR);

        // The output takes the line's raw sample, so the first echo is neither filtered nor
        // saturated. Each later repeat has been through the feedback path once more.
        left[i] = inL * dry + xL * wet;
        right[i] = inR * dry + xR * wet;
    }
}
} // namespace halvek
