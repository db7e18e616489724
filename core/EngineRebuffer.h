#pragma once

#include <cstdint>
#include <vector>

class SlotChain;

// Block adapter between the host's block size and the model block. Blocks that are whole multiples
// of the model block go straight to the chain; any other block goes through a pair of rings that
// run the chain on fixed chunks and play the result back one chunk late. The output ring is primed
// with that chunk of silence, so a host whose block sizes vary (up to `hostBlock`, or larger: such
// blocks are split) still gets continuous audio delayed by exactly `latency` samples.
//
// configure() and reset() run with the processor's chain mutex held; process() runs on the audio
// thread (or the offline worker) under the same mutex. The adapter takes no lock of its own and
// allocates only in configure().
class EngineRebuffer
{
public:
    // `forceFifo` engages the FIFO path from the start (the resampler feeds blocks of varying size).
    void configure(int numChannels, int modelBlock, int hostBlock, bool forceFifo = false);
    void reset() noexcept;

    // In place on `numChannels` channels of `numSamples` samples; the chain runs on min(numChannels,
    // this adapter's channel count) channels. Returns true when this call engaged the FIFO path and
    // so raised `latency` (the caller tells the host).
    bool process(float* const* channels, int numChannels, int numSamples, SlotChain& chain);

    int numChannels = 1;
    int modelBlock = 256;
    int chunkSize = 256;
    int hostBlock = 256;
    int fifoSize = 0;
    int latency = 0;
    bool engaged = false;

    std::vector<float> inputFifo;
    std::vector<float> outputFifo;
    std::vector<float> chunkBuffer;
    std::vector<float*> channelPointers;

    int readPosIn = 0, writePosIn = 0, countIn = 0;
    // Samples the chain has been handed since the last reset: where its next call starts.
    std::int64_t chainPosition = 0;
    int readPosOut = 0, writePosOut = 0, countOut = 0;

private:
    void processFifo(float* const* channels, int n, int numSamples, SlotChain& chain);
    void runModelBlocks(int n, SlotChain& chain);
};
