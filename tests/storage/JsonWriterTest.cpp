#include "storage/JsonWriter.h"
#include "storage/SafeJsonReader.h"

#include <gtest/gtest.h>

// Stores written entry by entry must read exactly as the whole value written by JUCE would, and back.
TEST(JsonWriter, AStringIsWrittenAsTheWholeValueWouldBeAndReadsBack)
{
    const juce::String cases[] = {
        "",
        "builtin.cab.412x212",
        "nam:Plexi \"68\"@48000",
        "back\\slash/and/slashes",
        "tab\there, cr\rnl\nff\fbs\b",
        juce::String::charToString((juce::juce_wchar) 7) + "bell", // JUCE alone would write "\a"
        juce::String::charToString((juce::juce_wchar) 1) + juce::String::charToString((juce::juce_wchar) 31) + "\x7f",
        juce::String::fromUTF8("Fu\xc3\x9f Amp \xe2\x80\x94 \xe6\xbc\xa2"),
        juce::String::fromUTF8("\xf0\x9f\x8e\xb8 guitar \xf4\x8f\xbf\xbf"), // beyond the first plane
    };
    for (const auto& text : cases)
    {
        std::string out = "x";
        halvek::appendJsonString(out, text);
        EXPECT_EQ(juce::String::fromUTF8(out.data() + 1, (int) out.size() - 1), halvek::toJsonText(juce::var(text), true))
            << text;
        juce::var back;
        ASSERT_TRUE(halvek::SafeJsonReader::parse(std::string_view(out).substr(1), back).wasOk()) << out;
        EXPECT_EQ(back.toString(), text);
    }
}
