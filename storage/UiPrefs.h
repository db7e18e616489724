#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// The small preference record "ui-prefs.json": looked for in the folder shared by all users first,
// so an acknowledgement given by one account counts for all, then in the user's own folder.
// The acknowledged notice version only grows. Message thread only, except eulaAckVersion.
class UiPrefs
{
public:
    // The record of the process: loaded on first use and written at once when no file was read.
    static UiPrefs& instance();

    // A record over the two files (the process record uses the shared and the user folder).
    UiPrefs(const juce::File& sharedFile, const juce::File& userFile);

    void load();
    void seedIfMissing(bool alwaysShowValueIn, bool autoGainIn, float uiScaleIn);
    // False when neither file could be written (each keeps what it held).
    bool save();

    static juce::File defaultSharedFile();
    static juce::File defaultUserFile();

    float uiScale = 0.0f;
    bool alwaysShowValue = false;
    bool autoGain = false;
    // Read by the editor's first-run check; written there and by save() on the message thread.
    std::atomic<int> eulaAckVersion { 0 };
    juce::File loadedFrom;
    bool loaded = false;

private:
    const juce::File sharedFile, userFile;

    JUCE_DECLARE_NON_COPYABLE(UiPrefs)
};
