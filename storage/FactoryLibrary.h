#pragma once

#include <juce_core/juce_core.h>
#include <vector>

// The content of the "Factory" bank: three songs of four presets whose values come from the
// embedded preset documents, and the table that turns the documents' factory module numbers into
// module ids (the machine's own module indices differ from one machine to the next).
namespace halvek::factory
{
struct Preset
{
    juce::String name;
    const char* document = nullptr; // embedded bytes, UTF-8 XML
    int documentSize = 0;
};

struct Song
{
    juce::String name;
    std::vector<Preset> presets;
};

struct ModuleNumber
{
    int number = 0;
    juce::String moduleId;
};

const std::vector<Song>& songs();
const std::vector<ModuleNumber>& moduleNumbers();

inline const juce::String bankName{"Factory"};
} // namespace halvek::factory
