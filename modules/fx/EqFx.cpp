#include "modules/fx/EqFx.h"

#include "core/EqBankStore.h"

namespace halvek
{
namespace
{
// One side through the six sections, in transposed direct form II.
inline float runSections(const BiquadCoefficients* sections, float (*state)[2], float x) noexcept
{
    for (int b = 0; b < 6; ++b)
    {
        const auto& c = sections[b];
        float* z = state[b];
        const float y = c.b0 * x + z[0];
        z[0] = c.b1 * x - c.a1 * y + z[1];
        z[1] = c.b2 * x - c.a2 * y;
        x = y;
    }
    return x;
}
} // namespace

void EqFx::bindEqBankStore(EqBankStore* newStore)
{
    store.store(newStore, std::memory_order_release);
    seenVersion.store(0, std::memory_order_relaxed);
    if (newStore != nullptr)
    {
        newStore->analyser.sampleRate.store(sampleRate, std::memory_order_relaxed);
        newStore->analyser.writer.store(this, std::memory_order_relaxed);
    }
    emitPendingLog();
}

void EqFx::prepare(int, double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
    seenVersion.store(0, std::memory_order_relaxed);
    updateCoefficients();
    if (auto* s = getStore())
        s->analyser.sampleRate.store(sampleRate, std::memory_order_relaxed);
    emitPendingLog();
}

void EqFx::reset()
{
    for (auto& band : stateLeft)
        band[0] = band[1] = 0.0f;
    for (auto& band : stateRight)
        band[0] = band[1] = 0.0f;
    rightBehind = false;
}

void EqFx::updateCoefficients()
{
    auto* s = getStore();
    if (s == nullptr)
    {
        for (auto& c : sections)
            c = {};
        outputGain = makeupGain = 1.0f;
        seenVersion.store(0, std::memory_order_relaxed);
        return;
    }

    // Read the version before the bands: a change landing during this recomputation bumps the
    // version again and is picked up by the next block.
    const int version = s->version.load(std::memory_order_acquire);
    for (size_t b = 0; b < 6; ++b)
    {
        const auto& band = s->bands[b];
        if (band.on.load(std::memory_order_relaxed))
            sections[b] = designBiquad(band.type.load(std::memory_order_relaxed),
                                       band.freq.load(std::memory_order_relaxed),
                                       band.gainDb.load(std::memory_order_relaxed),
                                       band.q.load(std::memory_order_relaxed), sampleRate);
        else
            sections[b] = {};
    }
    const float outDb = s->outputDb.load(std::memory_order_relaxed);
    outputGain = outDb > -100.0f ? std::pow(10.0f, outDb / 20.0f) : 0.0f;

    double sum = 0.0;
    for (int k = 0; k < 48; ++k)
    {
        const float f = 20.0f * std::pow(1000.0f, (float) k / 47.0f);
        double product = 1.0;
        for (const auto& c : sections)
            product *= biquadMagnitude(c, f, sampleRate);
        sum += std::max(20.0 * std::log10(std::max(product, 1e-6)), -100.0);
    }
    const double makeupDb = juce::jlimit(-12.0, 12.0, -(sum / 48.0));
    makeupGain = (float) std::pow(10.0, makeupDb / 20.0);
    seenVersion.store(version, std::memory_order_relaxed);
}

void EqFx::emitPendingLog()
{
    if (logPending.exchange(false))
        juce::Logger::writeToLog(unboundMessage);
}

void EqFx::process(float* left, float* right, int numSamples)
{
    auto* s = getStore();
    if (s == nullptr)
    {
        if (! warnedUnbound)
        {
            warnedUnbound = true;
            logPending.store(true);
        }
        return;
    }
    warnedUnbound = false;
    if (s->version.load(std::memory_order_acquire) != seenVersion.load(std::memory_order_relaxed))
        updateCoefficients();
    if (numSamples <= 0)
        return;

    const float gain = outputGain * makeupGain;
    const bool mono = left == right;
    if (! mono && rightBehind)
        std::copy(&stateLeft[0][0], &stateLeft[0][0] + 12, &stateRight[0][0]);
    rightBehind = mono;
    for (int i = 0; i < numSamples; ++i)
    {
        const float l = runSections(sections, stateLeft, left[i]);
        if (! mono)
            right[i] = runSections(sections, stateRight, right[i]) * gain;
        left[i] = l * gain;
    }
    if (s->analyser.writer.load(std::memory_order_relaxed) == this)
        s->pushAnalyserSamples(left, right, numSamples);
}
} // namespace halvek
