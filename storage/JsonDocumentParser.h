#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <juce_core/juce_core.h>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace halvek
{
// Reads JSON text into nlohmann-json values in one pass, under SafeJsonReader's limits (nesting
// depth, length and range of every number, no empty key), accepting exactly the texts that
// nlohmann-json's own parser accepts and building the same values (the same number types, the last
// of repeated keys). nlohmann's parser copies every byte of a token into its buffers and, on an error,
// its whole last token into the message; at the size of a NAM capture (64 MB) that took seconds.
// This one scans bytes in place, converts numbers without copying them and quotes a short excerpt.
class JsonDocumentParser
{
public:
    struct Options
    {
        // When set, an object of more than `wholeObjectMembers` members keeps beyond them only the
        // members whose name this accepts; the others are read (and checked) but not stored. A reader
        // that looks members up by a known set of names thereby sees the same document in time that
        // does not depend on how many names it never asks for.
        std::function<bool(std::string_view name)> keepMember;
        std::size_t wholeObjectMembers = 1024;
        // When set, an array that is the value of a member of this name is kept as one binary value:
        // of its numbers as floats (native byte order, 4 bytes each) when it holds only numbers, else
        // (subtype mixedListSubtype) of its length as a std::uint64_t. A NAM capture's millions of
        // weights are only ever read as floats, or refused with their count.
        std::string_view floatListName;
    };
    static constexpr std::uint64_t mixedListSubtype = 1;

    static juce::Result parse(std::string_view text, nlohmann::json& result, const Options& options);
    static juce::Result parse(std::string_view text, nlohmann::json& result);

    // One byte of a file quoted in an error message: printable ASCII as it is, any other byte named
    // ("\x1b"), so that the message stays valid text wherever it goes.
    static void appendQuoted(std::string& out, unsigned char byte);
};
} // namespace halvek
