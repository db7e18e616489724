/*
 * Checks that the JSON reader agrees with JUCE on what JUCE writes and refuses input beyond its
 * bounds on nesting, number length, member count, file size and encoding. Parsing is tried through
 * two overloads, one filling a juce::var and one an nlohmann::json, because their limits are not
 * the same. Values already parsed then pass through intIn or floatIn, which check the range before
 * converting. Several boundary cases are built from the reader's own constants, so they move with
 * a changed limit.
 */
#include "storage/SafeJsonReader.h"
#include "storage/SafeXmlReader.h"

#include "support/TestSupport.h"

#include <cfloat>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

using halvek::SafeJsonReader;
using halvek::SafeXmlReader;

namespace
{
// A depth of 3 gives [[[]]]. From depth 1 up the text is well formed, so a refusal can only come
// from the depth limit.
std::string nestedArrays(int depth)
{
    return std::string((size_t) depth, '[') + std::string((size_t) depth, ']');
}
} // namespace

// What JUCE writes comes back as JUCE reads it: the same types, the same order of members.
TEST(SafeJsonReader, ReadsWhatJuceWritesAsJuceWouldReadIt)
{
    auto* object = new juce::DynamicObject();
    // The var holds a counted reference to the object, so the raw pointer stays usable for as long
    // as the var lives.
    juce::var written(object);
    object->setProperty("zeta", 1);
    // 2 to the power 40 does not fit in 32 bits, so this member has to come back as an int64 while
    // zeta stays an int.
    object->setProperty("alpha", (juce::int64) 1 << 40);
    object->setProperty("ratio", 0.123456789012345);
    object->setProperty("text", juce::String(juce::CharPointer_UTF8("caf\xc3\xa9 \"\\ \xf0\x9f\x8e\xb8")));
    object->setProperty("flags", juce::Array<juce::var>{true, false, juce::var()});
    object->setProperty("nested", juce::var(new juce::DynamicObject()));

    for (const bool allOnOneLine : {true, false})
    {
        juce::var read;
        ASSERT_TRUE(SafeJsonReader::parse(juce::JSON::toString(written, allOnOneLine, 15), read).wasOk());
        // Compared as text because two vars holding objects are equal only if they point to the
        // same object. Fifteen decimal places keep every digit of ratio.
        EXPECT_EQ(juce::JSON::toString(read, true, 15), juce::JSON::toString(written, true, 15));
        EXPECT_TRUE(read["zeta"].isInt());
        EXPECT_TRUE(read["alpha"].isInt64());
        EXPECT_TRUE(read["ratio"].isDouble());
        ASSERT_NE(read.getDynamicObject(), nullptr);
        // In sorted order alpha would come first, so zeta at index 0 shows that the written order
        // survives.
        EXPECT_EQ(read.getDynamicObject()->getProperties().getName(0).toString(), "zeta");
    }

    nlohmann::json json;
    ASSERT_TRUE(SafeJsonReader::parse(std::string_view(R"({"a": [1, 2.5, "x"]})"), json).wasOk());
    EXPECT_EQ(json["a"][1].get<double>(), 2.5);
}

TEST(SafeJsonReader, RefusesDepthsAndNumbersNoFileOfTheSystemHas)
{
    struct Case
    {
        const char* what;
        std::string text;
    };
    // The long number puts maxNumberLength digits after "1.", which takes it two characters over
    // the limit. 1e39 fits a double but exceeds the largest float, about 3.4e38. The byte f5 can
    // never occur in UTF-8.
    const Case cases[] = {
        // JUCE's parser recurses once per level and overflows signed integers on long numbers.
        {"arrays nested too deeply", nestedArrays(SafeJsonReader::maxDepth + 1)},
        {"objects nested too deeply", std::string(100000, '[')},
        {"a number longer than any the system writes", "[1." + std::string(SafeJsonReader::maxNumberLength, '1') + "]"},
        {"a long exponent", "[1e99999999999999999999]"},
        {"beyond a float", "[1e39]"},
        {"an empty key", R"({"": 1})"},
        {"invalid UTF-8 in a string", "[\"\xf5\"]"},
        {"a lone surrogate escape", R"(["\ud800"])"},
        {"text after the document", "{} x"},
        {"not JSON", "{'a': 1}"},
        {"empty", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::var read;
        EXPECT_TRUE(SafeJsonReader::parse(std::string_view(c.text), read).failed());
        nlohmann::json json;
        EXPECT_TRUE(SafeJsonReader::parse(std::string_view(c.text), json).failed());
    }

    // The parser's message quotes what it read last: a byte that is not text is named, not copied.
    juce::var read;
    const auto broken = SafeJsonReader::parse(std::string_view("[\"\xf5\"]"), read).getErrorMessage();
    EXPECT_TRUE(broken.contains("\\xf5")) << broken;
    EXPECT_TRUE(SafeXmlReader::isValidUtf8(broken.toRawUTF8(), std::strlen(broken.toRawUTF8()))) << broken;

    // The deepest nesting allowed still passes; one level more is refused above, which fixes the
    // limit exactly.
    EXPECT_TRUE(SafeJsonReader::parse(std::string_view(nestedArrays(SafeJsonReader::maxDepth)), read).wasOk());
    // Twenty-digit integers beyond 64 bits are still numbers, just not integers.
    ASSERT_TRUE(SafeJsonReader::parse(std::string_view("[18446744073709551616, -9223372036854775808]"), read).wasOk());
    // The first number is 2 to the power 64, one more than an unsigned 64-bit integer holds; the
    // second is the lowest int64 and still fits.
    EXPECT_TRUE(read[0].isDouble());
    EXPECT_TRUE(read[1].isInt64());
}

TEST(SafeJsonReader, NumbersAreRangeCheckedBeforeTheyBecomeInts)
{
    struct Case
    {
        juce::var value;
        int lo, hi;
        bool inRange;
        int result;
    };
    // 48000.9 is cut to 48000, not rounded, and a string holding a number counts as one.
    // 2147483648 is one above the largest int and must be refused, not wrapped. NaN compares false
    // with both bounds, so a test for "below or above" alone would let it through. The exponent
    // 4294967296 is 2 to the power 32, which wraps to 0 in 32 bits. An empty var and an array are
    // refused although 0 lies within their range.
    const Case cases[] = {
        {48000, 8000, 96000, true, 48000},
        {48000.9, 8000, 96000, true, 48000},
        {"44100", 8000, 96000, true, 44100},
        {1.0e30, 8000, 96000, false, 0},
        {2147483647, 1, 2147483647, true, 2147483647},
        {(juce::int64) 2147483648LL, 1, 2147483647, false, 0},
        {1.0e300, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), false, 0},
        {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<int>::min(), 0, false, 0},
        {"1e999", 0, 1, false, 0},
        // JUCE's own reader overflows an int on this exponent and reads 1.
        {"1e4294967296", 0, 1, false, 0},
        {juce::var(), 0, 1, false, 0},
        {juce::Array<juce::var>(), 0, 1, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value.toString());
        int out = 0;
        EXPECT_EQ(SafeJsonReader::intIn(c.value, c.lo, c.hi, out), c.inRange);
        if (c.inRange)
            EXPECT_EQ(out, c.result);
    }

    float f = 0.0f;
    // 1e300 is a finite double but no float can hold it, so the check has to come before the
    // conversion. The next call shows that the lower bound itself is accepted.
    EXPECT_FALSE(SafeJsonReader::floatIn(1.0e300, -FLT_MAX, FLT_MAX, f));
    EXPECT_TRUE(SafeJsonReader::floatIn(-18.0, -18.0f, 12.0f, f));
    EXPECT_EQ(f, -18.0f);
}

TEST(SafeJsonReader, FilesBeyondTheirLimitOrNotUtf8AreNotRead)
{
    const auto folder = sorvane::test::makeScratchFolder("safe-json");
    const auto big = folder.getChildFile("big.json");
    // The text is 1203 bytes long: 600 pairs of two bytes, the opening bracket and the closing
    // "0]". It therefore fails a limit of 1000 and passes one of 2000.
    big.replaceWithText("[" + juce::String::repeatedString("0,", 600) + "0]");
    juce::var read;
    EXPECT_TRUE(SafeJsonReader::parseFile(big, read, 1000).failed());
    EXPECT_TRUE(SafeJsonReader::parseFile(big, read, 2000).wasOk());

    const auto latin1 = folder.getChildFile("latin1.json");
    // In UTF-8 the byte e9 opens a three-byte sequence, and the quote after it cannot continue
    // one.
    latin1.replaceWithData("{\"name\": \"caf\xe9\"}", 15);
    std::string text;
    EXPECT_TRUE(SafeJsonReader::readFile(latin1, text).failed());
}

// Hostile shapes within the size limit: a reason quotes only a short excerpt of an unterminated
// string, and objects of more members than any file of the system has are refused as JUCE values
// (whose every member is found by walking the others) but read as nlohmann-json values.
TEST(SafeJsonReader, LongTokensAndManyKeysStayWithinLinearWork)
{
    const std::string unterminated = "{\"a\": \"" + std::string(3900000, 'x');
    juce::var read;
    const auto message = SafeJsonReader::parse(std::string_view(unterminated), read).getErrorMessage();
    // A successful result has an empty message, so this also proves that the parse failed.
    EXPECT_FALSE(message.isEmpty());
    EXPECT_LT(message.length(), 400) << message.substring(0, 400);
    nlohmann::json json;
    EXPECT_LT(SafeJsonReader::parse(std::string_view(unterminated), json).getErrorMessage().length(), 400);

    // Two members give {"k0":0,"k1":0} when distinct, and k0 twice otherwise.
    const auto object = [](int members, bool distinct)
    {
        std::string text = "{";
        for (int i = 0; i < members; ++i)
            text += (i > 0 ? ",\"k" : "\"k") + std::to_string(distinct ? i : 0) + "\":0";
        return text + "}";
    };
    const auto many = (int) SafeJsonReader::maxObjectMembers;
    EXPECT_TRUE(SafeJsonReader::parse(std::string_view(object(many, true)), read).wasOk());
    EXPECT_TRUE(SafeJsonReader::parse(std::string_view(object(many + 1, true)), read).failed());
    // Repeats of one name would leave a single member in a finished object, so a limit checked
    // only there would miss them.
    EXPECT_TRUE(SafeJsonReader::parse(std::string_view(object(320000, false)), read).failed());

    // Names repeat across objects as a list of records has them; distinct ones are bounded.
    std::string records = "[";
    // These 2000 records use just two names and two members each, so neither limit is reached.
    for (int i = 0; i < 2000; ++i)
        records += std::string(i > 0 ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"name\":\"x\"}";
    EXPECT_TRUE(SafeJsonReader::parse(std::string_view(records + "]"), read).wasOk());
    std::string spread = "[";
    // The loop includes its upper bound, giving one name more than allowed. Each object has a
    // single member, so the limit per object plays no part.
    for (int i = 0; i <= (int) SafeJsonReader::maxDistinctNames; ++i)
        spread += std::string(i > 0 ? "," : "") + "{\"n" + std::to_string(i) + "\":0}";
    EXPECT_TRUE(SafeJsonReader::parse(std::string_view(spread + "]"), read).failed());

    ASSERT_TRUE(SafeJsonReader::parse(std::string_view(object(320000, true)), json).wasOk());
    // The names k0 to k319999 all differ, so the full count shows that none was dropped.
    EXPECT_EQ(json.size(), 320000u);
}
