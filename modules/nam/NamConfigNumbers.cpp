/*
 * Converts JSON numbers to int or float and throws, naming the setting, when a number does not
 * fit. Each kind of JSON number is checked in its own type before it is cast. The keyed
 * wholeNumber only handles absent values and leaves the rest to the other overload.
 */
#include "modules/nam/NamConfigNumbers.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace halvek::nam
{
int wholeNumber(const nlohmann::json& value, const std::string& what, int lo, int hi)
{
    // Stays empty when a branch finds the number unfit, so the check at the end reports every such
    // case alike.
    std::optional<std::int64_t> whole;
    if (value.is_number_unsigned())
    {
        // Compared while still unsigned, as a value above the signed 64-bit range would turn
        // negative in the cast.
        if (const auto u = value.get<std::uint64_t>(); u <= static_cast<std::uint64_t>(hi))
            whole = static_cast<std::int64_t>(u);
    }
    else if (value.is_number_integer() || value.is_boolean())
    {
        whole = value.get<std::int64_t>();
    }
    else if (value.is_number_float())
    {
        // Comparisons before the cast: NaN and infinities fail them.
        const double d = value.get<double>();
        // With limits 1 to 8, 4.0 is accepted as 4, while 4.5 fails the trunc test and 1e30 the
        // range test.
        if (d >= static_cast<double>(lo) && d <= static_cast<double>(hi) && d == std::trunc(d))
            whole = static_cast<std::int64_t>(d);
    }
    else
    {
        (void) value.get<std::int64_t>(); // throws nlohmann's type error
    }
    if (!whole.has_value() || *whole < lo || *whole > hi)
    {
        auto text = value.dump();
        if (text.size() > 40)
            text = text.substr(0, 40) + "...";
        throw std::runtime_error(what + " must be a whole number from " + std::to_string(lo) + " to " +
                                 std::to_string(hi) + " (got " + text + ")");
    }
    return static_cast<int>(*whole);
}

int wholeNumber(const nlohmann::json& object, const char* key, int lo, int hi, int fallback)
{
    const auto it = object.find(key);
    // Only absent or null gives the fallback; a value that is present but unfit still throws.
    if (it == object.end() || it->is_null())
        return fallback;
    return wholeNumber(*it, std::string("\"") + key + "\"", lo, hi);
}

float finiteFloat(const nlohmann::json& value, const std::string& what)
{
    if (!value.is_number())
        throw std::runtime_error(what + " is not a number");
    const double d = value.get<double>();
    constexpr double largest = static_cast<double>(std::numeric_limits<float>::max());
    // Phrased as "not inside" so that NaN, which fails both comparisons, throws as well.
    if (!(d >= -largest && d <= largest))
        throw std::runtime_error(what + " lies beyond the range of a float");
    return static_cast<float>(d);
}
} // namespace halvek::nam
