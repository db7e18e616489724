#include "modules/PartitionedConvolution.h"

#include <algorithm>
#include <fftw3.h>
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

// An AVX2/FMA version beside the portable one, picked once at load; sanitizer builds cannot run the
// loader's resolver that picks it.
#if SORVANE_SANITIZED
#define SORVANE_MULTIVERSIONED
#else
#define SORVANE_MULTIVERSIONED __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif

// acc += x * h over split complex arrays; the hot loop of the whole convolution.
SORVANE_MULTIVERSIONED void multiplyAdd(float* __restrict accRe, float* __restrict accIm, const float* __restrict xRe,
                                        const float* __restrict xIm, const float* __restrict hRe,
                                        const float* __restrict hIm, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        accRe[k] += xRe[k] * hRe[k] - xIm[k] * hIm[k];
        accIm[k] += xRe[k] * hIm[k] + xIm[k] * hRe[k];
    }
}
} // namespace

struct PartitionedConvolution::Plans
{
    Plans(int fftSize)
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

    float* time = nullptr;
    fftwf_complex* spectrum = nullptr;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

PartitionedConvolution::PartitionedConvolution() = default;
PartitionedConvolution::~PartitionedConvolution() = default;

void PartitionedConvolution::release() noexcept
{
    numPartitions = 0;
    responseLength = 0;
    plans.reset();
}

void PartitionedConvolution::prepare(const float* response, int length, int maxBlockSize, int numChannels)
{
    release();
    if (response == nullptr || length < 1 || numChannels < 1)
        return;

    blockSize = nextPowerOfTwo(std::clamp(maxBlockSize, 16, 8192));
    numBins = blockSize + 1;
    stride = (numBins + 15) / 16 * 16;
    numPartitions = (length + blockSize - 1) / blockSize;
    responseLength = length;
    const int fftSize = 2 * blockSize;
    plans = std::make_unique<Plans>(fftSize);

    const auto spectraSize = (size_t) numPartitions * (size_t) stride;
    responseRe.assign(spectraSize, 0.0f);
    responseIm.assign(spectraSize, 0.0f);
    const float scale = 1.0f / (float) fftSize;
    for (int p = 0; p < numPartitions; ++p)
    {
        std::fill(plans->time, plans->time + fftSize, 0.0f);
        const int start = p * blockSize;
        std::copy(response + start, response + std::min(length, start + blockSize), plans->time);
        fftwf_execute(plans->forward);
        for (int k = 0; k < numBins; ++k)
        {
            responseRe[(size_t) (p * stride + k)] = plans->spectrum[k][0] * scale;
            responseIm[(size_t) (p * stride + k)] = plans->spectrum[k][1] * scale;
        }
    }

    channelState.resize((size_t) numChannels);
    for (auto& c : channelState)
    {
        c.previous.assign((size_t) blockSize, 0.0f);
        c.current.assign((size_t) blockSize, 0.0f);
        c.historyRe.assign(spectraSize, 0.0f);
        c.historyIm.assign(spectraSize, 0.0f);
        c.tailRe.assign((size_t) stride, 0.0f);
        c.tailIm.assign((size_t) stride, 0.0f);
    }
    spectrumRe.assign((size_t) stride, 0.0f);
    spectrumIm.assign((size_t) stride, 0.0f);
    reset();
}

void PartitionedConvolution::reset() noexcept
{
    for (auto& c : channelState)
        for (auto* v : { &c.previous, &c.current, &c.historyRe, &c.historyIm, &c.tailRe, &c.tailIm })
            std::fill(v->begin(), v->end(), 0.0f);
    position = 0;
    head = 0;
}

void PartitionedConvolution::copyChannel(int from, int to) noexcept
{
    const int n = (int) channelState.size();
    if (from == to || from < 0 || to < 0 || from >= n || to >= n)
        return;
    const auto& a = channelState[(size_t) from];
    auto& b = channelState[(size_t) to];
    // Same sizes: plain copies, no allocation.
    std::copy(a.previous.begin(), a.previous.end(), b.previous.begin());
    std::copy(a.current.begin(), a.current.end(), b.current.begin());
    std::copy(a.historyRe.begin(), a.historyRe.end(), b.historyRe.begin());
    std::copy(a.historyIm.begin(), a.historyIm.end(), b.historyIm.begin());
    std::copy(a.tailRe.begin(), a.tailRe.end(), b.tailRe.begin());
    std::copy(a.tailIm.begin(), a.tailIm.end(), b.tailIm.begin());
}

void PartitionedConvolution::startBlock(Channel& c) noexcept
{
    std::fill(c.tailRe.begin(), c.tailRe.end(), 0.0f);
    std::fill(c.tailIm.begin(), c.tailIm.end(), 0.0f);
    for (int p = 1; p < numPartitions; ++p)
    {
        const auto slot = (size_t) (((head - p) % numPartitions + numPartitions) % numPartitions) * (size_t) stride;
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

    float* time = plans->time;
    std::copy(c.previous.begin(), c.previous.end(), time);
    std::copy(c.current.begin(), c.current.end(), time + blockSize);
    fftwf_execute(plans->forward);

    // The window's spectrum, kept for the blocks to come (overwritten until the block is full).
    const auto slot = (size_t) head * (size_t) stride;
    float* xRe = c.historyRe.data() + slot;
    float* xIm = c.historyIm.data() + slot;
    for (int k = 0; k < numBins; ++k)
    {
        xRe[k] = plans->spectrum[k][0];
        xIm[k] = plans->spectrum[k][1];
    }

    std::copy(c.tailRe.begin(), c.tailRe.end(), spectrumRe.begin());
    std::copy(c.tailIm.begin(), c.tailIm.end(), spectrumIm.begin());
    multiplyAdd(spectrumRe.data(), spectrumIm.data(), xRe, xIm, responseRe.data(), responseIm.data(), stride);
    for (int k = 0; k < numBins; ++k)
    {
        plans->spectrum[k][0] = spectrumRe[(size_t) k];
        plans->spectrum[k][1] = spectrumIm[(size_t) k];
    }
    fftwf_execute(plans->inverse);
    std::copy(time + blockSize + position, time + blockSize + position + count, samples);
}

void PartitionedConvolution::process(float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numPartitions == 0 || channels == nullptr)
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
        {
            for (auto& c : channelState)
            {
                std::swap(c.previous, c.current);
                std::fill(c.current.begin(), c.current.end(), 0.0f);
            }
            head = (head + 1) % numPartitions;
            position = 0;
        }
    }
}
} // namespace halvek
