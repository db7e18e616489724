#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace halvek
{
// Where the standalone program keeps JUCE's own settings (audio device, last plug-in state):
// folders::standaloneSettingsFile(), so SORVANE_DATA_ROOT moves it with everything else.
juce::PropertiesFile::Options standaloneSettingsOptions();

// JUCE's properties file reads the standalone's settings with JUCE's own XML parser and its device
// manager reads the sample rate in them with JUCE's own number reader, both unchecked: a damaged
// file goes aside (saying why) before the program opens it, and the program starts over from its
// defaults. The checks are those of the plug-in's settings file. True when a file was set aside.
bool setAsideDamagedStandaloneSettings();
bool setAsideDamagedStandaloneSettings(const juce::File& file);
} // namespace halvek
