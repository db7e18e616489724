/*
 * New levels pass through place into a fixed ring, and apply reads them back through levelAt,
 * which moves each point it reaches into `from` and interpolates towards the next. Reached points
 * are gone, so the positions played must not run backwards without a jumpTo. Nothing here locks,
 * and the ring never grows after construction.
 */
#include "core/LevelGlide.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

LevelGlide::LevelGlide() : ring((size_t) capacity, Point{0, 0.0f, 1.0f}) {}

float LevelGlide::toDb(float gain) noexcept
{
    // Zero has no logarithm, so it maps to the floor, which gainOfDb turns back into exactly 0.
    return gain > 0.0f ? std::max(floorDb, 20.0f * std::log10(gain)) : floorDb;
}

float LevelGlide::gainOfDb(float dB) noexcept
{
    return dB <= floorDb ? 0.0f : std::pow(10.0f, dB / 20.0f);
}

void LevelGlide::jumpTo(float gain, std::int64_t position) noexcept
{
    gain = std::max(0.0f, gain);
    from = {position, toDb(gain), gain};
    currentGain = gain;
    head = count = 0;
    holdEnd = position;
}

float LevelGlide::getTarget() const noexcept
{
    return last().gain;
}

void LevelGlide::push(const Point& point) noexcept
{
    // When full, the newest point overwrites the last one and the older ones keep their places.
    if (count == capacity)
        --count;
    at(count) = point;
    ++count;
}

void LevelGlide::addPoint(std::int64_t position, float gain) noexcept
{
    gain = std::max(0.0f, gain);
    place({position, toDb(gain), gain});
}

void LevelGlide::addPointInDb(std::int64_t position, float dB) noexcept
{
    dB = std::max(floorDb, dB);
    place({position, dB, gainOfDb(dB)});
}

void LevelGlide::place(const Point& point) noexcept
{
    const auto position = point.position;
    if (position > last().position && point.gain == last().gain)
    {
        holdUntil(position);
        return;
    }
    // A point at or before one still to come redraws the curve from there; a point after the held
    // stretch ramps from the stretch's end.
    if (holdEnd > last().position && holdEnd < position)
    {
        // With a level set at 100 and held to 500, a different one at 600 first adds a point at
        // 500, so the ramp covers 500 to 600 instead of starting at 100.
        auto held = last();
        held.position = holdEnd;
        push(held);
    }
    // Keeps positions in the ring strictly rising, so levelAt never divides by zero.
    while (count > 0 && at(count - 1).position >= position)
        --count;
    push(point);
    holdEnd = position;
}

float LevelGlide::levelAt(std::int64_t position) noexcept
{
    // A loop, because the position may have passed several points since the last call.
    while (count > 0 && ring[(size_t) head].position <= position)
    {
        from = ring[(size_t) head];
        head = (head + 1) % capacity;
        --count;
    }
    if (count == 0 || position <= from.position)
        return from.gain;
    const auto& to = ring[(size_t) head];
    // A level that holds (a host handing the same value block after block) costs no power.
    if (to.gain == from.gain)
        return from.gain;
    // From 0 dB at 100 to -20 dB at 200, position 150 gives t = 0.5, hence -10 dB and a gain of
    // about 0.316.
    const double t = (double) (position - from.position) / (double) (to.position - from.position);
    return gainOfDb((float) (from.dB + (double) (to.dB - from.dB) * t));
}

void LevelGlide::holdUntil(std::int64_t position) noexcept
{
    holdEnd = std::max({holdEnd, last().position, position});
}

void LevelGlide::apply(float* const* channels, int numChannels, int numSamples, std::int64_t blockStart,
                       int delay) noexcept
{
    if (numSamples <= 0)
        return;
    // With blockStart 1000 and delay 64, the first sample takes the level at 936.
    const std::int64_t first = blockStart - delay;
    if (count == 0)
    {
        // Every point played: the last one's level holds.
        currentGain = from.gain;
        if (currentGain != 1.0f)
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::multiply(channels[ch], currentGain, numSamples);
        return;
    }
    for (int i = 0; i < numSamples; ++i)
    {
        const float g = levelAt(first + i);
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= g;
        currentGain = g;
    }
}
