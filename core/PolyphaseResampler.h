#pragma once

#include <cstdint>
#include <vector>

// Converts a stream of one or more channels between two rates in the ratio 147:160 (44.1 <-> 48 kHz,
// 88.2 <-> 96 kHz) with a bank of fixed FIR phases, one per position of an output sample between
// two input samples.
//
// Both rates are whole multiples of a common grid (160 grid steps per 44.1 kHz sample, 147 per 48 kHz
// sample), so every output sample falls exactly on a grid step and takes its phase from integer
// arithmetic: the output depends only on the input stream, never on how it was cut into calls, and the
// delay is a whole number of grid steps known in advance. One windowed-sinc prototype serves both
// directions; each phase is scaled to sum to one, so a steady level goes through unchanged.
//
// configure() allocates; reset() and process() do not and are safe on the audio thread.
class PolyphaseResampler
{
public:
    enum class Direction
    {
        up,  // 147 input samples give 160 output samples
        down // 160 input samples give 147 output samples
    };

    // Grid steps per 44.1 kHz and per 48 kHz sample.
    static constexpr int lowRateSteps = 160;
    static constexpr int highRateSteps = 147;

    // `extraDelaySteps` (0 .. two input samples' steps - 1) delays the output further by that many grid
    // steps, so that a caller can make a chain of stages come out at whole samples.
    void configure(Direction direction, int numChannels, int maxInputPerCall, int extraDelaySteps = 0);
    void reset() noexcept;

    // Appends `numInput` samples of each channel and writes every output sample they complete, at most
    // `maxOutput`, to `out`; returns how many. `numInput` must not exceed the configured maximum.
    // Channels whose recent input equals channel 0's are copied from it instead of computed again.
    int process(const float* const* in, float* const* out, int numChannels, int numInput, int maxOutput) noexcept;

    // The delay from input to output, in grid steps (divide by inputSteps() for input samples).
    int delaySteps() const noexcept { return delay; }
    int inputSteps() const noexcept { return stepIn; }
    int outputSteps() const noexcept { return stepOut; }
    int tapsPerPhase() const noexcept { return taps; }

private:
    int stepIn = lowRateSteps, stepOut = highRateSteps;
    int taps = 0;
    int delay = 0;
    int numChannels = 0;
    int capacity = 0;

    // The next output's position: grid steps past the input sample it follows, and where its first
    // tap reads in the channel buffers (which hold `filled` samples).
    int phase = 0;
    int readPos = 0;
    int filled = 0;

    const float* coefficients = nullptr; // stepIn phases x taps, shared by every instance
    std::vector<std::vector<float>> buffers;

    float (*dot)(const float*, const float*, int) noexcept = nullptr;
};
