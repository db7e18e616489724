#pragma once

#include <juce_core/juce_core.h>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace halvek
{
// The one reader of JSON from outside: skins, preference records, the module index store, the
// gain-match table, gear manifests and NAM captures. JUCE's own JSON parser overflows signed
// integers on long numbers and recurses once per nesting level, so these files are read by
// non-recursive parsers (nlohmann-json's for JUCE values, JsonDocumentParser for nlohmann values)
// with the nesting depth and the size of every number bounded, and strings checked as UTF-8.
// Numbers taken from the result are range-checked before any cast (numberIn, intIn, floatIn).
class SafeJsonReader
{
public:
    // Limits no file of the system comes near: its JSON nests at most a dozen levels, writes numbers
    // of some twenty characters, and only NAM captures grow beyond a few kilobytes.
    static constexpr int maxDepth = 64;
    static constexpr size_t maxNumberLength = 40;
    static constexpr juce::int64 maxFileBytes = 4 * 1024 * 1024;
    // Read as JUCE values, an object holds at most this many members and a document this many
    // distinct names (JUCE looks members up one by one); the gain-match table, which grows with the
    // gear measured, is read as nlohmann-json values, which have no such bound.
    static constexpr size_t maxObjectMembers = 1024;
    static constexpr size_t maxDistinctNames = 4096;

    // Parses one JSON document into JUCE values (objects as DynamicObject, in document order).
    static juce::Result parse(std::string_view text, juce::var& result);
    static juce::Result parse(const juce::String& text, juce::var& result);
    // Parses into nlohmann-json values, under the same limits, in one pass (JsonDocumentParser: the
    // NAM captures read this way reach 64 MB).
    static juce::Result parse(std::string_view text, nlohmann::json& result);
    // Reads and parses a file of at most `maxBytes`.
    static juce::Result parseFile(const juce::File& file, juce::var& result, juce::int64 maxBytes = maxFileBytes);
    static juce::Result readFile(const juce::File& file, std::string& text, juce::int64 maxBytes = maxFileBytes);

    // The value as a finite number: numbers, booleans and texts holding a number, as JUCE's var
    // conversions read them. False for anything else.
    static bool toNumber(const juce::var& value, double& out);
    // The same for nlohmann-json values (named apart: a plain number converts to either kind).
    static bool jsonToNumber(const nlohmann::json& value, double& out);
    // The value when it is a number within lo..hi (an int takes its integral part); false otherwise.
    static bool numberIn(const juce::var& value, double lo, double hi, double& out);
    static bool intIn(const juce::var& value, int lo, int hi, int& out);
    static bool floatIn(const juce::var& value, float lo, float hi, float& out);
    static bool jsonFloatIn(const nlohmann::json& value, float lo, float hi, float& out);
};
} // namespace halvek
