/*
 * Runs a block of audio in place through the active slots in series, each one feeding the next. A
 * slot runs its module, checks the result and then applies a smoothed makeup gain; a non-finite
 * result mutes the slot until it is reset. The `silenced` flag also decides who may touch the
 * module: process() raises it after its call has returned, and resetIfSilenced() clears the
 * module's state before lowering it. The chain runs a mono signal on one channel for as long as
 * the modules allow, then spreads it to the others.
 */
#include "core/SlotChain.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

void Slot::prepare(int maxBlockSize, double sampleRate)
{
    // The largest gain change per sample, so that a change of 1.0 takes 20 ms: 1/960 at 48 kHz. A
    // rate of zero or less keeps the former step.
    if (sampleRate > 0.0)
        makeupGainStep = (float) (1.0 / (0.02 * sampleRate));
    if (auto* m = getActiveModule())
        m->prepare(maxBlockSize, sampleRate);
}

// Null stands for a disabled slot as well as an empty one; both let the signal through.
EffectModule* Slot::moduleToRun() const noexcept
{
    return enabled.load(std::memory_order_relaxed) ? getActiveModule() : nullptr;
}

void Slot::process(float** channels, int numChannels, int numSamples)
{
    process(moduleToRun(), channels, numChannels, numSamples);
}

namespace
{
void clear(float** channels, int numChannels, int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        if (channels[ch] != nullptr)
            juce::FloatVectorOperations::clear(channels[ch], numSamples);
}

// One sum per block: a NaN or an infinity anywhere makes it one (and so does a sum of samples
// beyond 1e38, which no gear gives out either).
bool isFinite(float* const* channels, int numChannels, int numSamples) noexcept
{
    float sum = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
        if (const float* samples = channels[ch])
            for (int i = 0; i < numSamples; ++i)
                sum += samples[i];
    return std::isfinite(sum);
}
} // namespace

// Takes the module from the caller so that processGear() runs the very one whose keepsMono() it
// asked, even if the slot changes in between. With a null module the block stays as it is, and the
// makeup gain neither applies nor moves.
void Slot::process(EffectModule* m, float** channels, int numChannels, int numSamples)
{
    if (m == nullptr)
        return;

    if (silenced.load(std::memory_order_acquire))
    {
        clear(channels, numChannels, numSamples);
        return;
    }

    m->process(channels, numChannels, numSamples);

    // Checked before the gain, and the faulty block itself is cleared, so no NaN reaches the next
    // slot's module or the output.
    if (numSamples > 0 && !isFinite(channels, numChannels, numSamples))
    {
        clear(channels, numChannels, numSamples);
        outputFaults.fetch_add(1, std::memory_order_relaxed);
        silenced.store(true, std::memory_order_release);
        return;
    }

    const float target = makeupGainTarget.load(std::memory_order_relaxed);
    float current = makeupGainCurrent;
    // A settled gain scales whole channels at once, and a gain of one costs nothing.
    if (target == current)
    {
        if (current != 1.0f && numSamples > 0)
            for (int ch = 0; ch < numChannels; ++ch)
                if (channels[ch] != nullptr)
                    juce::FloatVectorOperations::multiply(channels[ch], current, numSamples);
        return;
    }

    // One gain value per sample serves all channels, which keeps their balance during the ramp.
    // Going from 1.0 to 0.5 at 48 kHz takes about 480 samples, and the value reached carries over
    // to the next block.
    for (int i = 0; i < numSamples; ++i)
    {
        current += juce::jlimit(-makeupGainStep, makeupGainStep, target - current);
        for (int ch = 0; ch < numChannels; ++ch)
            if (channels[ch] != nullptr)
                channels[ch][i] *= current;
    }
    makeupGainCurrent = current;
}

bool Slot::resetIfSilenced()
{
    // Raised only by the audio thread once its call of the module has returned: from here on it
    // leaves the module alone until the flag is lowered below.
    if (!silenced.load(std::memory_order_acquire))
        return false;
    // The state must be cleared before the flag is lowered, since process() may enter the module
    // right after that.
    if (auto* m = getActiveModule())
        m->clearState();
    silenced.store(false, std::memory_order_release);
    return true;
}

SlotChain::SlotChain()
{
    for (auto& s : slots)
        s = std::make_unique<Slot>();
}

// A count out of range is ignored, not clamped: 0 leaves the former count in place.
void SlotChain::setActiveCount(int n) noexcept
{
    if (n >= 1 && n <= numSlots)
        activeCount.store(n, std::memory_order_relaxed);
}

// Includes slots beyond the active count, so raising the count later brings in slots that are
// already prepared.
void SlotChain::prepare(int maxBlockSize, double sampleRate)
{
    for (auto& s : slots)
        s->prepare(maxBlockSize, sampleRate);
}

int SlotChain::monoWidth(float* const* channels, int numChannels, int numSamples) const noexcept
{
    // While the signal is still mono, modules that keep it so run once, on channel 0.
    if (!monoInput || numSamples < 1 || numChannels < 2)
        return numChannels;
    // A missing channel rules out the mono path and leaves the null checks to the slots.
    for (int ch = 0; ch < numChannels; ++ch)
        if (channels[ch] == nullptr)
            return numChannels;
    return 1;
}

void SlotChain::processGear(float** channels, int numChannels, int numSamples)
{
    const int count = getActiveCount();
    int slot = 0;
    const int width = monoWidth(channels, numChannels, numSamples);

    if (width < numChannels)
    {
        // Stops at the first module that does not keep mono, and `slot` carries on into the last
        // loop. If that is slot 3, slots 0 to 2 run on channel 0 alone, the result is copied, and
        // slot 3 onwards runs on all channels.
        for (; slot < count; ++slot)
        {
            auto& s = *slots[(size_t) slot];
            auto* m = s.moduleToRun();
            if (m != nullptr && !m->keepsMono())
                break;
            s.process(m, channels, 1, numSamples);
        }
        // Needed even when every slot kept mono, as the other channels still hold the unprocessed
        // input. Channels that share channel 0's memory are skipped.
        for (int ch = 1; ch < numChannels; ++ch)
            if (channels[ch] != channels[0])
                juce::FloatVectorOperations::copy(channels[ch], channels[0], numSamples);
    }
    for (; slot < count; ++slot)
        slots[(size_t) slot]->process(channels, numChannels, numSamples);
}

void SlotChain::processGearAt(std::int64_t stagePosition, float** channels, int numChannels, int numSamples)
{
    // Changes due at this position come first, so the block is already rendered with them.
    if (timedChanges != nullptr)
        timedChanges->applyDueChanges(stagePosition);
    processGear(channels, numChannels, numSamples);
}

void SlotChain::resetSilencedSlots()
{
    for (auto& s : slots)
        s->resetIfSilenced();
}

bool SlotChain::hasSilencedSlot() const noexcept
{
    for (const auto& s : slots)
        if (s->silenced.load(std::memory_order_acquire))
            return true;
    return false;
}

// The slots run in series, so their tails add up: 0.5 s and 2 s give 2.5 s. Disabled slots add
// nothing.
double SlotChain::getTailSeconds() const
{
    double tail = 0.0;
    const int count = getActiveCount();
    for (int i = 0; i < count; ++i)
    {
        const auto& slot = *slots[(size_t) i];
        if (slot.enabled.load(std::memory_order_relaxed))
            if (const auto* m = slot.getActiveModule())
                tail += m->getTailSeconds();
    }
    return tail;
}

// Disabled modules get the tempo too, so they have it when switched on; slots beyond the active
// count do not.
void SlotChain::setTempo(int numerator, int denominator, double bpm) noexcept
{
    const int count = getActiveCount();
    for (int i = 0; i < count; ++i)
        if (auto* m = slots[(size_t) i]->getActiveModule())
            m->setTempo(numerator, denominator, bpm);
}
