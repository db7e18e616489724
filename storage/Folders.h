#pragma once

#include <juce_core/juce_core.h>

// Every user and machine folder of the system comes from here; nothing else asks JUCE for special
// locations. SORVANE_DATA_ROOT (an absolute folder, read once on first use) moves all four roots
// below it: documents, config, shared and system, each then followed by halvekSound/Sorvane.
namespace halvek::folders
{
// ~/Documents/halvekSound/Sorvane (or $XDG_DOCUMENTS_DIR): presets, skins, user gear, index store.
juce::File userGearFolder();
// ~/.config/halvekSound/Sorvane: the settings file, the user's ui-prefs.json, gainmatch.json.
juce::File userAppDataFolder();
// /var/lib/halvekSound/Sorvane: the preference record shared by all users.
juce::File sharedFolder();
// /usr/share/halvekSound/Sorvane: factory skins and installed gear packages.
juce::File systemFolder();

juce::File presetsFolder();
juce::File skinsFolder();
juce::File namFolder();
juce::File irFolder();
juce::File customGearsFolder();
juce::File moduleRegistryFile();
juce::File factorySkinsFolder();
// The factory skins a program carries: "FactorySkins" beside the standalone program's binary, or in
// the "Resources" folder of the VST3 bundle whose binary it is given. Read after the installed ones,
// so a program run straight from its build folder has its skins too.
juce::File factorySkinsBeside(const juce::File& binary);
juce::File programFactorySkinsFolder();
juce::File systemModelsFolder();
juce::File gainMatchFile();
// The standalone program's own settings (audio device, last plug-in state), beside the settings file.
juce::File standaloneSettingsFile();

// True when SORVANE_DATA_ROOT redirected the roots (tests, portable runs).
bool isRedirected();
} // namespace halvek::folders
