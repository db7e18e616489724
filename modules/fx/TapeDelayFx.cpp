/*
 * Runs left and right through separate delay lines whose read positions wobble under a slow and a
 * fast sine. What leaves a line goes to the output as it is, and also through a low-pass, a
 * high-pass and a tanh back into the same line. Delay time, feedback and mix are smoothed per
 * sample, while age and wow are read once per block. Preparing sizes the lines and sets the ramps
 * before the reset that starts playback from silence.
 */
#include "modules/fx/TapeDelayFx.h"

#include "modules/fx/StereoParts.h"
#include "modules/fx/TanhLanes.h"

namespace halvek
{
namespace
{
constexpr float halfPi = juce::MathConstants<float>::halfPi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;
} // namespace

void TapeDelayFx::prepare(int maxBlockSize, double newSampleRate)
{
    sampleRate = newSampleRate;
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) juce::jmax(1, maxBlockSize), 1 };
    // The line must hold the longest delay plus the deepest wow and flutter on top of it; a line of
    // only 12.05 s would clamp the modulated read position of long delays and flatten the wobble.
    const float longest = 12.0f * (float) sampleRate;
    lineCapacity = (int) std::ceil(longest + maxModulationSamples(longest) + 0.05 * sampleRate);
    prepareLinePair(spec, lineCapacity, lineL, lineR);
    prepareFilterPair(spec, juce::dsp::FirstOrderTPTFilterType::lowpass, lowPassL, lowPassR);
    prepareFilterPair(spec, juce::dsp::FirstOrderTPTFilterType::highpass, highPassL, highPassR);
    delaySmoother.reset(sampleRate, 0.08);
    feedbackSmoother.reset(sampleRate, 0.02);
    mixSmoother.reset(sampleRate, 0.02);
    prepared = true;
    // Comes last because it snaps the smoothers configured above to the current parameters, so the
    // first block starts without a ramp.
    reset();
}

void TapeDelayFx::reset()
{
    lineL.reset();
    lineR.reset();
    for (auto* f : { &lowPassL, &lowPassR, &highPassL, &highPassR })
        f->reset();
    wowPhase = flutterPhase = 0.0;
    delaySmoother.setCurrentAndTargetValue(delaySamplesFor(timeMs));
    feedbackSmoother.setCurrentAndTargetValue(juce::jlimit(0.0f, 0.95f, feedback.get()));
    mixSmoother.setCurrentAndTargetValue(juce::jlimit(0.0f, 1.0f, mix.get()));
}

void TapeDelayFx::process(float* left, float* right, int numSamples)
{
    const float target = delaySamplesFor(timeMs);
    delaySmoother.setTargetValue(target);
    feedbackSmoother.setTargetValue(juce::jlimit(0.0f, 0.95f, feedback.get()));
    mixSmoother.setTargetValue(juce::jlimit(0.0f, 1.0f, mix.get()));
    if (! prepared)
        return;

    const float u = juce::jlimit(0.0f, 1.0f, age.get());
    // Age darkens and thins the repeats: the low-pass falls from 12000 to 3500 Hz and the
    // high-pass rises from 60 to 280 Hz. The cap keeps the cutoff below Nyquist.
    const float lowCut = juce::jmin(12000.0f - 8500.0f * u, 0.49f * (float) sampleRate);
    const float highCut = 60.0f + 220.0f * u;
    lowPassL.setCutoffFrequency(lowCut);
    lowPassR.setCutoffFrequency(lowCut);
    highPassL.setCutoffFrequency(highCut);
    highPassR.setCutoffFrequency(highCut);
    // Drive into the tanh, 1 to 4 with age. Since the result is divided by k again, the fed-back
    // signal stays within 1/k, or 0.25 at full age, before the feedback gain.
    const float k = 1.0f + 3.0f * u;
    // Unity small-signal gain (1/k, not 1/tanh(k)), so "feedback" stays the loop gain and the
    // repeats always die away; 1/tanh(k) made a feedback of 0.3 at full age run away.
    const float norm = k;
    const float w = juce::jlimit(0.0f, 1.0f, wow.get());
    // Depths are in samples and grow with the delay: at full wow, a target of 24000 samples gives
    // 98 for wow and 29.4 for flutter.
    const float wowDepth = w * (2.0f + 0.004f * target);
    const float flutterDepth = w * (0.6f + 0.0012f * target);
    const double wowStep = 0.6 / sampleRate;
    const double flutterStep = 7.0 / sampleRate;

    for (int i = 0; i < numSamples; ++i)
    {
        const float d = delaySmoother.getNextValue();
        const float f = feedbackSmoother.getNextValue();
        const float m = juce::jlimit(0.0f, 1.0f, mixSmoother.getNextValue());
        const float modulation = std::sin(twoPi * (float) wowPhase) * wowDepth
                                 + std::sin(twoPi * (float) flutterPhase) * flutterDepth;

        const float inL = left[i];
        const float inR = right[i];
        // The sides wobble in opposite directions. The floor of one sample is needed because the
        // read precedes this sample's push, so the newest sample available is the previous one.
        lineL.setDelay(juce::jmax(d + modulation, 1.0f));
        lineR.setDelay(juce::jmax(d - modulation, 1.0f));
        const float xL = lineL.popSample(0);
        const float xR = lineR.popSample(0);
        const float yL = highPassL.processSample(0, lowPassL.processSample(0, xL));
        const float yR = highPassR.processSample(0, lowPassR.processSample(0, xR));
        const auto saturated = tanhLanes(TanhFloat4 { k * yL, k * yR, 0.0f, 0.0f });
        lineL.pushSample(0, inL + f * saturated[0] / norm);
        lineR.pushSample(0, inR + f * saturated[1] / norm);

        const float dry = std::cos(m * halfPi);
        const float wet = std::sin(m * halfPi);
        // The wet signal is taken ahead of the filters and the tanh, so the first repeat is
        // uncoloured and each later one has been through them once more.
        left[i] = inL * dry + xL * wet;
        right[i] = inR * dry + xR * wet;

        wowPhase += wowStep;
        // One subtraction is enough, as a step is a tiny fraction of a cycle.
        if (wowPhase >= 1.0)
            wowPhase -= 1.0;
        flutterPhase += flutterStep;
        if (flutterPhase >= 1.0)
            flutterPhase -= 1.0;
    }
}
} // namespace halvek
