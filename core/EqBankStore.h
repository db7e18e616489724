#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

namespace halvek
{
class EqFx;
}

// One slot's EQ record, shared by the processor (writer of the 37 EQ parameters), the EQ effect on
// the audio thread (reader of the bands, producer of analyser samples) and the editor's EQ views.
// Fields are relaxed atomics written without a lock; `version` is bumped after every write so the
// effect knows to re-read the bands.
struct EqBankStore
{
    struct Band
    {
        std::atomic<float> freq { 1000.0f };
        std::atomic<float> gainDb { 0.0f };
        std::atomic<float> q { 0.707f };
        std::atomic<int> type { 2 };
        std::atomic<bool> on { false };
        std::atomic<bool> used { false };
    };

    struct Analyser
    {
        static constexpr int capacity = 16384;
        std::atomic<double> sampleRate { 96000.0 };
        std::atomic<halvek::EqFx*> writer { nullptr };
        juce::AbstractFifo fifo { capacity };
        std::array<float, capacity> samples {};
    };

    std::array<Band, 6> bands;
    std::atomic<float> outputDb { 0.0f };
    Analyser analyser;
    std::atomic<int> version { 1 };

    // Audio thread, bound EQ effect only: writes (left + right) / 2; drops what does not fit.
    void pushAnalyserSamples(const float* left, const float* right, int count) noexcept;
    // Message thread (EQ curve); returns how many samples were read.
    int popAnalyserSamples(float* dest, int maxCount) noexcept;
};
