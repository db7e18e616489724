#pragma once

#include <algorithm>
#include <cmath>

namespace halvek
{
// How far a tail rings: until it is this far below what went in.
constexpr double tailDecayDb = 120.0;

// The time a feedback loop keeps sounding after its input stops: passes of `loopSeconds`, each
// `loopGain` times the one before, until tailDecayDb down. Without feedback it sounds for one pass.
inline double feedbackTailSeconds(double loopSeconds, double loopGain) noexcept
{
    const double g = std::min(std::abs(loopGain), 0.999);
    if (g <= 1.0e-6)
        return loopSeconds;
    return loopSeconds * (1.0 + std::ceil(tailDecayDb / (-20.0 * std::log10(g))));
}

// The time a decay of `rt60` seconds (to 60 dB down) takes to fall tailDecayDb.
inline double rt60TailSeconds(double rt60) noexcept
{
    return rt60 * tailDecayDb / 60.0;
}
} // namespace halvek
