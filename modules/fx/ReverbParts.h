#pragma once

#include <cmath>
#include <vector>

namespace halvek
{
// Schroeder all-pass of a fixed delay; sized in prepare, stepped on the audio thread.
struct AllpassStage
{
    std::vector<float> buffer;
    int index = 0;
    int size = 1;
    float gain = 0.0f;

    void resize(int newSize, float newGain)
    {
        size = newSize < 1 ? 1 : newSize;
        gain = newGain;
        buffer.assign((size_t) size, 0.0f);
        index = 0;
    }
    void clear()
    {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        index = 0;
    }
    float process(float x) noexcept
    {
        const float z = buffer[(size_t) index];
        const float w = x + gain * z;
        buffer[(size_t) index] = w;
        if (++index >= size)
            index = 0;
        return z - gain * w;
    }
};

// Circular delay with a fractional read d samples behind the write position.
struct DelayBuffer
{
    std::vector<float> buffer;
    int writeIndex = 0;
    int size = 0;

    void resize(int newSize)
    {
        size = newSize;
        buffer.assign((size_t) size, 0.0f);
        writeIndex = 0;
    }
    void clear()
    {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
    }
    void write(float x) noexcept
    {
        buffer[(size_t) writeIndex] = x;
        if (++writeIndex >= size)
            writeIndex = 0;
    }
    float readFractional(float d) const noexcept { return readFractionalFrom(writeIndex, d); }

    // The read that readFractional() gives when the write position is `from`: a block can read
    // ahead of its own writes wherever those cannot reach the samples read.
    float readFractionalFrom(int from, float d) const noexcept
    {
        const float fsize = (float) size;
        // fmod returns its argument unchanged inside (-size, size), where every read of a delay
        // shorter than the buffer lands: it is only needed outside.
        float p = (float) from - d;
        if (! (p > -fsize && p < fsize))
            p = std::fmod(p, fsize);
        if (p < 0.0f)
            p += fsize;
        if (p >= fsize)
            p -= fsize;
        int i = (int) p;
        const float f = p - (float) i;
        if (i >= size) // float rounding right below size
            i = size - 1;
        const int next = i + 1 >= size ? 0 : i + 1;
        return buffer[(size_t) i] * (1.0f - f) + buffer[(size_t) next] * f;
    }
};
} // namespace halvek
