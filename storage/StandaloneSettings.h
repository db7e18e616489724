#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace halvek
{
// Where the standalone program keeps JUCE's own settings (audio device, last plug-in state):
// folders::standaloneSettingsFile(), so SORVANE_DATA_ROOT moves it with everything else.
juce::PropertiesFile::Options standaloneSettingsOptions();

// Saves the standalone program's settings (its audio device and the plug-in's state) through the
// one file writer; a failure stands in SaveFailures, so the window tells the user.
juce::Result saveStandaloneSettings(juce::PropertiesFile& settings);

// JUCE's properties file reads the standalone's settings with JUCE's own XML parser and its device
// manager reads the sample rate in them with JUCE's own number reader, both unchecked: a damaged
// file goes aside (saying why) before the program opens it, and the program starts over from its
// defaults. The checks are those of the plug-in's settings file. True when a file was set aside.
// The stored plug-in state ("filterState") is checked too: JUCE's decoder sizes its buffer from the
// length written before the text, unchecked.
// When the file could not be moved aside, `leftInPlace` (when given) receives the reason: the file
// must then not be opened at all (AppSettings::readNothingFrom).
bool setAsideDamagedStandaloneSettings(juce::String* leftInPlace = nullptr);
bool setAsideDamagedStandaloneSettings(const juce::File& file, juce::String* leftInPlace = nullptr);

// The largest plug-in state the standalone keeps: a state chunk holds one XML document.
constexpr juce::int64 maxStoredStateBytes = 8 * 1024 * 1024 + 8;

// Decodes a plug-in state as JUCE's standalone stores it (its length, '.', then JUCE's own base64),
// or fails with the reason when the length is no plain number or beyond maxStoredStateBytes.
juce::Result decodeStoredState(const juce::String& text, juce::MemoryBlock& out);
} // namespace halvek
