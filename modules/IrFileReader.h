#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace halvek
{
// Reads one of the user's impulse responses (WAV or AIFF) into memory. The header is walked here
// first and every chunk checked against the file's real size; a file larger, longer or with more
// channels than any impulse response, or at a rate no audio uses, is refused before anything is
// allocated for it. JUCE's decoder then sees only the format and sample chunks, so its readers never
// size an allocation from a metadata chunk (instrument, sampler, cue ...) or a declared length the
// file does not have.
class IrFileReader
{
public:
    static constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;
    static constexpr int maxChannels = 32;
    // Far beyond the longest hall, whatever the rate; the player resamples a response to its own rate.
    static constexpr double maxSeconds = 30.0;
    static constexpr juce::int64 maxFrames = 1 << 22;
    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 768000.0;

    struct Response
    {
        // The first `channelsToRead` channels of the file (fewer when it has fewer).
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
    };

    // Fails with the reason when the file is refused or cannot be decoded.
    static juce::Result read(const juce::File& file, int channelsToRead, Response& out);
    static juce::Result read(const void* data, size_t size, int channelsToRead, Response& out);
};
} // namespace halvek
