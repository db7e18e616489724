#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace halvek
{
// Zero-latency convolution of up to two channels with one response, by uniformly partitioned
// overlap-save in the frequency domain (FFTW). Each partition is as long as the prepared block
// (rounded up to a power of two); a call shorter than that transforms the partly filled block again,
// so output is never held back, whatever the call sizes.
//
// prepare() allocates and plans (never on the audio thread); process(), reset() and copyChannel()
// allocate nothing and take no lock.
class PartitionedConvolution
{
public:
    PartitionedConvolution();
    ~PartitionedConvolution();
    PartitionedConvolution(const PartitionedConvolution&) = delete;
    PartitionedConvolution& operator=(const PartitionedConvolution&) = delete;

    void prepare(const float* response, int responseLength, int maxBlockSize, int numChannels);
    void reset() noexcept;

    // In place on the first `numChannels` channels (at most the prepared count), any length.
    // Channels run in lock step: a call that leaves a prepared channel out lets it fall behind,
    // until copyChannel() brings it level again.
    void process(float* const* channels, int numChannels, int numSamples) noexcept;

    // Makes channel `to` continue exactly as channel `from` will (its whole input history).
    void copyChannel(int from, int to) noexcept;

    int getResponseLength() const noexcept { return responseLength; }
    int getPartitionSize() const noexcept { return blockSize; }
    bool isPrepared() const noexcept { return numPartitions > 0; }

private:
    struct Channel
    {
        std::vector<float> previous, current; // the last full block and the one filling up
        std::vector<float> historyRe, historyIm; // spectra of the last numPartitions windows
        std::vector<float> tailRe, tailIm;       // what partitions 1.. give for the current block
    };

    void processSegment(int channelIndex, float* samples, int count) noexcept;
    void startBlock(Channel& c) noexcept;
    void release() noexcept;

    struct Plans;
    std::unique_ptr<Plans> plans;

    int responseLength = 0;
    int blockSize = 0;      // B: partition length and hop
    int numBins = 0;        // B + 1
    int stride = 0;         // numBins rounded up for the vector loops
    int numPartitions = 0;  // P
    int position = 0;       // samples of the current block already taken
    int head = 0;           // history slot of the current block
    std::vector<float> responseRe, responseIm; // P spectra, scaled by 1 / (2B)
    std::vector<Channel> channelState;
    std::vector<float> spectrumRe, spectrumIm;
};
} // namespace halvek
