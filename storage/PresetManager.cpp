#include "storage/PresetManager.h"

PresetManager::PresetManager(juce::AudioProcessorValueTreeState& state, const juce::StringArray& excludedIds)
    : apvts(state), excluded(excludedIds)
{
}

PresetManager::~PresetManager() = default;

void PresetManager::installFactoryLibrary() {}

juce::String PresetManager::toHexId(juce::uint32 id)
{
    return juce::String::toHexString((juce::int64) id).toLowerCase().paddedLeft('0', 4);
}

juce::String PresetManager::getCurrentBankIdHex() const { return toHexId(bankId); }
juce::String PresetManager::getCurrentSongIdHex() const { return toHexId(songId); }
juce::String PresetManager::getCurrentPresetIdHex() const { return toHexId(presetId); }

juce::uint32 PresetManager::parseHexId(const juce::String& text)
{
    return (juce::uint32) text.getHexValue64();
}
