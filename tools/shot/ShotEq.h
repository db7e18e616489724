#pragma once

class SorvaneAudioProcessor;

// The EQ settings the pictures show, written through the processor's parameter tree.
namespace sorvane::shot
{
// Bands 1 to 3 of the slot's EQ, all used and on: a low cut at 90 Hz, a bell of +5 dB at 800 Hz and
// a high shelf of -4 dB at 6 kHz.
void shapeEqBands(SorvaneAudioProcessor& processor, int slot);
} // namespace sorvane::shot
