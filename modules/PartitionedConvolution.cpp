#include "modules/PartitionedConvolution.h"

#include <algorithm>
#include <cmath>
#include <fftw3.h>
#include <limits>
#include <mutex>

namespace halvek
{
namespace
{
// FFTW's planner is not thread-safe; executing a finished plan is.
std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}

int nextPowerOfTwo(int n)
{
    int p = 1;
    while (p < n)
        p *= 2;
    return p;
}

int log2Of(int powerOfTwo)
{
    int s = 0;
    while ((1 << s) < powerOfTwo)
        ++s;
    return s;
}

int roundUp16(int n)
{
    return (n + 15) / 16 * 16;
}

// acc += x * h over split complex arrays, n a multiple of 16: the hot loop of the whole convolution,
// in a portable version and in AVX2/FMA and AVX-512 versions that the CPU picks at run time.
void multiplyAddPortable(float* __restrict accRe, float* __restrict accIm, const float* __restrict xRe,
                         const float* __restrict xIm, const float* __restrict hRe, const float* __restrict hIm,
                         int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        accRe[k] += xRe[k] * hRe[k] - xIm[k] * hIm[k];
        accIm[k] += xRe[k] * hIm[k] + xIm[k] * hRe[k];
    }
}

#define SORVANE_MULTIPLY_ADD_LANES(V)                                                                                  \
    constexpr int lanes = (int) (sizeof(V) / sizeof(float));                                                           \
    for (int k = 0; k < n; k += lanes)                                                                                 \
    {                                                                                                                  \
        const V xr = *(const V*) (xRe + k), xi = *(const V*) (xIm + k);                                                \
        const V hr = *(const V*) (hRe + k), hi = *(const V*) (hIm + k);                                                \
        *(V*) (accRe + k) += xr * hr - xi * hi;                                                                        \
        *(V*) (accIm + k) += xr * hi + xi * hr;                                                                        \
    }

// Unaligned vectors: the spectra live in plain vectors.
typedef float Lanes8 __attribute__((vector_size(32), aligned(4)));
typedef float Lanes16 __attribute__((vector_size(64), aligned(4)));

__attribute__((target("avx2,fma"))) void multiplyAddAvx2(float* __restrict accRe, float* __restrict accIm,
                                                         const float* __restrict xRe, const float* __restrict xIm,
                                                         const float* __restrict hRe, const float* __restrict hIm,
                                                         int n) noexcept
{
    SORVANE_MULTIPLY_ADD_LANES(Lanes8)
}

__attribute__((target("avx2,fma,avx512f"))) void
multiplyAddAvx512(float* __restrict accRe, float* __restrict accIm, const float* __restrict xRe,
                  const float* __restrict xIm, const float* __restrict hRe, const float* __restrict hIm, int n) noexcept
{
    SORVANE_MULTIPLY_ADD_LANES(Lanes16)
}
#undef SORVANE_MULTIPLY_ADD_LANES

// The cost model behind the choice of cut, in units of one complex multiply-add of the spectra:
// a real transform of n samples (either way) costs about fftWeight · n · log2 n of them, and moving
// a sample in or out of a ring about copyWeight. The weights are rough (FFTW's estimated plans against
// the vector multiply-add above on x86-64 with AVX2 and AVX-512); only their ratio matters, a factor
// of two either way moves the choice little, and the convolution benchmark checks the cuts it makes.
constexpr double fftWeight = 0.55;
constexpr double copyWeight = 0.5;

double transformCost(int n) noexcept
{
    return fftWeight * n * std::log2((double) n);
}

// Rings are read and added to in at most two contiguous pieces, so that the copies vectorise.
void readRing(const std::vector<float>& ring, std::size_t from, float* destination, int count) noexcept
{
    const std::size_t at = from & (ring.size() - 1);
    const auto first = (int) std::min<std::size_t>((std::size_t) count, ring.size() - at);
    std::copy(ring.data() + at, ring.data() + at + first, destination);
    std::copy(ring.data(), ring.data() + (count - first), destination + first);
}

void addToRing(std::vector<float>& ring, std::size_t from, const float* source, int count) noexcept
{
    const std::size_t at = from & (ring.size() - 1);
    const auto first = (int) std::min<std::size_t>((std::size_t) count, ring.size() - at);
    float* a = ring.data() + at;
    for (int i = 0; i < first; ++i)
        a[i] += source[i];
    const float* rest = source + first;
    for (int i = 0; i < count - first; ++i)
        ring[(std::size_t) i] += rest[i];
}

// A level's transform one way with the copy into or out of its ring, in the model's units.
double levelTransformCost(int size) noexcept
{
    return transformCost(2 * size) + 2.0 * copyWeight * size;
}

// The part of a level's `total` products (partition-major, in whole 16-bin groups) done in the given
// chunk of its `chunks`, the same split for stepLevel() and the model: the first chunk also
// transforms the input and the last transforms the sum back, so they take fewer products and every
// block of the level does about the same work.
std::pair<long, long> chunkRange(long total, int size, int chunk, int chunks) noexcept
{
    const double transform = levelTransformCost(size);
    const double share = ((double) total + 2.0 * transform) / chunks;
    auto doneBy = [&](int q) -> long
    {
        if (q < 0)
            return 0;
        if (q >= chunks - 1)
            return total;
        const double products = std::clamp((q + 1) * share - transform, 0.0, (double) total);
        return (long) (products / 16.0) * 16;
    };
    return {doneBy(chunk - 1), doneBy(chunk)};
}
} // namespace

struct PartitionedConvolution::Plans
{
    explicit Plans(int size) : fftSize(size)
    {
        const std::lock_guard lock(plannerMutex());
        time = fftwf_alloc_real((size_t) fftSize);
        spectrum = fftwf_alloc_complex((size_t) fftSize / 2 + 1);
        forward = fftwf_plan_dft_r2c_1d(fftSize, time, spectrum, FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_c2r_1d(fftSize, spectrum, time, FFTW_ESTIMATE);
    }
    ~Plans()
    {
        const std::lock_guard lock(plannerMutex());
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
        fftwf_free(time);
        fftwf_free(spectrum);
    }
    Plans(const Plans&) = delete;
    Plans& operator=(const Plans&) = delete;

    int fftSize = 0;
    float* time = nullptr;
    fftwf_complex* spectrum = nullptr;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

PartitionedConvolution::PartitionedConvolution()
{
    useKernel(widestKernel());
}
PartitionedConvolution::~PartitionedConvolution() = default;

PartitionedConvolution::Kernel PartitionedConvolution::widestKernel() noexcept
{
    static const Kernel widest = []
    {
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
            return Kernel::Portable;
        return __builtin_cpu_supports("avx512f") ? Kernel::Avx512 : Kernel::Avx2;
    }();
    return widest;
}

void PartitionedConvolution::useKernel(Kernel k) noexcept
{
    kernel = (int) k <= (int) widestKernel() ? k : widestKernel();
    switch (kernel)
    {
    case Kernel::Avx512:
        multiplyAdd = &multiplyAddAvx512;
        break;
    case Kernel::Avx2:
        multiplyAdd = &multiplyAddAvx2;
        break;
    case Kernel::Portable:
        multiplyAdd = &multiplyAddPortable;
        break;
    }
}

int PartitionedConvolution::getLongestPartition() const noexcept
{
    return levels.empty() ? blockSize : levels.back().size;
}

void PartitionedConvolution::release() noexcept
{
    headPartitions = 0;
    responseLength = 0;
    levels.clear();
    headPlans = nullptr;
    plans.clear();
}

PartitionedConvolution::Plans& PartitionedConvolution::plansFor(int fftSize)
{
    for (auto& p : plans)
        if (p->fftSize == fftSize)
            return *p;
    plans.push_back(std::make_unique<Plans>(fftSize));
    return *plans.back();
}

// ---------------------------------------------------------------------------------------------------
// Choosing the cut

double PartitionedConvolution::averageCostPerBlock(const Layout& layout, int b) noexcept
{
    double cost = 2.0 * transformCost(2 * b) + layout.headPartitions * roundUp16(b + 1) + 2.0 * copyWeight * b;
    for (const auto& level : layout.levels)
    {
        const double perCycle = 2.0 * transformCost(2 * level.size) + (double) level.count * roundUp16(level.size + 1) +
                                4.0 * copyWeight * level.size;
        cost += perCycle * b / level.size;
    }
    return cost;
}

double PartitionedConvolution::worstCostPerBlock(const Layout& layout, int b)
{
    const double headCost =
        2.0 * transformCost(2 * b) + layout.headPartitions * roundUp16(b + 1) + 2.0 * copyWeight * b;
    const int cycle = layout.levels.empty() ? 1 : layout.levels.back().size / b;
    double worst = headCost;
    for (int m = 0; m < cycle; ++m)
    {
        double cost = headCost;
        for (const auto& level : layout.levels)
        {
            const int phase = m % (level.size / b);
            if (phase < level.forwardPhase || phase > level.inversePhase)
                continue;
            const int chunks = level.inversePhase - level.forwardPhase + 1;
            const auto range = chunkRange((long) level.count * roundUp16(level.size + 1), level.size,
                                          phase - level.forwardPhase, chunks);
            cost += (double) (range.second - range.first);
            if (phase == level.forwardPhase)
                cost += levelTransformCost(level.size);
            if (phase == level.inversePhase)
                cost += levelTransformCost(level.size);
        }
        worst = std::max(worst, cost);
    }
    return worst;
}

PartitionedConvolution::Layout PartitionedConvolution::chooseLayout(int length, int b)
{
    Layout uniform;
    uniform.headPartitions = std::max(1, (length + b - 1) / b);
    Layout best = uniform;
    double bestCost = averageCostPerBlock(uniform, b);
    // A busiest block no dearer than the uniform cut's (with a margin for the model's error).
    const double worstAllowed = 0.8 * worstCostPerBlock(uniform, b);
    constexpr int longestSize = 16384;

    for (int firstSize = 2 * b; firstSize <= longestSize && firstSize < length; firstSize *= 2)
        for (int growth : {2, 4})
            for (int lastSize = firstSize; lastSize <= longestSize; lastSize *= growth)
                for (int extra : {0, 1, 2, 4})
                {
                    // Level i transforms i - 1 blocks late and delivers i - 1 blocks early (within
                    // half its cycle), so that the long levels' transforms fall in different blocks.
                    auto phasesOf = [b](int size, int index)
                    {
                        const int phases = size / b;
                        const int shift = index % std::max(1, phases / 2);
                        return std::pair{shift, phases - 1 - shift};
                    };
                    // A level may start where its output for the first sample of its partitions is
                    // ready in time: size + inversePhase blocks into the response.
                    auto earliestStart = [&](int size, int index) { return size + phasesOf(size, index).second * b; };

                    Layout layout;
                    layout.headPartitions = (earliestStart(firstSize, 0) + b - 1) / b;
                    long start = (long) layout.headPartitions * b;
                    int size = firstSize;
                    for (int index = 0; start < length; ++index)
                    {
                        const bool last = size == lastSize;
                        const int next = last ? size : size * growth;
                        int count = (int) ((length - start + size - 1) / size);
                        if (!last)
                        {
                            const long needed = earliestStart(next, index + 1) - start;
                            count = std::min(count, (int) std::max(1L, (needed + size - 1) / size) + extra);
                        }
                        const auto [forward, inverse] = phasesOf(size, index);
                        layout.levels.push_back({size, count, forward, inverse});
                        start += (long) count * size;
                        size = next;
                    }
                    const double cost = averageCostPerBlock(layout, b);
                    if (cost < bestCost && worstCostPerBlock(layout, b) <= worstAllowed)
                    {
                        best = layout;
                        bestCost = cost;
                    }
                }
    return best;
}

// ---------------------------------------------------------------------------------------------------

void PartitionedConvolution::prepare(const float* response, int length, int maxBlockSize, int numChannels)
{
    const int b = nextPowerOfTwo(std::clamp(maxBlockSize, 16, 8192));
    prepareWithLayout(response, length, maxBlockSize, numChannels, chooseLayout(std::max(1, length), b));
}

void PartitionedConvolution::prepareWithLayout(const float* response, int length, int maxBlockSize, int numChannels,
                                               const Layout& layout)
{
    release();
    if (response == nullptr || length < 1 || numChannels < 1 || layout.headPartitions < 1)
        return;

    blockSize = nextPowerOfTwo(std::clamp(maxBlockSize, 16, 8192));
    numBins = blockSize + 1;
    stride = roundUp16(numBins);
    responseLength = length;
    headPlans = &plansFor(2 * blockSize);

    // Copies one stretch of the response into the transform buffer and keeps its scaled spectrum.
    auto transformPart = [&](Plans& p, int start, int size, int bins, float* re, float* im)
    {
        std::fill(p.time, p.time + p.fftSize, 0.0f);
        if (start < length)
            std::copy(response + start, response + std::min(length, start + size), p.time);
        fftwf_execute(p.forward);
        const float scale = 1.0f / (float) p.fftSize;
        for (int k = 0; k < bins; ++k)
        {
            re[k] = p.spectrum[k][0] * scale;
            im[k] = p.spectrum[k][1] * scale;
        }
    };

    headPartitions = layout.headPartitions;
    responseRe.assign((size_t) headPartitions * (size_t) stride, 0.0f);
    responseIm.assign(responseRe.size(), 0.0f);
    for (int p = 0; p < headPartitions; ++p)
        transformPart(*headPlans, p * blockSize, blockSize, numBins, responseRe.data() + (size_t) p * stride,
                      responseIm.data() + (size_t) p * stride);

    int offset = headPartitions * blockSize;
    int longest = blockSize;
    for (const auto& l : layout.levels)
    {
        if (offset >= length)
            break;
        LevelState level;
        level.size = l.size;
        level.count = l.count;
        level.offset = offset;
        level.phases = l.size / blockSize;
        level.phaseShift = log2Of(level.phases);
        level.forwardPhase = l.forwardPhase;
        level.inversePhase = l.inversePhase;
        level.bins = l.size + 1;
        level.stride = roundUp16(level.bins);
        level.plans = &plansFor(2 * l.size);
        level.responseRe.assign((size_t) l.count * (size_t) level.stride, 0.0f);
        level.responseIm.assign(level.responseRe.size(), 0.0f);
        for (int p = 0; p < l.count; ++p)
            transformPart(*level.plans, offset + p * l.size, l.size, level.bins,
                          level.responseRe.data() + (size_t) p * level.stride,
                          level.responseIm.data() + (size_t) p * level.stride);
        offset += l.count * l.size;
        longest = std::max(longest, l.size);
        levels.push_back(std::move(level));
    }

    // The input ring holds a level's window (2L) from `forwardPhase` blocks back; the output ring
    // what the levels have added ahead of the current sample (up to a level's offset plus its size).
    int reach = 3 * longest;
    for (const auto& level : levels)
        reach = std::max(reach, level.offset + 2 * level.size);
    const auto ringSize = (size_t) nextPowerOfTwo(reach);
    ringMask = ringSize - 1;

    channelState.resize((size_t) numChannels);
    for (auto& c : channelState)
    {
        c.previous.assign((size_t) blockSize, 0.0f);
        c.current.assign((size_t) blockSize, 0.0f);
        c.historyRe.assign(responseRe.size(), 0.0f);
        c.historyIm.assign(responseRe.size(), 0.0f);
        c.tailRe.assign((size_t) stride, 0.0f);
        c.tailIm.assign((size_t) stride, 0.0f);
        c.input.assign(levels.empty() ? 0 : ringSize, 0.0f);
        c.output.assign(levels.empty() ? 0 : ringSize, 0.0f);
        c.levels.resize(levels.size());
        for (size_t i = 0; i < levels.size(); ++i)
        {
            auto& s = c.levels[i];
            s.historyRe.assign(levels[i].responseRe.size(), 0.0f);
            s.historyIm.assign(levels[i].responseRe.size(), 0.0f);
            s.accRe.assign((size_t) levels[i].stride, 0.0f);
            s.accIm.assign((size_t) levels[i].stride, 0.0f);
        }
    }
    spectrumRe.assign((size_t) stride, 0.0f);
    spectrumIm.assign((size_t) stride, 0.0f);
    reset();
}

void PartitionedConvolution::reset() noexcept
{
    for (auto& c : channelState)
    {
        for (auto* v : {&c.previous, &c.current, &c.historyRe, &c.historyIm, &c.tailRe, &c.tailIm, &c.input, &c.output})
            std::fill(v->begin(), v->end(), 0.0f);
        for (auto& s : c.levels)
            for (auto* v : {&s.historyRe, &s.historyIm, &s.accRe, &s.accIm})
                std::fill(v->begin(), v->end(), 0.0f);
    }
    position = 0;
    head = 0;
    blocksDone = 0;
}

void PartitionedConvolution::copyChannel(int from, int to) noexcept
{
    const int n = (int) channelState.size();
    if (from == to || from < 0 || to < 0 || from >= n || to >= n)
        return;
    const auto& a = channelState[(size_t) from];
    auto& b = channelState[(size_t) to];
    // Same sizes: plain copies, no allocation.
    auto copy = [](const std::vector<float>& src, std::vector<float>& dst)
    { std::copy(src.begin(), src.end(), dst.begin()); };
    copy(a.previous, b.previous);
    copy(a.current, b.current);
    copy(a.historyRe, b.historyRe);
    copy(a.historyIm, b.historyIm);
    copy(a.tailRe, b.tailRe);
    copy(a.tailIm, b.tailIm);
    copy(a.input, b.input);
    copy(a.output, b.output);
    for (size_t i = 0; i < a.levels.size(); ++i)
    {
        copy(a.levels[i].historyRe, b.levels[i].historyRe);
        copy(a.levels[i].historyIm, b.levels[i].historyIm);
        copy(a.levels[i].accRe, b.levels[i].accRe);
        copy(a.levels[i].accIm, b.levels[i].accIm);
    }
}

void PartitionedConvolution::startBlock(Channel& c) noexcept
{
    std::fill(c.tailRe.begin(), c.tailRe.end(), 0.0f);
    std::fill(c.tailIm.begin(), c.tailIm.end(), 0.0f);
    for (int p = 1; p < headPartitions; ++p)
    {
        const auto slot = (size_t) (((head - p) % headPartitions + headPartitions) % headPartitions) * (size_t) stride;
        const auto h = (size_t) p * (size_t) stride;
        multiplyAdd(c.tailRe.data(), c.tailIm.data(), c.historyRe.data() + slot, c.historyIm.data() + slot,
                    responseRe.data() + h, responseIm.data() + h, stride);
    }
}

void PartitionedConvolution::processSegment(int channelIndex, float* samples, int count) noexcept
{
    auto& c = channelState[(size_t) channelIndex];
    if (position == 0)
        startBlock(c);
    std::copy(samples, samples + count, c.current.begin() + position);

    float* time = headPlans->time;
    std::copy(c.previous.begin(), c.previous.end(), time);
    std::copy(c.current.begin(), c.current.end(), time + blockSize);
    fftwf_execute(headPlans->forward);

    // The window's spectrum, kept for the blocks to come (overwritten until the block is full).
    const auto slot = (size_t) head * (size_t) stride;
    float* xRe = c.historyRe.data() + slot;
    float* xIm = c.historyIm.data() + slot;
    for (int k = 0; k < numBins; ++k)
    {
        xRe[k] = headPlans->spectrum[k][0];
        xIm[k] = headPlans->spectrum[k][1];
    }

    std::copy(c.tailRe.begin(), c.tailRe.end(), spectrumRe.begin());
    std::copy(c.tailIm.begin(), c.tailIm.end(), spectrumIm.begin());
    multiplyAdd(spectrumRe.data(), spectrumIm.data(), xRe, xIm, responseRe.data(), responseIm.data(), stride);
    for (int k = 0; k < numBins; ++k)
    {
        headPlans->spectrum[k][0] = spectrumRe[(size_t) k];
        headPlans->spectrum[k][1] = spectrumIm[(size_t) k];
    }
    fftwf_execute(headPlans->inverse);

    const float* out = time + blockSize + position;
    if (levels.empty())
    {
        std::copy(out, out + count, samples);
        return;
    }
    // The levels read the input back from the ring and have left their part of the output there.
    // A block never wraps around the rings (their length is a multiple of the block).
    const auto at = (size_t) ((blocksDone * (std::uint64_t) blockSize) & ringMask) + (size_t) position;
    float* input = c.input.data() + at;
    float* pending = c.output.data() + at;
    for (int i = 0; i < count; ++i)
    {
        input[i] = samples[i];
        samples[i] = out[i] + pending[i];
        pending[i] = 0.0f;
    }
}

// One block's share of a level's work for one channel: the input window's transform, a slice of the
// products with the level's partitions, or the transform back into the output ring.
void PartitionedConvolution::stepLevel(const LevelState& level, ChannelLevel& state, Channel& c) noexcept
{
    const int phase = (int) (blocksDone & (std::uint64_t)(level.phases - 1));
    if (phase < level.forwardPhase || phase > level.inversePhase)
        return;
    // The level's input block that completed `phase` blocks ago ends at `end`; it is the level's
    // `cycle`-th (blocks of L since the reset).
    const std::uint64_t completed = blocksDone - (std::uint64_t) phase;
    const std::uint64_t cycle = completed >> level.phaseShift;
    const auto end = (size_t) (completed * (std::uint64_t) blockSize);
    const auto fdlSlot = [&](int age)
    { return (size_t) ((cycle + (std::uint64_t)(level.count - age)) % (std::uint64_t) level.count); };
    Plans& p = *level.plans;
    const int two = 2 * level.size;

    if (phase == level.forwardPhase)
    {
        readRing(c.input, end - (size_t) two, p.time, two);
        fftwf_execute(p.forward);
        const auto at = fdlSlot(0) * (size_t) level.stride;
        for (int k = 0; k < level.bins; ++k)
        {
            state.historyRe[at + (size_t) k] = p.spectrum[k][0];
            state.historyIm[at + (size_t) k] = p.spectrum[k][1];
        }
    }

    // This block's slice of the products, partition-major in whole groups of 16 bins.
    const auto [from, to] = chunkRange((long) level.count * level.stride, level.size, phase - level.forwardPhase,
                                       level.inversePhase - level.forwardPhase + 1);
    for (long u = from; u < to;)
    {
        const int part = (int) (u / level.stride);
        const int k0 = (int) (u % level.stride);
        const int k1 = (int) std::min<long>(level.stride, k0 + (to - u));
        const auto x = fdlSlot(part) * (size_t) level.stride + (size_t) k0;
        const auto h = (size_t) part * (size_t) level.stride + (size_t) k0;
        multiplyAdd(state.accRe.data() + k0, state.accIm.data() + k0, state.historyRe.data() + x,
                    state.historyIm.data() + x, level.responseRe.data() + h, level.responseIm.data() + h, k1 - k0);
        u += k1 - k0;
    }

    if (phase == level.inversePhase)
    {
        for (int k = 0; k < level.bins; ++k)
        {
            p.spectrum[k][0] = state.accRe[(size_t) k];
            p.spectrum[k][1] = state.accIm[(size_t) k];
        }
        std::fill(state.accRe.begin(), state.accRe.end(), 0.0f);
        std::fill(state.accIm.begin(), state.accIm.end(), 0.0f);
        fftwf_execute(p.inverse);
        // The window's second half is the input block ending at `end`; convolved with partitions
        // that start `offset` samples into the response, it lands `offset` samples later.
        addToRing(c.output, end - (size_t) level.size + (size_t) level.offset, p.time + level.size, level.size);
    }
}

void PartitionedConvolution::finishBlock(float* const* channels, int numChannels) noexcept
{
    for (auto& c : channelState)
    {
        std::swap(c.previous, c.current);
        std::fill(c.current.begin(), c.current.end(), 0.0f);
    }
    head = (head + 1) % headPartitions;
    position = 0;
    ++blocksDone;
    for (size_t i = 0; i < levels.size(); ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            if (channels[ch] != nullptr)
                stepLevel(levels[i], channelState[(size_t) ch].levels[i], channelState[(size_t) ch]);
}

void PartitionedConvolution::process(float* const* channels, int numChannels, int numSamples) noexcept
{
    if (headPartitions == 0 || channels == nullptr)
        return;
    const int n = std::min(numChannels, (int) channelState.size());
    for (int done = 0; done < numSamples;)
    {
        const int count = std::min(numSamples - done, blockSize - position);
        for (int ch = 0; ch < n; ++ch)
            if (channels[ch] != nullptr)
                processSegment(ch, channels[ch] + done, count);
        done += count;
        position += count;
        if (position == blockSize)
            finishBlock(channels, n);
    }
}
} // namespace halvek
