/*
 * Runs six filter bands in series on one or two channels, with settings read from a bound store.
 * process compares the store's version with the last one seen and redesigns the sections when they
 * differ, then filters both sides together and offers the result to the analyser. Without a store
 * the audio passes unchanged, and a log message is left pending for bindEqBankStore or prepare to
 * write. Filter state lasts across blocks until reset.
 */
#include "modules/fx/EqFx.h"

#include "core/EqBankStore.h"

namespace halvek
{
namespace
{
// Both sides in the first two lanes of one vector, each lane with the scalar arithmetic of one side
// (plain vector operations, no fused multiply-add).
using Float4 = float __attribute__((vector_size(16)));

// Exact comparison is enough because bands that are off are assigned the default section. A bell
// at 0 dB is flat too, but its coefficients generally differ, so it still runs.
bool isIdentity(const BiquadCoefficients& c) noexcept
{
    return c.b0 == 1.0f && c.b1 == 0.0f && c.b2 == 0.0f && c.a1 == 0.0f && c.a2 == 0.0f;
}
} // namespace

void EqFx::bindEqBankStore(EqBankStore* newStore)
{
    store.store(newStore, std::memory_order_release);
    // Clearing the seen version makes the next block redesign the sections for the new store,
    // provided its version is not 0.
    seenVersion.store(0, std::memory_order_relaxed);
    if (newStore != nullptr)
    {
        newStore->analyser.sampleRate.store(sampleRate, std::memory_order_relaxed);
        // Claims the analyser for this instance; process pushes samples only while it is still the
        // registered writer.
        newStore->analyser.writer.store(this, std::memory_order_relaxed);
    }
    emitPendingLog();
}

void EqFx::prepare(int, double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
    // The coefficients depend on the sample rate, so they are redesigned here even if the store
    // has not changed.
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
        // With no store, identity sections and unit gains replace whatever the previous store left
        // behind.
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
        // 48 points evenly spaced in pitch, from 20 Hz at k = 0 to 20 kHz at k = 47.
        const float f = 20.0f * std::pow(1000.0f, (float) k / 47.0f);
        double product = 1.0;
        for (const auto& c : sections)
            product *= biquadMagnitude(c, f, sampleRate);
        sum += std::max(20.0 * std::log10(std::max(product, 1e-6)), -100.0);
    }
    // Make-up is the negated mean response, held within 12 dB either way. A mean of +3 dB gives -3
    // dB, a gain of about 0.708. The output gain is left out, so the make-up does not cancel it.
    const double makeupDb = juce::jlimit(-12.0, 12.0, -(sum / 48.0));
    makeupGain = (float) std::pow(10.0, makeupDb / 20.0);
    seenVersion.store(version, std::memory_order_relaxed);
}

void EqFx::emitPendingLog()
{
    // The exchange clears the flag as it reads it, so one request is written once.
    if (logPending.exchange(false))
        juce::Logger::writeToLog(unboundMessage);
}

void EqFx::process(float* left, float* right, int numSamples)
{
    auto* s = getStore();
    if (s == nullptr)
    {
        // Requests one message per unbound spell; only a flag is set, which keeps logging out of
        // the processing call. A block with a store bound arms it again.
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
    // The same pointer for both sides means one shared buffer. Only the left state is saved then,
    // so when separate buffers return, the right side takes over the left state, 6 bands of 2
    // values, and continues from there.
    const bool mono = left == right;
    if (! mono && rightBehind)
        std::copy(&stateLeft[0][0], &stateLeft[0][0] + 12, &stateRight[0][0]);
    rightBehind = mono;

    // A band that is off passes a sample through unchanged once its state has died out, so it only
    // runs while that state lasts; the others run as one vector for both sides, in transposed
    // direct form II.
    struct Section
    {
        Float4 b0, b1, b2, a1, a2;
        int band;
    } run[6];
    int count = 0;
    for (int b = 0; b < 6; ++b)
    {
        // An identity section empties its state in two samples, the first adding z0 and the second
        // the old z1, so a band just switched off soon drops out. In mono the right state is stale
        // and is not consulted.
        const bool settled = stateLeft[b][0] == 0.0f && stateLeft[b][1] == 0.0f
                             && (mono || (stateRight[b][0] == 0.0f && stateRight[b][1] == 0.0f));
        if (isIdentity(sections[b]) && settled)
            continue;
        const auto& c = sections[b];
        // Adding a scalar to a zero vector copies it into all four lanes. Sections are packed in
        // band order, and band records where the state goes back.
        run[count++] = { Float4 {} + c.b0, Float4 {} + c.b1, Float4 {} + c.b2, Float4 {} + c.a1, Float4 {} + c.a2, b };
    }
    Float4 z0[6], z1[6];
    for (int k = 0; k < count; ++k)
    {
        const int b = run[k].band;
        z0[k] = Float4 { stateLeft[b][0], stateRight[b][0], 0.0f, 0.0f };
        z1[k] = Float4 { stateLeft[b][1], stateRight[b][1], 0.0f, 0.0f };
    }
    for (int i = 0; i < numSamples; ++i)
    {
        Float4 x = { left[i], right[i], 0.0f, 0.0f };
        for (int k = 0; k < count; ++k)
        {
            const auto& c = run[k];
            const Float4 y = c.b0 * x + z0[k];
            // The order matters: z0 needs the new output and the old z1, so z1 is updated last.
            z0[k] = c.b1 * x - c.a1 * y + z1[k];
            z1[k] = c.b2 * x - c.a2 * y;
            x = y;
        }
        // In mono the right lane may have started from stale state, so its result is not written.
        if (! mono)
            right[i] = x[1] * gain;
        left[i] = x[0] * gain;
    }
    for (int k = 0; k < count; ++k)
    {
        const int b = run[k].band;
        stateLeft[b][0] = z0[k][0];
        stateLeft[b][1] = z1[k][0];
        // Skipping this in mono leaves the right state behind, which rightBehind records for the
        // next block with two buffers.
        if (! mono)
        {
            stateRight[b][0] = z0[k][1];
            stateRight[b][1] = z1[k][1];
        }
    }
    // The buffers were processed in place, so the analyser receives the signal after the bands and
    // both gains.
    if (s->analyser.writer.load(std::memory_order_relaxed) == this)
        s->pushAnalyserSamples(left, right, numSamples);
}
} // namespace halvek
