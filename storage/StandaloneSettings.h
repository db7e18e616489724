#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace halvek
{
// Where the standalone program keeps JUCE's own settings (audio device, last plug-in state):
// folders::standaloneSettingsFile(), so SORVANE_DATA_ROOT moves it with everything else.
juce::PropertiesFile::Options standaloneSettingsOptions();
} // namespace halvek
