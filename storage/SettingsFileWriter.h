#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace halvek
{
// Saves a JUCE properties file in JUCE's own XML form, through the program's one file writer.
// The properties files are opened with `doNotSave`, so JUCE's writer (which takes a file cut short
// by a full disk for a saved one) never replaces them; every save of theirs comes here.
// Message thread, or whichever thread owns the properties file; the caller holds the file's process
// lock when it has one.
class SettingsFileWriter
{
public:
    // On success the file no longer needs saving; on failure the values stay in memory, the file
    // keeps its old ones and the result says why.
    static juce::Result save(juce::PropertiesFile& properties);
};
} // namespace halvek
