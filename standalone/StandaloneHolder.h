#pragma once

#include "standalone/StandaloneAudioCallback.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <memory>

namespace halvek
{
// What runs the plug-in in the standalone program: the processor, the audio device and the player
// between them, and the program's settings (the audio device, the input mute, the last plug-in
// state). It behaves as JUCE's own standalone holder does and keeps its settings keys, so settings
// files written before stay good, but its audio callback is StandaloneAudioCallback (see there).
// Message thread only, but for the audio callback.
class StandaloneHolder : private juce::Value::Listener
{
public:
    // settingsToUse may be null; it is not owned and must outlive the holder. Creates the plug-in,
    // opens the saved (or default) audio device and starts playing.
    explicit StandaloneHolder(juce::PropertySet* settingsToUse);
    ~StandaloneHolder() override;

    void createPlugin();
    void deletePlugin();
    void startPlaying();
    void stopPlaying();

    int getNumInputChannels() const;
    int getNumOutputChannels() const;
    juce::Value& getMuteInputValue() { return shouldMuteInput; }
    bool getProcessorHasPotentialFeedbackLoop() const { return processorHasPotentialFeedbackLoop; }

    void showAudioSettingsDialog();
    void saveAudioDeviceState();
    void reloadAudioDeviceState();
    void savePluginState();
    void reloadPluginState();
    void askUserToSaveState();
    void askUserToLoadState();

    juce::PropertySet* const settings;
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::AudioDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;

private:
    class SettingsComponent;

    void valueChanged(juce::Value& value) override;
    // Hands a stored state to the plug-in; anything it throws is caught, and a fresh plug-in
    // replaces the one whose restore was cut short.
    juce::Result restoreState(const juce::MemoryBlock& data);
    juce::File getLastFile() const;
    void setLastFile(const juce::FileChooser& chooser);

    // Written on the message thread (through shouldMuteInput), read by the audio callback. Muted
    // until the settings say otherwise, so a first start cannot feed the speakers back into a
    // microphone.
    std::atomic<bool> muteInput{true};
    juce::Value shouldMuteInput;
    bool processorHasPotentialFeedbackLoop = true;
    StandaloneAudioCallback audioCallback{player, muteInput};
    std::unique_ptr<juce::FileChooser> stateFileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StandaloneHolder)
};
} // namespace halvek
