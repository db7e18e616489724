#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace halvek::nam
{
// A capture's config is outside data: its numbers are range-checked before they become ints or
// floats (nlohmann-json's own casts of 1e30 are undefined behaviour), and the sizes they describe
// are counted in 64 bits before anything is allocated.

// Widths no capture comes near; keeps every product of a few of them within 64 bits and every
// sum of two within int.
constexpr int maxConfigChannels = 65536;

// The value as a whole number within lo..hi; a number that is not whole or outside throws with
// `what` and the range. Anything but a number or a boolean throws nlohmann's type error, which the
// loader reports as a bad config.
int wholeNumber(const nlohmann::json& value, const std::string& what, int lo, int hi);
// object[key] as wholeNumber(); `fallback` when the key is absent or null.
int wholeNumber(const nlohmann::json& object, const char* key, int lo, int hi, int fallback);

// The value as a float: a number within float's range, else throws with `what`.
float finiteFloat(const nlohmann::json& value, const std::string& what);

// What a part of a capture takes from the file's weights and allocates for itself (in floats),
// counted without overflow: a sum or product beyond 64 bits stays at the largest count.
struct Footprint
{
    static constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();

    std::uint64_t weights = 0;
    std::uint64_t floats = 0;
    // What one sample costs to run: the multiply-adds of every product it goes through.
    std::uint64_t multiplyAdds = 0;

    static std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > saturated - b ? saturated : a + b; }
    static std::uint64_t times(std::uint64_t a, std::uint64_t b)
    {
        return a != 0 && b > saturated / a ? saturated : a * b;
    }

    Footprint& operator+=(const Footprint& other)
    {
        weights = add(weights, other.weights);
        floats = add(floats, other.floats);
        multiplyAdds = add(multiplyAdds, other.multiplyAdds);
        return *this;
    }
};
} // namespace halvek::nam
