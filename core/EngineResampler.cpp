#include "core/EngineResampler.h"

#include "core/SlotChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Room kept for input an interpolator has not consumed yet; it never holds more than one or two.
constexpr int leftoverRoom = 8;
} // namespace

void EngineResampler::SincStage::reset() noexcept
{
    interpolator.reset();
    position = 1.0;
}

int EngineResampler::SincStage::outputsFor(double speed, int available, int maxOutputs) const noexcept
{
    // The same arithmetic as the interpolator: before each output it takes one input sample for
    // every whole step its position has crossed.
    double pos = position;
    int used = 0;
    int outputs = 0;
    while (outputs < maxOutputs)
    {
        while (pos >= 1.0)
        {
            if (used == available)
                return outputs;
            ++used;
            pos -= 1.0;
        }
        pos += speed;
        ++outputs;
    }
    return outputs;
}

int EngineResampler::SincStage::run(double speed, const float* in, float* out, int count) noexcept
{
    double pos = position;
    for (int i = 0; i < count; ++i)
    {
        while (pos >= 1.0)
            pos -= 1.0;
        pos += speed;
    }
    position = pos;
    const int used = interpolator.process(speed, in, out, count);
    juce::FloatVectorOperations::multiply(out, gain, count);
    return used;
}

float EngineResampler::sincStageLevel() noexcept
{
    // The taps' sum is the same at every fraction, so a run at unit speed, once the interpolator's
    // memory is full of ones, gives it.
    static const float level = []
    {
        juce::WindowedSincInterpolator interpolator;
        constexpr int length = 4 * (int) juce::WindowedSincInterpolator::getBaseLatency();
        float ones[length], out[length];
        std::fill(std::begin(ones), std::end(ones), 1.0f);
        interpolator.process(1.0, ones, out, length);
        return out[length - 1];
    }();
    return level;
}

void EngineResampler::configure(int channels, int host, double hostR, double engineR, int model, bool resamplingOn,
                                bool supportedOn)
{
    hostRate = hostR > 0.0 ? hostR : 96000.0;
    engineRate = engineR > 0.0 ? engineR : hostRate;
    modelBlock = std::max(1, model);
    resampling = resamplingOn;
    supported = supportedOn;
    numChannels = std::max(1, channels);
    hostBlock = std::max(1, host);

    ratio = hostRate / engineRate;
    inverseRatio = engineRate / hostRate;
    engineBlock = (int) std::ceil(hostBlock / ratio) + 4;

    // The engine-rate blocks vary by a sample from call to call, so the inner adapter always runs its
    // FIFO path; its latency is then fixed from the start.
    rebuffer.configure(numChannels, modelBlock, engineBlock, true);

    outputCushion = 2 * modelBlock;
    outputRingSize = 3 * hostBlock + 2 * modelBlock + 16;

    const auto n = (size_t) numChannels;
    upsamplers.clear();
    downsamplers.clear();
    upsamplers.resize(n);
    downsamplers.resize(n);
    const float level = sincStageLevel();
    const float gain = level > 0.5f && level < 2.0f ? 1.0f / level : 1.0f;
    for (auto& s : upsamplers)
        s.gain = gain;
    for (auto& s : downsamplers)
        s.gain = gain;
    engineBuffers.assign(n, std::vector<float>((size_t) (engineBlock + 4), 0.0f));
    upInput.assign(n, std::vector<float>((size_t) (hostBlock + leftoverRoom), 0.0f));
    downInput.assign(n, std::vector<float>((size_t) (engineBlock + 4 + leftoverRoom), 0.0f));
    downOutput.assign(n, std::vector<float>((size_t) (hostBlock + 8), 0.0f));
    upLeftover.assign(n, std::vector<float>((size_t) leftoverRoom, 0.0f));
    downLeftover.assign(n, std::vector<float>((size_t) leftoverRoom, 0.0f));
    upLeftoverCount.assign(n, 0);
    downLeftoverCount.assign(n, 0);
    channelPointers.assign(n, nullptr);
    outputRing.assign(n, std::vector<float>((size_t) outputRingSize, 0.0f));
    ringReadPos.assign(n, 0);
    ringWritePos.assign(n, 0);
    ringCount.assign(n, 0);

    latency = (int) std::lround(exactLatency());
    reset();
}

double EngineResampler::exactLatency() const noexcept
{
    // Each sinc stage delays by its base latency over its speed ratio, in its own output samples:
    // the upsampler by 100 / ratio engine samples (100 host samples), the downsampler by
    // 100 / inverseRatio host samples. The inner adapter's chunk is in engine samples.
    const double base = (double) juce::WindowedSincInterpolator::getBaseLatency();
    const double up = base / ratio * ratio;
    const double down = base / inverseRatio;
    return outputCushion + up + down + rebuffer.latency * ratio;
}

void EngineResampler::reset() noexcept
{
    for (auto& b : engineBuffers)
        std::fill(b.begin(), b.end(), 0.0f);
    std::fill(upLeftoverCount.begin(), upLeftoverCount.end(), 0);
    std::fill(downLeftoverCount.begin(), downLeftoverCount.end(), 0);
    for (auto& s : upsamplers)
        s.reset();
    for (auto& s : downsamplers)
        s.reset();
    rebuffer.reset();
    for (size_t c = 0; c < outputRing.size(); ++c)
    {
        std::fill(outputRing[c].begin(), outputRing[c].end(), 0.0f);
        ringReadPos[c] = 0;
        ringWritePos[c] = outputRingSize > 0 ? outputCushion % outputRingSize : 0;
        ringCount[c] = outputCushion;
    }
}

bool EngineResampler::render(float* const* channels, int numCh, int numSamples, SlotChain& chain)
{
    const int b = std::min(numChannels, numCh);
    if (b <= 0 || numSamples <= 0 || outputRingSize <= 0)
        return false;

    bool latencyChanged = false;
    for (int offset = 0; offset < numSamples;)
    {
        const int piece = std::min(hostBlock, numSamples - offset);
        float* pieceChannels[64];
        const int pc = std::min(b, 64);
        for (int c = 0; c < pc; ++c)
            pieceChannels[c] = channels[c] + offset;
        latencyChanged = renderPiece(pieceChannels, pc, piece, chain) || latencyChanged;
        offset += piece;
    }
    return latencyChanged;
}

bool EngineResampler::renderPiece(float* const* channels, int b, int numSamples, SlotChain& chain)
{
    int m = 0;
    for (int c = 0; c < b; ++c)
    {
        auto& in = upInput[(size_t) c];
        auto& left = upLeftover[(size_t) c];
        int& leftCount = upLeftoverCount[(size_t) c];
        std::memcpy(in.data(), left.data(), sizeof(float) * (size_t) leftCount);
        std::memcpy(in.data() + leftCount, channels[c], sizeof(float) * (size_t) numSamples);
        const int d = leftCount + numSamples;

        auto& stage = upsamplers[(size_t) c];
        const int count = stage.outputsFor(ratio, d, (int) engineBuffers[(size_t) c].size());
        const int used = count > 0 ? stage.run(ratio, in.data(), engineBuffers[(size_t) c].data(), count) : 0;
        leftCount = std::min(d - used, leftoverRoom);
        std::memcpy(left.data(), in.data() + used, sizeof(float) * (size_t) leftCount);
        if (c == 0)
            m = count;
        channelPointers[(size_t) c] = engineBuffers[(size_t) c].data();
    }

    bool latencyChanged = false;
    if (m > 0)
    {
        latencyChanged = rebuffer.process(channelPointers.data(), b, m, chain);
        if (latencyChanged)
            latency = (int) std::lround(exactLatency());
    }

    for (int c = 0; c < b; ++c)
    {
        auto& in = downInput[(size_t) c];
        auto& left = downLeftover[(size_t) c];
        int& leftCount = downLeftoverCount[(size_t) c];
        std::memcpy(in.data(), left.data(), sizeof(float) * (size_t) leftCount);
        std::memcpy(in.data() + leftCount, engineBuffers[(size_t) c].data(), sizeof(float) * (size_t) m);
        const int d = leftCount + m;

        auto& stage = downsamplers[(size_t) c];
        auto& out = downOutput[(size_t) c];
        const int count = stage.outputsFor(inverseRatio, d, (int) out.size());
        const int used = count > 0 ? stage.run(inverseRatio, in.data(), out.data(), count) : 0;
        leftCount = std::min(d - used, leftoverRoom);
        std::memcpy(left.data(), in.data() + used, sizeof(float) * (size_t) leftCount);

        auto& ring = outputRing[(size_t) c];
        const int room = outputRingSize - ringCount[(size_t) c];
        const int toWrite = std::min(count, room);
        int w = ringWritePos[(size_t) c];
        for (int i = 0; i < toWrite; ++i)
        {
            ring[(size_t) w] = out[(size_t) i];
            if (++w == outputRingSize)
                w = 0;
        }
        ringWritePos[(size_t) c] = w;
        ringCount[(size_t) c] += toWrite;

        const int available = ringCount[(size_t) c];
        const int shortfall = std::max(0, numSamples - available);
        const int take = numSamples - shortfall;
        if (shortfall > 0)
            std::memset(channels[c], 0, sizeof(float) * (size_t) shortfall);
        int r = ringReadPos[(size_t) c];
        for (int i = 0; i < take; ++i)
        {
            channels[c][shortfall + i] = ring[(size_t) r];
            if (++r == outputRingSize)
                r = 0;
        }
        ringReadPos[(size_t) c] = r;
        ringCount[(size_t) c] -= take;
    }
    return latencyChanged;
}
