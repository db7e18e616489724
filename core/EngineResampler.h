#pragma once

#include "core/EngineRebuffer.h"
#include "core/PolyphaseResampler.h"

#include <vector>

class SlotChain;

// Runs the chain at the engine rate for a host at 44.1 or 88.2 kHz: the host block is converted up
// to 48 or 96 kHz by a polyphase filter bank, processed through an inner block adapter at the engine
// rate, converted back and played from an output ring primed with a cushion of silence.
//
// The rates are in the fixed ratio 147:160 (a host rate within 1 Hz of 44.1 or 88.2 kHz counts as
// that rate), so each converter places every output sample on an exact grid: what comes out depends
// only on the input stream, never on the host's block sizes, and the delay is fixed. The engine-rate
// samples fall at the same places of the input whatever the block size; the down converter takes
// the extra fraction of a sample that makes the whole delay (cushion, both filters and the inner
// adapter's chunk) a whole number of host samples, which is `latency`.
//
// configure() and reset() run with the chain mutex held; render() runs on the audio thread (or the
// offline worker) under the same mutex and allocates nothing.
class EngineResampler
{
public:
    void configure(int numChannels, int hostBlock, double hostRate, double engineRate, int modelBlock, bool resampling,
                   bool supported);
    void reset() noexcept;

    // In place on the host block. Returns true when the inner adapter raised its latency (never
    // expected: it runs the FIFO path from the start).
    bool render(float* const* channels, int numChannels, int numSamples, SlotChain& chain);

    // The delay in host samples (whole by construction).
    double exactLatency() const noexcept;

    double hostRate = 96000.0;
    double engineRate = 96000.0;
    int modelBlock = 256;
    bool resampling = false;
    bool supported = false;
    int numChannels = 1;
    int hostBlock = 1;
    int engineBlock = 1;
    int outputCushion = 512;
    int outputRingSize = 0;
    int latency = 0;
    double ratio = 1.0;
    double inverseRatio = 1.0;

    EngineRebuffer rebuffer;
    PolyphaseResampler upsampler, downsampler;

    std::vector<std::vector<float>> engineBuffers, downOutput;
    std::vector<float*> channelPointers, downPointers;
    std::vector<std::vector<float>> outputRing;
    std::vector<int> ringReadPos, ringWritePos, ringCount;

private:
    bool renderPiece(float* const* channels, int b, int numSamples, SlotChain& chain);
    int delaySteps() const noexcept;
};
