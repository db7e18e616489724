#pragma once

struct EqBankStore;

// Band types of the EQ, in the order of eqBandTypeNames(); any other value designs a pass-through.
enum class EqBandType : int
{
    LowCut = 0,   // high-pass
    LowShelf = 1,
    Bell = 2,     // peaking
    HighShelf = 3,
    HighCut = 4   // low-pass
};

// One second-order section, normalised by a0. The default is the identity section.
struct BiquadCoefficients
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

// Audio EQ Cookbook design; the frequency is held within 10 Hz .. 0.4995 x rate, Q at least 0.05.
BiquadCoefficients designBiquad(int type, float freqHz, float gainDb, float q, double sampleRate);
// Linear magnitude of one section at one frequency.
double biquadMagnitude(const BiquadCoefficients& c, float freqHz, double sampleRate);
// The store's response in dB (bands that are on, then the output gain), as the editors draw it;
// at least -100 dB. The EQ's automatic make-up is not part of it.
float eqResponseDb(const EqBankStore& store, float freqHz, double sampleRate);
