/*
 * Follows the louder side's peak and derives one gain for both sides from it, so the stereo
 * balance stays put. Each sample goes through detector, envelope, open or closed decision and gain
 * glide in that order. Envelope, gain, hold count and open flag carry over between blocks until
 * reset.
 */
#include "modules/fx/GateFx.h"

namespace halvek
{
void GateFx::prepare(int maxBlockSize, double newSampleRate)
{
    sampleRate = newSampleRate;
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) juce::jmax(1, maxBlockSize), 1 };
    for (auto* f : { &hiFocusFilterLeft, &hiFocusFilterRight })
    {
        f->prepare(spec);
        f->setType(juce::dsp::FirstOrderTPTFilterType::highpass);
        f->setCutoffFrequency(2000.0f);
    }
    prepared = true;
    reset();
}

void GateFx::reset()
{
    envelope = 0.0f;
    // Starts at unity although the gate is closed, so quiet input after a reset fades down at the
    // release rate instead of jumping to the floor.
    gain = 1.0f;
    holdCounter = 0;
    open = false;
    hiFocusFilterLeft.reset();
    hiFocusFilterRight.reset();
    rightBehind = false;
}

void GateFx::process(float* left, float* right, int numSamples)
{
    if (numSamples <= 0)
        return;
    const float rate = (float) sampleRate;
    const float t = juce::jlimit(-80.0f, 0.0f, thresholdDb.get());
    const float openLevel = std::pow(10.0f, t / 20.0f);
    const float closeLevel = std::pow(10.0f, (t - 3.0f) / 20.0f);
    const float r = juce::jlimit(-80.0f, 0.0f, rangeDb.get());
    // At the bottom of the range the floor is full silence, not the 0.0001 that -80 dB works out
    // to.
    const float floorGain = r <= -80.0f ? 0.0f : std::pow(10.0f, r / 20.0f);
    const float envRelease = std::exp(-1.0f / (0.01f * rate));
    const int hold = (int) (juce::jmax(holdMs.get(), 0.0f) * 0.001f * rate);
    const float attackSamples = juce::jmax(attackMs.get(), 0.1f) * 0.001f * rate;
    const float releaseSamples = juce::jmax(releaseMs.get(), 1.0f) * 0.001f * rate;
    // The filters exist only once prepared; an unprepared gate detects on the plain signal.
    const bool focus = hiFocus && prepared;
    // The glide direction can change at any sample; its two rates hold for the block.
    const float attackCoefficient = std::exp(-1.0f / attackSamples);
    const float releaseCoefficient = std::exp(-1.0f / releaseSamples);
    const bool mono = left == right;
    if (! mono && rightBehind)
        hiFocusFilterRight = hiFocusFilterLeft; // same size: copies the state, allocates nothing
    rightBehind = mono;

    for (int i = 0; i < numSamples; ++i)
    {
        float dl = left[i];
        float dr = right[i];
        if (focus)
        {
            dl = hiFocusFilterLeft.processSample(0, dl);
            dr = mono ? dl : hiFocusFilterRight.processSample(0, dr);
        }
        const float p = juce::jmax(std::abs(dl), std::abs(dr));
        // Peaks are taken at once and decay with a 10 ms time constant, so the level does not
        // collapse at zero crossings.
        if (p > envelope)
            envelope = p;
        else
            envelope = (envelope - p) * envRelease + p;

        float target;
        if (envelope >= openLevel)
        {
            open = true;
            // Reloaded while the level is at or above the threshold and counted down only below
            // the closing level; 30 ms at 48 kHz is about 1440 samples.
            holdCounter = hold;
            target = 1.0f;
        }
        else if (envelope < closeLevel)
        {
            if (holdCounter <= 0)
            {
                open = false;
                target = floorGain;
            }
            else
            {
                --holdCounter;
                target = open ? 1.0f : floorGain;
            }
        }
        else
        {
            // Between the levels the state stands: with a -55 dB threshold, -57 dB leaves an open
            // gate open and a closed one closed.
            target = open ? 1.0f : floorGain;
        }

        const float coefficient = target > gain ? attackCoefficient : releaseCoefficient;
        gain = (gain - target) * coefficient + target;
        left[i] *= gain;
        // In mono both pointers name one buffer, and a second multiply would apply the gain twice.
        if (right != left)
            right[i] *= gain;
    }
}
} // namespace halvek
