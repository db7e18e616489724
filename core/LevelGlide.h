#pragma once

// A level the host automates (the chain's input or output gain), applied at the host's rate before
// or after the rate stage, so that it acts on the stream sample by sample wherever the host cut its
// blocks and whatever rate the engine runs at. Across each block it glides in dB from the level the
// previous block ended on to the one the host gives for this block, reaching it on the block's last
// sample: a host hands the value of its curve at the end of the block, so a ramp it draws is
// followed, not turned into one step per block.
//
// Audio thread only (prepareToPlay jumps it while the audio thread is stopped).
class LevelGlide
{
public:
    // The level in force from now on, without a glide (a fresh stream, a block that did not run).
    void jumpTo(float gain) noexcept;
    // Multiplies `numSamples` samples of each channel by the glide towards `gain`.
    void apply(float* const* channels, int numChannels, int numSamples, float gain) noexcept;
    float getGain() const noexcept { return currentGain; }

    // No level below this: the parameter's floor, which the processor plays as silence.
    static constexpr float floorDb = -100.0f;

private:
    static float toDb(float gain) noexcept;
    static float toGain(float dB) noexcept;

    float currentDb = 0.0f;
    float currentGain = 1.0f;
};
