#include "core/EngineResampler.h"

#include "core/SlotChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

    // The engine-rate grid sits at the same place in the input stream whatever the host's block size:
    // gear that is not linear (a capture's distortion, a gate) hears the same samples. The down
    // converter, after the gear, takes the part of a host sample that brings the whole delay to a
    // whole number of host samples.
    upsampler.configure(PolyphaseResampler::Direction::up, numChannels, hostBlock);
    downsampler.configure(PolyphaseResampler::Direction::down, numChannels, engineBlock + 4);
    const int steps = PolyphaseResampler::lowRateSteps;
    const int partial = delaySteps() % steps;
    downsampler.configure(PolyphaseResampler::Direction::down, numChannels, engineBlock + 4, (steps - partial) % steps);

    const auto n = (size_t) numChannels;
    engineBuffers.assign(n, std::vector<float>((size_t) (engineBlock + 4), 0.0f));
    downOutput.assign(n, std::vector<float>((size_t) (hostBlock + 8), 0.0f));
    channelPointers.assign(n, nullptr);
    downPointers.assign(n, nullptr);
    outputRing.assign(n, std::vector<float>((size_t) outputRingSize, 0.0f));
    ringReadPos.assign(n, 0);
    ringWritePos.assign(n, 0);
    ringCount.assign(n, 0);

    latency = (int) std::lround(exactLatency());
    reset();
}

int EngineResampler::delaySteps() const noexcept
{
    // In grid steps: both converters' own delays, the inner adapter's chunk at the engine rate and the
    // cushion at the host rate.
    return upsampler.delaySteps() + downsampler.delaySteps() + rebuffer.latency * PolyphaseResampler::highRateSteps +
           outputCushion * PolyphaseResampler::lowRateSteps;
}

double EngineResampler::exactLatency() const noexcept
{
    return (double) delaySteps() / PolyphaseResampler::lowRateSteps;
}

void EngineResampler::reset() noexcept
{
    for (auto& b : engineBuffers)
        std::fill(b.begin(), b.end(), 0.0f);
    upsampler.reset();
    downsampler.reset();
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
    for (int c = 0; c < b; ++c)
    {
        channelPointers[(size_t) c] = engineBuffers[(size_t) c].data();
        downPointers[(size_t) c] = downOutput[(size_t) c].data();
    }
    const int m = upsampler.process(channels, channelPointers.data(), b, numSamples, engineBlock + 4);

    bool latencyChanged = false;
    if (m > 0)
    {
        latencyChanged = rebuffer.process(channelPointers.data(), b, m, chain);
        if (latencyChanged)
            latency = (int) std::lround(exactLatency());
    }

    const int count = downsampler.process(channelPointers.data(), downPointers.data(), b, m, hostBlock + 8);

    for (int c = 0; c < b; ++c)
    {
        auto& ring = outputRing[(size_t) c];
        const float* out = downOutput[(size_t) c].data();
        const int room = outputRingSize - ringCount[(size_t) c];
        const int toWrite = std::min(count, room);
        int w = ringWritePos[(size_t) c];
        for (int i = 0; i < toWrite; ++i)
        {
            ring[(size_t) w] = out[i];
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
