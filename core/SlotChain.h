#pragma once

#include "modules/EffectModule.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// One chain position. The module is not owned (the processor's module cache owns every instance).
// `enabled` and `makeupGainTarget` are written from other threads and read by the audio thread
// once per block.
class Slot
{
public:
    EffectModule* getActiveModule() const noexcept { return module.load(std::memory_order_acquire); }
    // Callers hold the chain mutex or run inside the pause handshake.
    void setModule(EffectModule* m) noexcept
    {
        module.store(m, std::memory_order_release);
        silenced.store(false, std::memory_order_release);
        outputFaults.store(0, std::memory_order_relaxed);
    }

    void prepare(int maxBlockSize, double sampleRate);
    // Lets whatever the module throws pass: the audio path catches it and silences the block. A block
    // the module gives out with a NaN or an infinity in it leaves as silence and silences the slot.
    void process(float** channels, int numChannels, int numSamples);
    // The same with the module the caller read (null or a disabled slot: nothing happens).
    void process(EffectModule* m, float** channels, int numChannels, int numSamples);
    // The module this block runs: null when the slot is disabled or empty.
    EffectModule* moduleToRun() const noexcept;
    // Off the audio thread, with module swaps held off: a silenced slot's module is brought back to
    // its prepared state and the slot plays again. False when the slot was not silenced.
    bool resetIfSilenced();
    // The module's output went out of range since it came into the slot (the views say so).
    bool hasSilencedOutput() const noexcept { return outputFaults.load(std::memory_order_relaxed) > 0; }

    std::atomic<EffectModule*> module { nullptr };
    std::atomic<bool> enabled { true };
    std::atomic<float> makeupGainTarget { 1.0f };
    float makeupGainCurrent = 1.0f;
    float makeupGainStep = 1.0f / 1920.0f;
    // Raised by the audio thread when the module gave out a NaN or an infinity: the slot then plays
    // silence and leaves the module alone, its state being garbage, until resetIfSilenced has
    // cleared that state off the audio thread and lowered the flag (the only writer of false).
    std::atomic<bool> silenced { false };
    std::atomic<int> outputFaults { 0 }; // since the module came into the slot; audio thread counts
};

// Gear changes the host placed in the stream (a knob's automation point): the rate stage hands
// each one to its gear before the first chain call that starts at or after its place, counted in
// the stage's own samples from the stage's start. The calls fall on the stage's fixed grid, so a
// change reaches the same samples however the host cut its blocks.
class TimedGearChanges
{
public:
    virtual ~TimedGearChanges() = default;
    // Audio thread (or the offline worker), before the chain call starting at `stagePosition`.
    virtual void applyDueChanges(std::int64_t stagePosition) noexcept = 0;
};

// The eight slots of one processor, with the active count and the chain's input and output gains.
class SlotChain
{
public:
    static constexpr int numSlots = 8;

    SlotChain();

    void setActiveCount(int n) noexcept;
    int getActiveCount() const noexcept { return activeCount.load(std::memory_order_relaxed); }

    void prepare(int maxBlockSize, double sampleRate);
    // The slots: the processor's rate stages run this at the engine's rate, and the processor applies
    // the input and output gains at the host's rate around them, so that an automated gain acts
    // where the host put it in the stream rather than where the stage happens to run the chain.
    void processGear(float** channels, int numChannels, int numSamples);
    // The same for the chain call that starts at `stagePosition` of the rate stage: the timed
    // changes due by then reach the gear first.
    void processGearAt(std::int64_t stagePosition, float** channels, int numChannels, int numSamples);
    void setTempo(int numerator, int denominator, double bpm) noexcept;
    // How long the chain rings after its input falls silent: the tails of the gear in use, one after
    // the other. Audio thread, or with the chain mutex held.
    double getTailSeconds() const;

    // Off the audio thread, with module swaps held off: resetIfSilenced on every slot.
    void resetSilencedSlots();
    // Any thread: a slot waits for resetSilencedSlots.
    bool hasSilencedSlot() const noexcept;

    Slot& getSlot(int index) noexcept { return *slots[(size_t) index]; }
    const Slot& getSlot(int index) const noexcept { return *slots[(size_t) index]; }

    // How many channels the chain's mono stretch runs on: 1 for equal channels (monoInput), else all.
    int monoWidth(float* const* channels, int numChannels, int numSamples) const noexcept;

    std::array<std::unique_ptr<Slot>, numSlots> slots;
    // The caller always hands the chain equal channels (the processor copies its mono input to
    // every side). The slots up to the first enabled module that may make the signal stereo then
    // run on channel 0 alone, and the other channels get its copy after them.
    bool monoInput = false;
    std::atomic<int> activeCount { 6 };
    // The chain's levels as gains, written by the parameters' listener on any thread; the processor
    // applies them around the slots.
    std::atomic<float> inputGain { 1.0f };
    std::atomic<float> outputGain { 1.0f };
    // Set once by the owner before the audio starts.
    TimedGearChanges* timedChanges = nullptr;
};
