/*
 * Gathers the digits before and after the point into one integer in a single pass, while a
 * separate count keeps the power of ten, which a written exponent then shifts. The last step
 * scales the integer by one table entry. Each refusal returns before the result is stored.
 */
#include "storage/ExactDecimal.h"

#include <cstdint>

namespace halvek
{
namespace
{
constexpr std::uint64_t largestExactInteger = std::uint64_t(1) << 53;
constexpr int largestExactPower = 22;
// A count of digits or an exponent past which no power can come back within range (and no int overflows).
constexpr int tooFar = 100000;

constexpr double powersOfTen[largestExactPower + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

bool ExactDecimal::toDouble(std::string_view text, double& out)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    if (p == end || !isDigit(*p))
        return false;
    std::uint64_t mantissa = 0;
    int power = 0;
    const auto digit = [&mantissa](char c)
    {
        // The mantissa was at most 2^53 before this step, so ten times it plus 9 still fits in 64
        // bits and the check below never sees a wrapped value.
        mantissa = mantissa * 10 + (std::uint64_t)(c - '0');
        return mantissa <= largestExactInteger;
    };
    for (; p < end && isDigit(*p); ++p)
        if (!digit(*p))
            return false;
    if (p < end && *p == '.')
    {
        ++p;
        if (p == end || !isDigit(*p))
            return false;
        for (; p < end && isDigit(*p); ++p, --power)
            if (!digit(*p) || power < -tooFar)
                return false;
    }
    if (p < end && (*p == 'e' || *p == 'E'))
    {
        ++p;
        const bool negativeExponent = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (p == end || !isDigit(*p))
            return false;
        int exponent = 0;
        for (; p < end && isDigit(*p); ++p)
        {
            exponent = exponent * 10 + (*p - '0');
            if (exponent > tooFar)
                return false;
        }
        power += negativeExponent ? -exponent : exponent;
    }
    // The range is checked only here because an exponent can cancel fraction digits: 12.50e1 has
    // mantissa 1250 and power -2 + 1 = -1.
    if (p != end || power < -largestExactPower || power > largestExactPower)
        return false;
    // Both operands are exact, so the one rounding of the division or product is the correct one.
    double value = (double) mantissa;
    // Negative powers divide because 0.1 and its like are not exact doubles: 1250 / 10 gives 125.
    value = power < 0 ? value / powersOfTen[-power] : value * powersOfTen[power];
    // Applying the sign last lets "-0" come out as negative zero.
    out = negative ? -value : value;
    return true;
}
} // namespace halvek
