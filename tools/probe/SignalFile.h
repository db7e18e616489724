#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

// The probe's audio files: a ".wav" file (any channel count; read with its own rate, written as
// 32-bit float) or, for every other name, raw little-endian float32 samples. Raw input is mono;
// raw output interleaves the channels.
namespace signal_file
{
bool isWav(const juce::File& file);

// Reads `file` into `buffer`; returns an empty string or the reason it failed.
juce::String read(const juce::File& file, juce::AudioBuffer<float>& buffer);

// Writes `buffer` to `file` (replacing it); returns an empty string or the reason it failed.
juce::String write(const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate);
} // namespace signal_file
