#include "modules/nam/NamModel.h"

#include <algorithm>

namespace halvek::nam
{
void Model::process(const float* in, float* out, int n) noexcept
{
    while (n > 0)
    {
        const int chunk = std::min(n, maxFrames);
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

void Model::resetAndPrewarm()
{
    if (maxFrames <= 0)
        setMaxBlockSize(128);
    resetState();
    zeros.assign(static_cast<size_t>(maxFrames), 0.0f);
    sink.assign(static_cast<size_t>(maxFrames), 0.0f);
    for (int left = prewarmSamples(); left > 0;)
    {
        const int chunk = std::min(left, maxFrames);
        processFrames(zeros.data(), sink.data(), chunk);
        left -= chunk;
    }
}
} // namespace halvek::nam
