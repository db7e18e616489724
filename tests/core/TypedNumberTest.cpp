/*
 * Checks how text and juce::var values become numbers, and what happens to text that holds none.
 * leadingNumber and numberOf report "no number" as an empty optional, typedNumber turns that and
 * NaN into 0, and clampedWholeNumber uses a fallback given by the caller. Very long exponents must
 * give the same result through each of these entry points.
 */
#include "core/TypedNumber.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();
}

// Texts from outside read as JUCE reads them, except where JUCE's own reader overflows an int on
// a long exponent: those are read by their value (beyond double's range: ±infinity, below it: 0).
TEST(TypedNumber, ReadsTheFrontOfATextAsJuceDoesAndLongExponentsByTheirValue)
{
    struct Case
    {
        const char* text;
        std::optional<double> number;
        bool longExponent = false; // JUCE's own reader overflows on it
    };
    const Case cases[] = {
        {"42", 42.0},
        {"  -0.25", -0.25},
        {"+1.5 dB", 1.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"2.5e3Hz", 2500.0},
        {"1e", 1.0},
        {"1e+", 1.0},
        {"-inf", -inf},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"+-1", std::nullopt},
        {"1.5e4294967296", inf, true},
        {"-1e99999999999999999999", -inf, true},
        {"7e-4294967297", 0.0, true},
        {"0e9999999999", 0.0, true},
        {"123456789012345678901234567890e-9999999999", 0.0, true},
        {"0.0000001e400", inf},
        {"1e309", inf},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto read = halvek::leadingNumber(c.text);
        // Must stop the test on a mismatch, because the optional is dereferenced below whenever a
        // number was expected.
        ASSERT_EQ(read.has_value(), c.number.has_value());
        if (c.number.has_value())
            EXPECT_EQ(*read, *c.number);
        if (c.number.has_value() && !c.longExponent)
            EXPECT_EQ(*read, juce::String(c.text).getDoubleValue()) << "JUCE reads it so as well";
    }

    // The 0.0 stands in for an empty result, so this passes only if "nan" was really read as NaN.
    EXPECT_TRUE(std::isnan(halvek::leadingNumber("nan").value_or(0.0)));
    EXPECT_EQ(typedNumber("nan"), 0.0);
    EXPECT_EQ(typedNumber("text"), 0.0);
    EXPECT_EQ(typedNumber("-2.5e4294967296"), -inf);
}

TEST(TypedNumber, VarsAndWholeNumbersComeThroughTheSameReader)
{
    EXPECT_EQ(halvek::numberOf(juce::var(3)), 3.0);
    // 2^40 does not fit a 32-bit int but is exact in a double, so a detour through int would show
    // here.
    EXPECT_EQ(halvek::numberOf(juce::var((juce::int64) 1 << 40)), (double) ((juce::int64) 1 << 40));
    EXPECT_EQ(halvek::numberOf(juce::var(true)), 1.0);
    EXPECT_EQ(halvek::numberOf(juce::var(0.75)), 0.75);
    EXPECT_EQ(halvek::numberOf(juce::var("1e4294967296")), inf);
    EXPECT_FALSE(halvek::numberOf(juce::var()).has_value());
    EXPECT_FALSE(halvek::numberOf(juce::var(juce::Array<juce::var>())).has_value());

    struct Case
    {
        const char* text;
        int expected;
    };
    // The range is 0 to 2 and the fallback 1: "2.9" loses its fraction and gives 2, "-3" and "7"
    // land on the bounds, infinity clamps to 2, and "x" and "nan" take the fallback.
    const Case cases[] = {{"1", 1}, {"2.9", 2}, {"-3", 0}, {"7", 2}, {"1e4294967296", 2}, {"x", 1}, {"nan", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(halvek::clampedWholeNumber(c.text, 0, 2, 1), c.expected) << c.text;
}
