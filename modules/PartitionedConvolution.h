#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace halvek
{
// Zero-latency convolution of up to two channels with one response, by non-uniformly partitioned
// overlap-save in the frequency domain (FFTW).
//
// The head of the response is cut into partitions as long as the prepared block (rounded up to a
// power of two); a call shorter than that transforms the partly filled block again, so output is
// never held back, whatever the call sizes. Later parts of a long response are cut into longer
// partitions (levels), each level's partitions twice or four times as long as the one before: a
// level only has to deliver its first output some blocks after its input block is complete, so its
// transforms and products are spread over the blocks in between, and no call pays for a whole long
// partition at once. prepare() picks the cut that costs least on average among those whose busiest
// block costs no more than the plain uniform cut's would.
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
    // The longest partition in use (the block-sized one for a short response).
    int getLongestPartition() const noexcept;
    bool isPrepared() const noexcept { return headPartitions > 0; }

    // One cut of a response: `headPartitions` block-sized partitions, then for each level `count`
    // partitions of `size` samples (a power-of-two multiple of the block, growing level by level).
    // A level transforms its input `forwardPhase` blocks after the input is complete and has its
    // output ready `inversePhase` blocks after; the products are spread over the blocks between.
    struct Level
    {
        int size = 0, count = 0;
        int forwardPhase = 0, inversePhase = 0;
    };
    struct Layout
    {
        int headPartitions = 0;
        std::vector<Level> levels;
    };

    // The instruction sets the spectra's multiply-add is compiled for. A new convolution uses the
    // widest the CPU has; useKernel() picks a narrower one (clamped to what the CPU has), for the
    // tests that compare them and for the benchmarks. Call it while not processing.
    enum class Kernel
    {
        Portable,
        Avx2,  // AVX2 with FMA
        Avx512 // AVX-512 F
    };
    static Kernel widestKernel() noexcept;
    void useKernel(Kernel k) noexcept;
    Kernel getKernel() const noexcept { return kernel; }

    // The cut prepare() takes, and what the cost model says of it in units of one complex
    // multiply-add: the average per block and the busiest block.
    static Layout chooseLayout(int responseLength, int blockSize);
    static double averageCostPerBlock(const Layout& layout, int blockSize) noexcept;
    static double worstCostPerBlock(const Layout& layout, int blockSize);

    // Prepares with a given cut instead of the chosen one (the tests compare cuts with each other).
    void prepareWithLayout(const float* response, int responseLength, int maxBlockSize, int numChannels,
                           const Layout& layout);

private:
    struct Plans;
    struct LevelState
    {
        int size = 0, count = 0, offset = 0;       // L, P, and the response samples before the level
        int phases = 0, phaseShift = 0;            // L / B and its log2
        int forwardPhase = 0, inversePhase = 0;    // blocks after the input block is complete
        int bins = 0, stride = 0;                  // L + 1, rounded up for the vector loops
        Plans* plans = nullptr;                    // transforms of 2L
        std::vector<float> responseRe, responseIm; // P spectra, scaled by 1 / (2L)
    };
    struct ChannelLevel
    {
        std::vector<float> historyRe, historyIm; // spectra of the level's last P input windows
        std::vector<float> accRe, accIm;         // the products summed so far for the next output
    };
    struct Channel
    {
        std::vector<float> previous, current;    // the last full block and the one filling up
        std::vector<float> historyRe, historyIm; // spectra of the last head windows
        std::vector<float> tailRe, tailIm;       // what head partitions 1.. give for the current block
        std::vector<float> input;                // ring of the input, for the levels' windows
        std::vector<float> output;               // ring of what the levels add to the output to come
        std::vector<ChannelLevel> levels;
    };

    void processSegment(int channelIndex, float* samples, int count) noexcept;
    void startBlock(Channel& c) noexcept;
    void finishBlock(float* const* channels, int numChannels) noexcept;
    void stepLevel(const LevelState& level, ChannelLevel& state, Channel& c) noexcept;
    void release() noexcept;
    Plans& plansFor(int fftSize);

    using MultiplyAddFn = void (*)(float*, float*, const float*, const float*, const float*, const float*,
                                   int) noexcept;
    Kernel kernel = widestKernel();
    MultiplyAddFn multiplyAdd = nullptr;

    std::vector<std::unique_ptr<Plans>> plans;
    Plans* headPlans = nullptr;

    int responseLength = 0;
    int blockSize = 0;                         // B: head partition length and hop
    int numBins = 0;                           // B + 1
    int stride = 0;                            // numBins rounded up for the vector loops
    int headPartitions = 0;                    // P0
    int position = 0;                          // samples of the current block already taken
    int head = 0;                              // history slot of the current block
    std::uint64_t blocksDone = 0;              // blocks completed since the last reset
    std::size_t ringMask = 0;                  // ring length - 1 (a power of two)
    std::vector<float> responseRe, responseIm; // P0 spectra, scaled by 1 / (2B)
    std::vector<LevelState> levels;
    std::vector<Channel> channelState;
    std::vector<float> spectrumRe, spectrumIm;
};
} // namespace halvek
