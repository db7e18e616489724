#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

// The tuner's pitch detector: a ring of the newest input samples, written by the audio thread while
// the tuner is open, and a YIN estimate (decimating low-pass, difference function, cumulative-mean
// normalisation, absolute threshold, octave check, multi-period refinement, five-value median)
// computed on request by the editor's timer on the message thread. One writer, one reader, no lock:
// `writeCount` is published after the samples. Everything but the ring and `writeCount` belongs to
// the message thread. All buffers are allocated once, here.
class PitchDetector
{
public:
    static constexpr int ringSize = 16384;
    static constexpr int windowSize = 2048;
    static constexpr int maxLag = 1023;

    PitchDetector();

    // Audio thread.
    void push(const float* samples, int count) noexcept;

    // Message thread. True with the estimate in `hzOut`; false leaves `hzOut` unchanged.
    bool detect(float& hzOut, double sampleRate) noexcept;

private:
    float refineLag(int lag) const noexcept;
    bool miss() noexcept;

    std::vector<float> ring;
    std::atomic<juce::uint32> writeCount { 0 };
    std::vector<float> work;
    std::vector<float> window;
    std::vector<float> difference;
    float history[5] {};
    int historyCount = 0;
    int missCount = 0;
    int lagMin = 0;
    int lagMax = 0;
};
