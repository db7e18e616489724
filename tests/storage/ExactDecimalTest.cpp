#include "storage/ExactDecimal.h"

#include "storage/JsonDocumentParser.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using halvek::ExactDecimal;
using halvek::JsonDocumentParser;

namespace
{
template <typename T> bool sameBits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

struct Case
{
    const char* text;
    bool exact; // within the fast path's reach
};

// Near the edges of the fast path's reach (digits of 2^53, powers of ten of ±22), on float ties
// (the double is rounded once more, to a float, as the general path does it), and far outside.
const Case cases[] = {
    {"0", true},
    {"-0", true},
    {"-0.0", true},
    {"0.1", true},
    {"-2.5", true},
    {"4.35", true},
    {"-123.456e3", true},
    {"1E+2", true},
    {"1e-0", true},
    {"0.30000000000000004", false},
    {"0.3000000000000000", true},
    {"9007199254740992", true},
    {"9007199254740993", false},
    {"900719925474099.2", true},
    {"900719925474099.3", false},
    {"9007199254740991e-5", true},
    {"1234567890123456789", false},
    {"1e22", true},
    {"1e23", false},
    {"1e-22", true},
    {"1e-23", false},
    {"0.001e25", true},
    {"1.5e-22", false},
    {"123456789e-30", false},
    {"16777217", true},   // 2^24 + 1: a tie between two floats
    {"16777219.0", true}, // a tie the other way
    {"0.1000000014901161193847656", false},
    {"1.00000005960464477539062", false}, // just below the tie 1 + 2^-24
    {"3.4028235e38", false},
    {"340282350000000000000000000000000000000", false},
    {"3.4028234663852886e38", false},
    {"1.17549435e-38", false},
    {"1e-45", false},
    {"1.401298464324817e-45", false},
    {"7e-46", false},
    {"0e999", false},
    {"0.0000000000000000000001", true},
    {"0.00000000000000000000001", false},
    {"1e309", false},
    {"-1e-400", false},
};
} // namespace

// The fast path gives, bit for bit, the double (and so the float) the general converter gives, and
// leaves to it everything beyond its reach.
TEST(ExactDecimal, AgreesWithTheGeneralConverterBitForBit)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        double general = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), general);
        double fast = 12345.0;
        ASSERT_EQ(ExactDecimal::toDouble(text, fast), c.exact);
        if (!c.exact)
        {
            EXPECT_EQ(fast, 12345.0);
            continue;
        }
        EXPECT_TRUE(sameBits(fast, general)) << fast << " vs " << general;
        EXPECT_TRUE(sameBits((float) fast, (float) general));
    }
    double untouched = 7.0;
    for (const auto* notANumber : {"", "-", ".5", "1.", "1e", "1e+", "--1", "1x", "+1"})
        EXPECT_FALSE(ExactDecimal::toDouble(notANumber, untouched)) << notANumber;
    EXPECT_EQ(untouched, 7.0);
}

// Read as a capture's weights, every number of the table in a float's range becomes the float of the
// double nlohmann-json reads, whichever path converts it.
TEST(ExactDecimal, WeightsReadAsTheGeneralPathReadsThem)
{
    std::string text = "{\"weights\":[";
    std::vector<float> expected;
    for (const auto& c : cases)
    {
        const auto value = nlohmann::json::parse(c.text, nullptr, false);
        if (value.is_discarded() || !(std::abs(value.get<double>()) <= 3.4028234663852886e38))
            continue;
        text += (expected.empty() ? "" : ",") + std::string(c.text);
        expected.push_back((float) value.get<double>());
    }
    text += "]}";
    JsonDocumentParser::Options options;
    options.floatListName = "weights";
    nlohmann::json read;
    const auto parsed = JsonDocumentParser::parse(text, read, options);
    ASSERT_TRUE(parsed.wasOk()) << parsed.getErrorMessage();
    const auto& bytes = read["weights"].get_binary();
    ASSERT_EQ(bytes.size(), expected.size() * sizeof(float));
    for (size_t i = 0; i < expected.size(); ++i)
    {
        float f = 0.0f;
        std::memcpy(&f, bytes.data() + i * sizeof(float), sizeof(float));
        EXPECT_TRUE(sameBits(f, expected[i])) << i << ": " << f << " vs " << expected[i];
    }
}
