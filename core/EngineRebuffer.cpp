#include "core/EngineRebuffer.h"

#include "core/SlotChain.h"

#include <algorithm>
#include <cstring>

void EngineRebuffer::configure(int channels, int model, int host, bool forceFifo)
{
    numChannels = std::max(1, channels);
    modelBlock = std::max(1, model);
    hostBlock = std::max(1, host);

    const int r = hostBlock % modelBlock;
    engaged = r != 0 || forceFifo;
    // Engaged: the largest multiple of the model block not above the host block, at least one model
    // block. Otherwise one model block, the chunk a late switch to the FIFO path runs on.
    chunkSize = engaged ? std::max(modelBlock, hostBlock - r) : modelBlock;
    latency = engaged ? chunkSize : 0;

    // Sized for the latency a late switch to the FIFO path primes as well (one chunk), so that
    // engaging on the audio thread never needs a larger ring.
    fifoSize = 2 * chunkSize + 3 * hostBlock + chunkSize + 1;

    inputFifo.assign((size_t) (numChannels * fifoSize), 0.0f);
    outputFifo.assign((size_t) (numChannels * fifoSize), 0.0f);
    chunkBuffer.assign((size_t) (numChannels * chunkSize), 0.0f);
    channelPointers.assign((size_t) numChannels, nullptr);
    reset();
}

void EngineRebuffer::reset() noexcept
{
    std::fill(inputFifo.begin(), inputFifo.end(), 0.0f);
    std::fill(outputFifo.begin(), outputFifo.end(), 0.0f);
    readPosIn = writePosIn = countIn = 0;
    readPosOut = 0;
    writePosOut = fifoSize > 0 ? latency % fifoSize : 0;
    countOut = latency;
}

bool EngineRebuffer::process(float* const* channels, int numCh, int numSamples, SlotChain& chain)
{
    const int n = std::min(numChannels, numCh);
    if (n <= 0 || numSamples <= 0 || fifoSize <= 0)
        return false;

    if (!engaged && numSamples % modelBlock == 0)
    {
        // A block above the announced size goes through in announced sizes: the gear's buffers
        // were sized for those, and growing them here would allocate on the audio thread. Both
        // sizes are multiples of the model block, so every piece is one too.
        for (int offset = 0; offset < numSamples; offset += hostBlock)
        {
            for (int c = 0; c < n; ++c)
                channelPointers[(size_t) c] = channels[c] + offset;
            chain.processGear(channelPointers.data(), n, std::min(hostBlock, numSamples - offset));
        }
        return false;
    }

    bool engagedNow = false;
    if (!engaged)
    {
        // A host that announced a multiple of the model block sent another size: from here on the
        // FIFO path runs, primed with one chunk so the stream has no gaps.
        engaged = true;
        latency = chunkSize;
        reset();
        engagedNow = true;
    }

    // Blocks above the announced size are taken in pieces the rings were sized for.
    for (int offset = 0; offset < numSamples;)
    {
        const int piece = std::min(hostBlock, numSamples - offset);
        float* pieceChannels[64];
        const int pc = std::min(n, 64);
        for (int c = 0; c < pc; ++c)
            pieceChannels[c] = channels[c] + offset;
        processFifo(pieceChannels, pc, piece, chain);
        offset += piece;
    }
    return engagedNow;
}

void EngineRebuffer::processFifo(float* const* channels, int n, int numSamples, SlotChain& chain)
{
    auto copyIn = [this](float* ring, int pos, const float* src, int count)
    {
        const int first = std::min(count, fifoSize - pos);
        std::memcpy(ring + pos, src, sizeof(float) * (size_t) first);
        if (count > first)
            std::memcpy(ring, src + first, sizeof(float) * (size_t) (count - first));
    };
    auto copyOut = [this](const float* ring, int pos, float* dst, int count)
    {
        const int first = std::min(count, fifoSize - pos);
        std::memcpy(dst, ring + pos, sizeof(float) * (size_t) first);
        if (count > first)
            std::memcpy(dst + first, ring, sizeof(float) * (size_t) (count - first));
    };

    for (int c = 0; c < n; ++c)
        copyIn(inputFifo.data() + c * fifoSize, writePosIn, channels[c], numSamples);
    writePosIn = (writePosIn + numSamples) % fifoSize;
    countIn += numSamples;

    while (countIn >= chunkSize)
    {
        for (int c = 0; c < n; ++c)
        {
            float* chunk = chunkBuffer.data() + c * chunkSize;
            copyOut(inputFifo.data() + c * fifoSize, readPosIn, chunk, chunkSize);
            channelPointers[(size_t) c] = chunk;
        }
        runModelBlocks(n, chain);
        for (int c = 0; c < n; ++c)
            copyIn(outputFifo.data() + c * fifoSize, writePosOut, chunkBuffer.data() + c * chunkSize, chunkSize);
        readPosIn = (readPosIn + chunkSize) % fifoSize;
        writePosOut = (writePosOut + chunkSize) % fifoSize;
        countIn -= chunkSize;
        countOut += chunkSize;
    }

    const int m = std::min(numSamples, countOut);
    const int shortfall = numSamples - m;
    for (int c = 0; c < n; ++c)
    {
        if (shortfall > 0)
            std::memset(channels[c], 0, sizeof(float) * (size_t) shortfall);
        copyOut(outputFifo.data() + c * fifoSize, readPosOut, channels[c] + shortfall, m);
    }
    readPosOut = (readPosOut + m) % fifoSize;
    countOut -= m;
}

void EngineRebuffer::runModelBlocks(int n, SlotChain& chain)
{
    // One chain call per model block, each on the same grid from the stream's start: gear that works
    // out its coefficients once per call then hears the same calls whatever chunk the host's block
    // size chose.
    for (int offset = 0; offset < chunkSize; offset += modelBlock)
    {
        for (int c = 0; c < n; ++c)
            channelPointers[(size_t) c] = chunkBuffer.data() + c * chunkSize + offset;
        chain.processGear(channelPointers.data(), n, std::min(modelBlock, chunkSize - offset));
    }
}
