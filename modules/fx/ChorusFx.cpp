/*
 * Feeds each side into two delay voices whose lengths a shared triangle phase sweeps, band-limits
 * their average and mixes it with the dry input. prepare must come first, since it sizes the lines
 * and turns times into samples at the current rate; until then process leaves the audio untouched.
 * Knob values are read once per block as smoother targets and glide per sample.
 */
#include "modules/fx/ChorusFx.h"

#include "modules/fx/StereoParts.h"

namespace halvek
{
void ChorusFx::prepare(int maxBlockSize, double newSampleRate)
{
    sampleRate = newSampleRate;
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) juce::jmax(1, maxBlockSize), 1 };
    // The longest voice reaches 14 + 3 = 17 ms, so 26 ms leaves headroom: 1248 samples at 48 kHz
    // against the 816 needed. Raise this with longDelay or depthScale.
    const int maxDelay = (int) std::ceil(0.026 * sampleRate);
    for (auto* line : { &voiceA, &voiceB, &voiceC, &voiceD })
        prepareLine(spec, maxDelay, *line);
    for (auto* f : { &lowPassL, &lowPassR })
    {
        f->prepare(spec);
        f->setType(juce::dsp::FirstOrderTPTFilterType::lowpass);
        f->setCutoffFrequency(7000.0f);
    }
    for (auto* f : { &highPassL, &highPassR })
    {
        f->prepare(spec);
        f->setType(juce::dsp::FirstOrderTPTFilterType::highpass);
        f->setCutoffFrequency(90.0f);
    }
    shortDelay = 0.007f * (float) sampleRate;
    longDelay = 0.014f * (float) sampleRate;
    depthScale = 0.003f * (float) sampleRate;
    depthSmoother.reset(sampleRate, 0.05);
    widthSmoother.reset(sampleRate, 0.05);
    mixSmoother.reset(sampleRate, 0.02);
    prepared = true;
    reset();
}

void ChorusFx::reset()
{
    for (auto* line : { &voiceA, &voiceB, &voiceC, &voiceD })
        line->reset();
    for (auto* f : { &lowPassL, &lowPassR, &highPassL, &highPassR })
        f->reset();
    // Restarting the phase and snapping the smoothers to the knobs makes playback after a reset
    // begin without a glide from old values.
    lfoPhase = 0.0f;
    depthSmoother.setCurrentAndTargetValue(juce::jlimit(0.0f, 1.0f, depth.get()));
    widthSmoother.setCurrentAndTargetValue(juce::jlimit(0.0f, 1.0f, width.get()));
    mixSmoother.setCurrentAndTargetValue(juce::jlimit(0.0f, 1.0f, mix.get()));
}

void ChorusFx::process(float* left, float* right, int numSamples)
{
    depthSmoother.setTargetValue(juce::jlimit(0.0f, 1.0f, depth.get()));
    widthSmoother.setTargetValue(juce::jlimit(0.0f, 1.0f, width.get()));
    mixSmoother.setTargetValue(juce::jlimit(0.0f, 1.0f, mix.get()));
    if (! prepared)
        return;
    // Cycles per sample: 0.6 Hz at 48 kHz gives 0.0000125, one sweep in 80,000 samples.
    const float increment = juce::jlimit(0.01f, 8.0f, rate.get()) / (float) sampleRate;

    for (int i = 0; i < numSamples; ++i)
    {
        const float sweep = depthSmoother.getNextValue() * depthScale;
        const float h = widthSmoother.getNextValue() * 0.5f;
        const float m = juce::jlimit(0.0f, 1.0f, mixSmoother.getNextValue());
        const float p = lfoPhase;
        const float inL = left[i];
        const float inR = right[i];

        // At full depth the short voices move over 4 to 10 ms and the long ones over 11 to 17 ms,
        // half a cycle apart. Width shifts the right side by up to another half cycle; at 0 both
        // sides sweep alike.
        voiceA.setDelay(tri(p) * sweep + shortDelay);
        voiceB.setDelay(tri(p + 0.5f) * sweep + longDelay);
        voiceC.setDelay(tri(p + h) * sweep + shortDelay);
        voiceD.setDelay(tri(p + 0.5f + h) * sweep + longDelay);
        voiceA.pushSample(0, inL);
        voiceB.pushSample(0, inL);
        voiceC.pushSample(0, inR);
        voiceD.pushSample(0, inR);
        const float a = voiceA.popSample(0);
        const float b = voiceB.popSample(0);
        const float c = voiceC.popSample(0);
        const float d = voiceD.popSample(0);
        const float wetL = highPassL.processSample(0, lowPassL.processSample(0, (a + b) * 0.5f));
        const float wetR = highPassR.processSample(0, lowPassR.processSample(0, (c + d) * 0.5f));

        // Equal-power mix: the squares of the two gains add up to 1, so a mix of 0.5 gives about
        // 0.707 each.
        const float dry = std::cos(m * juce::MathConstants<float>::halfPi);
        const float wet = std::sin(m * juce::MathConstants<float>::halfPi);
        left[i] = inL * dry + wetL * wet;
        right[i] = inR * dry + wetR * wet;

        lfoPhase += increment;
        // One subtraction is enough because the increment is far below 1.
        if (lfoPhase >= 1.0f)
            lfoPhase -= 1.0f;
    }
}
} // namespace halvek
