/*
 * Feeds a model in frames of at most maxFrames samples, both for playback and for the run of zeros
 * that settles a freshly reset state. A block size has to be set first: until then process()
 * returns without writing to out.
 */
#include "modules/nam/NamModel.h"

#include <algorithm>
#include <cmath>

namespace halvek::nam
{
void Model::process(const float* in, float* out, int n) noexcept
{
    while (n > 0)
    {
        const int chunk = std::min(n, maxFrames);
        // maxFrames starts at 0; without this return n would not shrink and the loop would not
        // end.
        if (chunk <= 0)
            return;
        processFrames(in, out, chunk);
        in += chunk;
        out += chunk;
        n -= chunk;
    }
}

void Model::setMaxBlockSize(int n)
{
    n = std::max(1, n);
    if (n == maxFrames)
        return;
    maxFrames = n;
    resizeFrames(maxFrames);
}

Model::Prewarm Model::resetAndPrewarm(const std::atomic<bool>* stop)
{
    if (maxFrames <= 0)
        setMaxBlockSize(128);
    resetState();
    // Sized for the longest chunk, so each pass below reuses both.
    zeros.assign(static_cast<size_t>(maxFrames), 0.0f);
    sink.assign(static_cast<size_t>(maxFrames), 0.0f);
    // A NaN or an infinity anywhere in a frame makes its sum one.
    float sum = 0.0f;
    for (int left = prewarmSamples(); left > 0;)
    {
        if (stop != nullptr && stop->load(std::memory_order_relaxed))
            return Prewarm::stopped;
        const int chunk = std::min(left, maxFrames);
        processFrames(zeros.data(), sink.data(), chunk);
        for (int i = 0; i < chunk; ++i)
            sum += sink[static_cast<size_t>(i)];
        left -= chunk;
    }
    return std::isfinite(sum) ? Prewarm::settled : Prewarm::notFinite;
}
} // namespace halvek::nam
