#include "storage/JsonDocumentParser.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using halvek::JsonDocumentParser;

namespace
{
// Equal values of equal types all the way down (nlohmann's == takes 1 and 1.0 for equal).
bool sameTree(const nlohmann::json& a, const nlohmann::json& b)
{
    if (a.type() != b.type() || a != b)
        return false;
    if (a.is_array())
    {
        for (size_t i = 0; i < a.size(); ++i)
            if (!sameTree(a[i], b[i]))
                return false;
    }
    else if (a.is_object())
    {
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
            if (ia.key() != ib.key() || !sameTree(*ia, *ib))
                return false;
    }
    return true;
}

std::vector<float> packedFloats(const nlohmann::json& value)
{
    const auto& bytes = value.get_binary();
    std::vector<float> floats(bytes.size() / sizeof(float));
    if (!floats.empty())
        std::memcpy(floats.data(), bytes.data(), bytes.size());
    return floats;
}
} // namespace

// The parser stands in for nlohmann-json's own: within the limits, every text is taken or refused as
// nlohmann takes or refuses it, into the same values of the same types.
TEST(JsonDocumentParser, TakesAndRefusesWhatNlohmannDoesIntoTheSameValues)
{
    const std::string texts[] = {
        // structure and whitespace
        "{}",
        "[]",
        " \t\r\n[ 1 , 2 ]\n",
        "{\"a\":{\"b\":[[],{}]}}",
        "[1,]",
        "{\"a\":1,}",
        "{\"a\" 1}",
        "{1:2}",
        "[1 2]",
        "[",
        "{\"a\":",
        "]",
        "",
        "   ",
        "[1]]",
        "{} {}",
        "[,1]",
        "{\"a\":1 \"b\":2}",
        // a repeated key keeps its last value
        "{\"a\":1,\"b\":2,\"a\":[3]}",
        // a byte order mark, whole or not
        "\xef\xbb\xbf[1]",
        "\xef\xbb[1]",
        "\xef[1]",
        // literals
        "[true,false,null]",
        "[tru]",
        "[truex]",
        "[nul]",
        "[True]",
        "nul",
        "true",
        // numbers and their types
        "[0,-0,1,-1,0.5,-0.0,1e5,1E+5,1e-5,2.5e3]",
        "[01]",
        "[1.]",
        "[.5]",
        "[-]",
        "[1e]",
        "[1e+]",
        "[+1]",
        "[-01]",
        "[1.5.2]",
        "[0x10]",
        "[18446744073709551615,18446744073709551616]",
        "[-9223372036854775808,-9223372036854775809]",
        "[1e-400,-1e-400]",
        "[4.9e-324,2.2250738585072014e-308]",
        "[123456789012345678901234567890]",
        "[0.1,0.2,0.30000000000000004]",
        // strings and escapes
        R"(["\"\\\/\b\f\n\r\t"])",
        R"(["\u0041\u00e9\u20ac\ud83c\udfb8\u0000"])",
        R"(["\ud800"])",
        R"(["\udc00"])",
        R"(["\ud800\u0041"])",
        R"(["\ud800x"])",
        R"(["\u12"])",
        R"(["\u12g4"])",
        R"(["\x"])",
        "[\"a\x01\"]",
        "[\"tab\there\"]",
        "[\"\x7f\"]",
        "[\"unterminated]",
        // long strings, read eight bytes at a time up to whatever needs a look
        "[\"0123456789abcdef\\\"0123456789\"]",
        "[\"0123456789abc\x1f"
        "0123456789\"]",
        "[\"0123456789abcdefg\xc3\xa9"
        "0123456789\"]",
        "[\"0123456789abcdefg\xc3\x28\"]",
        "[\"0123456789abcdefghijklmnop\"]",
        "[\"0123456789abcdefghijklmnop",
        // UTF-8 at the edges of every range
        "[\"\xc2\x80\xdf\xbf\"]",
        "[\"\xc1\xbf\"]",
        "[\"\xe0\xa0\x80\"]",
        "[\"\xe0\x9f\xbf\"]",
        "[\"\xed\x9f\xbf\"]",
        "[\"\xed\xa0\x80\"]",
        "[\"\xee\x80\x80\xef\xbf\xbf\"]",
        "[\"\xf0\x90\x80\x80\"]",
        "[\"\xf0\x8f\xbf\xbf\"]",
        "[\"\xf4\x8f\xbf\xbf\"]",
        "[\"\xf4\x90\x80\x80\"]",
        "[\"\xf5\x80\x80\x80\"]",
        "[\"\x80\"]",
        "[\"\xe1\x80\"]",
        "[\"\xe1\x80",
        "[\"\xff\"]",
        // text that is no JSON
        "{'a': 1}",
        "[1] x",
        std::string("[1]\0", 4),
        std::string("[1]\0x", 5),
        std::string("[1,\0]", 5),
        "[\"a\"]\n\n",
    };
    for (const auto& text : texts)
    {
        SCOPED_TRACE(testing::PrintToString(text));
        const auto expected = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
        nlohmann::json read;
        const auto result = JsonDocumentParser::parse(text, read);
        ASSERT_EQ(result.wasOk(), !expected.is_discarded()) << result.getErrorMessage();
        if (result.wasOk())
            EXPECT_TRUE(sameTree(read, expected)) << read.dump() << " / " << expected.dump();
        else
            EXPECT_TRUE(result.getErrorMessage().isNotEmpty());
    }
}

// A reason names the place and quotes only the start of the token it stopped in.
TEST(JsonDocumentParser, ReasonsNameThePlaceAndAShortExcerpt)
{
    nlohmann::json read;
    const auto unterminated = "{\n  \"a\": \"" + std::string(1 << 20, 'x');
    const auto message = JsonDocumentParser::parse(unterminated, read).getErrorMessage();
    EXPECT_TRUE(message.contains("line 2")) << message;
    EXPECT_TRUE(message.contains("missing closing quote")) << message;
    EXPECT_LT(message.length(), 200) << message.substring(0, 300);

    const auto badByte = JsonDocumentParser::parse(std::string_view("[\"ok\xc3\x28\"]"), read).getErrorMessage();
    EXPECT_TRUE(badByte.contains("UTF-8")) << badByte;
    EXPECT_TRUE(badByte.contains("ok\\xc3(")) << badByte;
}

// A large object keeps beyond its first members only the names the reader asks for; nothing it
// drops escapes the checks.
TEST(JsonDocumentParser, LargeObjectsKeepOnlyTheNamesAReaderAsksFor)
{
    JsonDocumentParser::Options options;
    options.wholeObjectMembers = 3;
    options.keepMember = [](std::string_view name) { return name == "keep"; };

    struct Case
    {
        const char* text;
        bool ok;
        const char* kept; // the result's dump when ok
    };
    const Case cases[] = {
        {R"({"a":1,"b":2,"c":3})", true, R"({"a":1,"b":2,"c":3})"},
        {R"({"a":1,"b":2,"c":3,"d":4,"keep":5,"e":[6]})", true, R"({"a":1,"b":2,"c":3,"keep":5})"},
        // a dropped member's value still nests and is still checked
        {R"({"a":1,"b":2,"c":3,"d":{"x":[1,{"y":2}]},"keep":{"a":1,"b":2,"c":3,"z":0}})", true,
         R"({"a":1,"b":2,"c":3,"keep":{"a":1,"b":2,"c":3}})"},
        {R"({"a":1,"b":2,"c":3,"d":[1e999]})", false, ""},
        {R"({"a":1,"b":2,"c":3,"d":{"":1}})", false, ""},
        {R"({"a":1,"b":2,"c":3,"d":"\ud800"})", false, ""},
        {R"({"a":1,"b":2,"c":3,"d":[1,]})", false, ""},
        // a repeated name that is kept keeps its last value
        {R"({"keep":1,"b":2,"c":3,"d":4,"keep":9})", true, R"({"b":2,"c":3,"keep":9})"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        nlohmann::json read;
        const auto result = JsonDocumentParser::parse(c.text, read, options);
        ASSERT_EQ(result.wasOk(), c.ok) << result.getErrorMessage();
        if (c.ok)
            EXPECT_EQ(read.dump(), c.kept);
    }
}

// A list of numbers under the name given is kept as packed floats, converted as a float of the value
// nlohmann reads; a list of that name holding anything else is counted; lists of other names are read
// as usual.
TEST(JsonDocumentParser, NumberListsOfTheNameGivenArePackedAsFloats)
{
    JsonDocumentParser::Options options;
    options.floatListName = "weights";

    enum class Kept
    {
        packed,
        counted,
        asRead
    };
    struct Case
    {
        const char* text;
        Kept kept;
        std::vector<float> floats; // when packed
        std::uint64_t count = 0;   // when counted
    };
    const Case cases[] = {
        {R"({"weights":[1,-2.5,0.1,3e-2,18446744073709551616,-9223372036854775808]})",
         Kept::packed,
         {1.0f, -2.5f, (float) 0.1, (float) 3e-2, (float) 18446744073709551616.0, (float) -9223372036854775808.0}},
        {R"({"weights": [ ] })", Kept::packed, {}},
        {R"({"weights":[ 0 , -0 , -0.0 ]})", Kept::packed, {0.0f, 0.0f, -0.0f}},
        {R"({"weights":[1,"x",3]})", Kept::counted, {}, 3},
        {R"({"weights":[1,[2,3],{"a":[4]}]})", Kept::counted, {}, 3},
        {R"({"weights":[null]})", Kept::counted, {}, 1},
        {R"({"weights":{"a":[1]}})", Kept::asRead},
        {R"({"weights":7})", Kept::asRead},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        nlohmann::json read;
        ASSERT_TRUE(JsonDocumentParser::parse(c.text, read, options).wasOk());
        const auto& weights = read["weights"];
        if (c.kept == Kept::asRead)
        {
            EXPECT_TRUE(sameTree(weights, nlohmann::json::parse(c.text)["weights"]));
            continue;
        }
        ASSERT_TRUE(weights.is_binary());
        if (c.kept == Kept::packed)
        {
            ASSERT_FALSE(weights.get_binary().has_subtype());
            const auto floats = packedFloats(weights);
            ASSERT_EQ(floats.size(), c.floats.size());
            for (size_t i = 0; i < floats.size(); ++i)
                EXPECT_EQ(std::memcmp(&floats[i], &c.floats[i], sizeof(float)), 0) << i;
            continue;
        }
        ASSERT_EQ(weights.get_binary().subtype(), JsonDocumentParser::mixedListSubtype);
        std::uint64_t count = 0;
        ASSERT_EQ(weights.get_binary().size(), sizeof(count));
        std::memcpy(&count, weights.get_binary().data(), sizeof(count));
        EXPECT_EQ(count, c.count);
    }

    // Lists longer than the stretches they are gathered in keep every number in its place, and one
    // that turns out to hold something else after many numbers is still only counted.
    std::string longList = "{\"weights\":[", mixedList;
    std::vector<float> expected;
    for (int i = 0; i < 10000; ++i)
    {
        const auto number = i % 3 == 0 ? std::to_string(i - 5000) : std::to_string(i) + ".25e-1";
        longList += (i == 0 ? "" : ",") + number;
        expected.push_back(i % 3 == 0 ? (float) (i - 5000) : (float) ((i + 0.25) / 10.0));
    }
    mixedList = longList + ",null]}";
    longList += "]}";
    nlohmann::json read;
    ASSERT_TRUE(JsonDocumentParser::parse(longList, read, options).wasOk());
    EXPECT_EQ(packedFloats(read["weights"]), expected);
    ASSERT_TRUE(JsonDocumentParser::parse(mixedList, read, options).wasOk());
    std::uint64_t count = 0;
    std::memcpy(&count, read["weights"].get_binary().data(), sizeof(count));
    EXPECT_EQ(count, 10001u);

    // Nested captures have lists of their own; other names are left alone; limits still hold.
    ASSERT_TRUE(JsonDocumentParser::parse(R"({"a":[{"weights":[1]}],"other":[2]})", read, options).wasOk());
    EXPECT_TRUE(read["a"][0]["weights"].is_binary());
    EXPECT_TRUE(read["other"].is_array());
    for (const auto* refused :
         {R"({"weights":[1,1e999]})", R"({"weights":[1,2)", R"({"weights":[1,01]})", R"({"weights":[1,"x",1e999]})",
          R"({"weights":[null,{"":1}]})", R"({"weights":[1,"\ud800"]})",
          R"({"weights":[0.12345678901234567890123456789012345678901]})"})
        EXPECT_TRUE(JsonDocumentParser::parse(refused, read, options).failed()) << refused;
}
