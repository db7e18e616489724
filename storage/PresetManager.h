#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// The bank / song / preset library and the current selection.
class PresetManager
{
public:
    PresetManager(juce::AudioProcessorValueTreeState& state, const juce::StringArray& excludedIds);
    ~PresetManager();

    void installFactoryLibrary();

    juce::uint32 currentBankId() const { return bankId; }
    juce::uint32 currentSongId() const { return songId; }
    juce::uint32 currentPresetId() const { return presetId; }

    juce::String getCurrentBankIdHex() const;
    juce::String getCurrentSongIdHex() const;
    juce::String getCurrentPresetIdHex() const;
    static juce::uint32 parseHexId(const juce::String& text);
    static juce::String toHexId(juce::uint32 id);

    const juce::StringArray& getExcludedIds() const { return excluded; }

    std::function<void()> onBeforeLoad;
    std::function<void()> onAfterLoad;

private:
    juce::AudioProcessorValueTreeState& apvts;
    juce::StringArray excluded;
    juce::uint32 bankId = 0, songId = 0, presetId = 0;
};
