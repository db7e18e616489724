#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A level the host automates (the chain's input or output gain), applied at the host's rate before
// or after the rate stage, so that it acts on the stream sample by sample wherever the host cut its
// blocks and whatever rate the engine runs at.
//
// The host's automation arrives as points: a level at a position of the stream (counted in host
// samples). Between two points the level moves in a straight line in dB, as the host draws it;
// after the last one it holds. A host that hands its points with their sample offsets is followed
// exactly; one that hands a single value per block gives the value at the block's last sample, so
// a ramp it draws still reaches the audio as a ramp, not as one step per block.
//
// A level behind the rate stage acts `delay` samples late: the stage delays the audio by that much
// (the host moves it back by the reported latency), and the level must meet the audio it was drawn
// over, not the audio that happens to leave the stage at that moment.
//
// Audio thread only (prepare and jumps run while the audio thread is stopped or on it).
class LevelGlide
{
public:
    LevelGlide();

    // The level in force from stream position `position` on, without a glide (a fresh stream, a
    // block that did not run); points still to come are dropped.
    void jumpTo(float gain, std::int64_t position) noexcept;
    // The host's level at stream position `position`. Points come in stream order; one at or
    // before the last point replaces the points from its position on. A later point at the level the
    // curve already ends on only holds that level on (holdUntil): a level the host hands block after
    // block unchanged keeps the glide steady.
    void addPoint(std::int64_t position, float gain) noexcept;
    // The same with the level in dB, as the host draws it: taken as it is, not through a gain.
    void addPointInDb(std::int64_t position, float dB) noexcept;
    // The level of the last point handed holds until `position`, unless a point lies there or
    // later: a host's new point then ramps from where its previous one held, not from long before.
    void holdUntil(std::int64_t position) noexcept;
    // No point is still to be reached: apply multiplies by one level, with no work per sample.
    bool isSteady() const noexcept { return count == 0; }
    // The level of the last point handed (the level the stream ends on once all have played).
    float getTarget() const noexcept;
    // Multiplies `numSamples` samples of each channel, the block starting at stream position
    // `blockStart`, by the level `delay` samples earlier in the host's curve.
    void apply(float* const* channels, int numChannels, int numSamples, std::int64_t blockStart, int delay) noexcept;
    float getGain() const noexcept { return currentGain; }

    // No level below this: the parameter's floor, which the processor plays as silence.
    static constexpr float floorDb = -100.0f;
    // The gain of an input or output level in dB: silence at the floor and below. Everything that
    // turns these levels into gains goes through here, so the glide's points, its held level and
    // the meters agree to the bit.
    static float gainOfDb(float dB) noexcept;
    // Points held at once: a host with points every few samples behind a long stage delay is
    // thinned (the newest replaces the last) rather than growing the ring on the audio thread.
    static constexpr int capacity = 4096;

private:
    struct Point
    {
        std::int64_t position;
        float dB;
        float gain;
    };

    static float toDb(float gain) noexcept;
    void place(const Point& point) noexcept;
    float levelAt(std::int64_t position) noexcept;
    Point& at(int index) noexcept { return ring[(size_t) ((head + index) % capacity)]; }
    const Point& last() const noexcept { return count > 0 ? ring[(size_t) ((head + count - 1) % capacity)] : from; }
    void push(const Point& point) noexcept;

    std::vector<Point> ring;
    int head = 0, count = 0;
    // The point the level comes from: the last one the stream has reached.
    Point from{0, 0.0f, 1.0f};
    // The last point's level holds until here. Kept as a point only once a different level follows,
    // so that a held level leaves the ring empty; past the last point it means nothing.
    std::int64_t holdEnd = 0;
    float currentGain = 1.0f;
};
