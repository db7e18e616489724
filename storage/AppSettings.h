#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

// The process-wide settings file (zoom, view mode, current skin, keyboard shortcuts, MIDI bindings
// and MIDI input devices), one XML properties file in the user's application-data folder.
// Message thread only.
class AppSettings : public juce::ApplicationProperties
{
public:
    // The store of the process, over folders::userAppDataFolder(); created on first use.
    static AppSettings& instance();

    // A store over "Sorvane.settings" in `folder` (the process store uses the user's
    // application-data folder; tests give each store a scratch folder).
    explicit AppSettings(const juce::File& folder);
    ~AppSettings();

    double getUiZoom();
    void setUiZoom(double zoom);
    int getViewMode();
    void setViewMode(int mode);
    juce::String getCurrentSkinName();
    void setCurrentSkinName(const juce::String& name);

    // Every change goes through here: under the inter-process lock the file is read back first,
    // so keys another process saved since are kept, then `change` runs on the user settings
    // and the file is saved before the lock is released. False when the file could not be
    // written (or there are no user settings): the file keeps its old values, the change lives on
    // in memory for this process only, and the caller tells the user.
    bool modify(const std::function<void(juce::PropertiesFile&)>& change);

    juce::File getSettingsFile();

    // A settings file holds a few dozen values (zoom, view, skin, one per shortcut and MIDI binding).
    static constexpr int maxValues = 1024;

    // Reads a settings file as JUCE's properties file does, through the safe XML reader. False with
    // the reason when the file is damaged, or holds a value JUCE could not safely parse again when
    // it rewrites the file or print when it reads it (XML that JUCE's writer cannot put on one line).
    static bool readSettingsFile(const juce::File& file, juce::StringPairArray& values, juce::String& problem);

    // Empty, or why this process cannot save its settings: the file failed its check and could not
    // be moved aside, so it was not read (the settings are the defaults) and nothing writes over it.
    juce::String getUnsavableReason() const { return unsavableReason; }

    // Points JUCE's properties file options at no file and lets them save nothing: how a damaged file
    // that could not be moved aside is kept from JUCE's own reader, which would otherwise parse it.
    static void readNothingFrom(juce::PropertiesFile::Options& options, const juce::File& damaged);

private:
    void reloadFromDisk(juce::PropertiesFile& props);
    // Moves a damaged settings file aside before JUCE's properties file reads it. Returns the reason
    // when the file is damaged and still in place.
    static juce::String setAsideIfDamaged(const juce::File& file);

    juce::String unsavableReason;

    // Guards the settings file against other processes; declared before the properties files are
    // opened and closed explicitly in the destructor, which still saves through it.
    juce::InterProcessLock processLock;

    JUCE_DECLARE_NON_COPYABLE(AppSettings)
};
