/*
 * Reads numbers from the front of a text with std::from_chars and turns its error cases into plain
 * values: no number gives nothing, a number too large gives infinity, one too small gives zero.
 * The sign is taken off first and put back last, so the range check in between sees magnitudes.
 * The var reader and the clamping integer reader both build on that one parser.
 */
#include "core/TypedNumber.h"

#include <charconv>
#include <limits>

namespace halvek
{
namespace
{
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether a number that from_chars found beyond double's range lies above it (else below): the
// decimal order of its first significant digit plus its exponent, the exponent read with
// saturation since it may have any number of digits.
bool liesAboveRange(const char* first, const char* last)
{
    long long integerDigits = 0, zerosAfterPoint = 0;
    bool significant = false, afterPoint = false;
    const char* p = first;
    for (; p < last && *p != 'e' && *p != 'E'; ++p)
    {
        if (*p == '.')
            afterPoint = true;
        else if (!isDigit(*p))
            continue;
        else if (!afterPoint)
        {
            significant = significant || *p != '0';
            if (significant)
                ++integerDigits;
        }
        else if (!significant)
        {
            if (*p != '0')
                significant = true;
            else
                ++zerosAfterPoint;
        }
    }
    // The power of ten of the first significant digit: "123.4" has three integer digits and gives
    // 2, "0.005" has two zeros after the point and gives -3.
    const long long order = integerDigits > 0 ? integerDigits - 1 : -zerosAfterPoint - 1;

    constexpr long long saturated = 1'000'000'000'000LL;
    long long exponent = 0;
    bool negativeExponent = false;
    if (p < last)
    {
        ++p;
        if (p < last && (*p == '-' || *p == '+'))
            negativeExponent = *p++ == '-';
        // Capping after each digit keeps the next multiplication by ten far inside long long,
        // however long the exponent is.
        for (; p < last && isDigit(*p); ++p)
            exponent = std::min(saturated, exponent * 10 + (*p - '0'));
    }
    return order + (negativeExponent ? -exponent : exponent) > 0;
}
} // namespace

std::optional<double> leadingNumber(const juce::String& text) noexcept
{
    const auto trimmed = text.trimStart();
    const char* first = trimmed.toRawUTF8();
    const char* last = first + trimmed.getNumBytesAsUTF8();

    // from_chars takes a '-' but no '+'; JUCE takes either, once.
    bool negative = false;
    if (first < last && (*first == '+' || *first == '-'))
    {
        negative = *first == '-';
        ++first;
        if (first < last && (*first == '+' || *first == '-'))
            return std::nullopt;
    }

    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error == std::errc::invalid_argument || end == first)
        return std::nullopt;
    // "1e400" has order 0 plus 400 and becomes infinity; "0.001e-400" has -3 minus 400 and becomes
    // 0.
    if (error == std::errc::result_out_of_range)
        value = liesAboveRange(first, end) ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

std::optional<double> numberOf(const juce::var& value) noexcept
{
    if (value.isInt() || value.isInt64() || value.isBool())
        return (double) (juce::int64) value;
    if (value.isDouble())
        return (double) value;
    if (value.isString())
        return leadingNumber(value.toString());
    return std::nullopt;
}

int clampedWholeNumber(const juce::String& text, int lo, int hi, int fallback) noexcept
{
    const auto number = leadingNumber(text);
    if (!number.has_value() || std::isnan(*number))
        return fallback;
    const double whole = std::trunc(*number);
    // The bounds are compared as doubles before the cast, because casting an infinity or a value
    // outside int is undefined. "-2.7" becomes -2 if the bounds allow it.
    return whole <= (double) lo ? lo : whole >= (double) hi ? hi : (int) whole;
}
} // namespace halvek
