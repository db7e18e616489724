/*
 * Runs one plug-in instance as a program of its own: it creates the processor, feeds it from the
 * audio and MIDI devices through the player, and keeps device setup and plug-in state in an
 * optional property set. Construction goes from plug-in to devices to stored state to playing,
 * because the devices are opened with the processor's channel counts and the first restore happens
 * before the player has the processor. The start and the load dialog share restoreState, which may
 * replace the processor, so pointers to it must not be kept across that call.
 */
#include "standalone/StandaloneHolder.h"

#include "standalone/JackMessageSilencer.h"
#include "storage/DamagedFiles.h"
#include "storage/FileBytes.h"
#include "storage/StandaloneSettings.h"

#include <optional>

// The plug-in's factory, the one JUCE's wrappers call.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace halvek
{
//==============================================================================
// The audio device chooser with the input mute beside it, as JUCE's standalone program shows them.
class StandaloneHolder::SettingsComponent : public juce::Component
{
public:
    // The selector allows zero channels up to the given maxima, always offers MIDI inputs, and
    // offers a MIDI output only when the processor produces MIDI.
    SettingsComponent(StandaloneHolder& holder, int maxInputs, int maxOutputs)
        : owner(holder), deviceSelector(holder.deviceManager, 0, maxInputs, 0, maxOutputs, true,
                                        holder.processor != nullptr && holder.processor->producesMidi(), true, false),
          shouldMuteLabel("Feedback Loop:", "Feedback Loop:"), shouldMuteButton("Mute audio input")
    {
        // Opaque means JUCE paints nothing behind this component, so paint has to fill the whole
        // area.
        setOpaque(true);
        shouldMuteButton.setClickingTogglesState(true);
        // Button and holder share one Value: a click changes the holder's setting and reaches
        // valueChanged, and a change from elsewhere shows on the button.
        shouldMuteButton.getToggleStateValue().referTo(owner.shouldMuteInput);
        addAndMakeVisible(deviceSelector);

        if (owner.getProcessorHasPotentialFeedbackLoop())
        {
            addAndMakeVisible(shouldMuteButton);
            addAndMakeVisible(shouldMuteLabel);
            shouldMuteLabel.attachToComponent(&shouldMuteButton, true);
        }
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
    }

    void resized() override
    {
        // setBounds below calls childBoundsChanged; the flag keeps that from resizing this
        // component again in the middle of its own layout.
        const juce::ScopedValueSetter<bool> scope(isResizing, true);
        auto r = getLocalBounds();

        if (owner.getProcessorHasPotentialFeedbackLoop())
        {
            const auto itemHeight = deviceSelector.getItemHeight();
            const auto extra = r.removeFromTop(itemHeight);
            const auto separatorHeight = itemHeight >> 1;
            // The left 35% stays free for the attached label. With width 500 and item height 24,
            // the button gets x 175, y 12, width 300 and height 24, and the selector starts at y
            // 36.
            shouldMuteButton.setBounds(extra.proportionOfWidth(0.35f), separatorHeight, extra.proportionOfWidth(0.60f),
                                       itemHeight);
            r.removeFromTop(separatorHeight);
        }

        deviceSelector.setBounds(r);
    }

    void childBoundsChanged(juce::Component* child) override
    {
        // The selector changes its own height when its content changes, and the dialog content
        // then follows it.
        if (!isResizing && child == &deviceSelector)
            setToRecommendedSize();
    }

    void setToRecommendedSize()
    {
        const auto itemHeight = deviceSelector.getItemHeight();
        // Must equal what resized takes off the top: with item height 24, 24 + 12 = 36, or 0
        // without the mute row.
        const auto extraHeight = owner.getProcessorHasPotentialFeedbackLoop() ? itemHeight + (itemHeight >> 1) : 0;
        setSize(getWidth(), deviceSelector.getHeight() + extraHeight);
    }

private:
    // Held by reference, as is the device manager inside the selector, so the holder must outlive
    // the open dialog.
    StandaloneHolder& owner;
    juce::AudioDeviceSelectorComponent deviceSelector;
    juce::Label shouldMuteLabel;
    juce::ToggleButton shouldMuteButton;
    bool isResizing = false;
};

//==============================================================================
StandaloneHolder::StandaloneHolder(juce::PropertySet* settingsToUse) : settings(settingsToUse)
{
    shouldMuteInput.addListener(this);
    // Muted until a stored setting says otherwise; without a property set it stays so until the
    // user changes it.
    shouldMuteInput = true;

    createPlugin();

    deviceManager.addAudioCallback(&audioCallback);
    // The empty identifier stands for every enabled MIDI input; removal in the destructor has to
    // pass the same pair.
    deviceManager.addMidiInputDeviceCallback({}, &player);
    reloadAudioDeviceState();

    // The player has no processor yet, so no audio block runs through the plug-in while its state
    // is being restored.
    reloadPluginState();
    startPlaying();
}

StandaloneHolder::~StandaloneHolder()
{
    // The processor goes first, so savePluginState has nothing to save from here on and must have
    // been called before. The device setup is still saved below, while the device manager holds
    // it.
    deletePlugin();

    saveAudioDeviceState();
    deviceManager.removeMidiInputDeviceCallback({}, &player);
    deviceManager.removeAudioCallback(&audioCallback);
}

void StandaloneHolder::createPlugin()
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    // The processor's constructor picks up this type, so it is set just before the factory call
    // and put back to undefined right after.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    processor.reset(::createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);

    processor->disableNonMainBuses();
    // Provisional values, so that the processor has a rate and block size before a device gives
    // the real ones.
    processor->setRateAndBufferSizeDetails(44100, 512);
    // Taken from the main buses, so the processor must already exist; an input without an output,
    // or the reverse, cannot feed back.
    processorHasPotentialFeedbackLoop = getNumInputChannels() > 0 && getNumOutputChannels() > 0;
}

void StandaloneHolder::deletePlugin()
{
    // The player does not own the processor and may be running it on the audio thread, so it has
    // to let go before the processor is destroyed.
    stopPlaying();
    processor = nullptr;
}

void StandaloneHolder::startPlaying()
{
    player.setProcessor(processor.get());
}

void StandaloneHolder::stopPlaying()
{
    player.setProcessor(nullptr);
}

int StandaloneHolder::getNumInputChannels() const
{
    return processor != nullptr ? processor->getMainBusNumInputChannels() : 0;
}

int StandaloneHolder::getNumOutputChannels() const
{
    return processor != nullptr ? processor->getMainBusNumOutputChannels() : 0;
}

void StandaloneHolder::valueChanged(juce::Value& value)
{
    // The mute button and the stored setting both arrive here through shouldMuteInput, which is
    // copied into the flag.
    muteInput = (bool) value.getValue();
}

//==============================================================================
void StandaloneHolder::showAudioSettingsDialog()
{
    // A processor without a bus in one direction leaves that maximum at 0, and the dialog then
    // offers no channels for it.
    int maxInputs = 0, maxOutputs = 0;
    if (auto* bus = processor->getBus(true, 0))
        maxInputs = std::max(0, bus->getDefaultLayout().size());
    if (auto* bus = processor->getBus(false, 0))
        maxOutputs = std::max(0, bus->getDefaultLayout().size());

    auto content = std::make_unique<SettingsComponent>(*this, maxInputs, maxOutputs);
    // The width has to be set first: setToRecommendedSize keeps it and replaces only the height,
    // using the height the selector took in this first layout.
    content->setSize(500, 550);
    content->setToRecommendedSize();

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(content.release());
    options.dialogTitle = TRANS("Audio/MIDI Settings");
    // content is empty after release, so the colour is read through the options, which own the
    // component until the launch.
    options.dialogBackgroundColour =
        options.content->getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

void StandaloneHolder::saveAudioDeviceState()
{
    if (settings == nullptr)
        return;

    // JUCE gives null here as long as the user has made no device choice; no setup is then kept,
    // and the next start picks a default device again.
    const auto xml = deviceManager.createStateXml();
    settings->setValue("audioSetup", xml.get());
    settings->setValue("shouldMuteInput", (bool) shouldMuteInput.getValue());
}

void StandaloneHolder::reloadAudioDeviceState()
{
    std::unique_ptr<juce::XmlElement> savedState;
    if (settings != nullptr)
    {
        savedState = settings->getXmlValue("audioSetup");
        // Without a stored entry the input starts muted.
        shouldMuteInput.setValue(settings->getBoolValue("shouldMuteInput", true));
    }

    // The probe of the devices opens ALSA's JACK PCM on machines that have one: its complaints about
    // a missing JACK server reach the terminal only when the user chose JACK.
    std::optional<JackMessageSilencer> quietJack;
    // A first start has no saved setup, which counts as not choosing JACK, so the silencer is
    // active then too. It lives until this function returns and so covers the whole of initialise.
    if (!JackMessageSilencer::choosesJack(savedState.get()))
        quietJack.emplace();
    // The last argument lets JUCE fall back to a default device when the saved one cannot be
    // opened.
    deviceManager.initialise(getNumInputChannels(), getNumOutputChannels(), savedState.get(), true);
}

//==============================================================================
void StandaloneHolder::savePluginState()
{
    // Changes only the property set; writing it to disk is left to whoever owns the settings.
    if (settings == nullptr || processor == nullptr)
        return;

    juce::MemoryBlock data;
    processor->getStateInformation(data);
    settings->setValue("filterState", data.toBase64Encoding());
}

void StandaloneHolder::reloadPluginState()
{
    if (settings == nullptr)
        return;

    const auto stored = settings->getValue("filterState");
    if (stored.isEmpty())
        return;
    // Whatever the stored state holds, the program starts: a state that cannot be decoded or
    // restored is dropped and its file kept aside, and the plug-in goes on from its defaults.
    juce::MemoryBlock data;
    // Decoding and restoring form a chain: the restore runs only on decoded data, and the first
    // failure supplies the message used below.
    auto restored = decodeStoredState(stored, data);
    if (restored.wasOk())
        restored = restoreState(data);
    if (restored.wasOk())
        return;
    // Without this the next start would fail on the same state again.
    settings->removeValue("filterState");
    // The holder also accepts a property set that is not backed by a file, and then there is
    // nothing to set aside.
    if (auto* file = dynamic_cast<juce::PropertiesFile*>(settings); file != nullptr && file->getFile().existsAsFile())
        setAsideDamagedFile(file->getFile(), restored.getErrorMessage() + "; the plug-in starts from its defaults",
                            false);
}

juce::Result StandaloneHolder::restoreState(const juce::MemoryBlock& data)
{
    // No data counts as success and leaves the plug-in as it is.
    if (data.isEmpty())
        return juce::Result::ok();
    juce::String problem;
    try
    {
        processor->setStateInformation(data.getData(), (int) data.getSize());
        return juce::Result::ok();
    }
    catch (const std::exception& e)
    {
        problem = juce::String("restoring the plug-in state failed: ") + e.what();
    }
    catch (...)
    {
        problem = "restoring the plug-in state failed";
    }
    // A restore cut short leaves the plug-in half in the old state and half in the new: a fresh one
    // takes its place, unless its window is open (the window's own reset then serves).
    if (processor->getActiveEditor() != nullptr)
        return juce::Result::fail(problem);
    // Read before deletePlugin, which clears the player's processor. During construction this is
    // false and the constructor starts playing later; after a failed load from the dialog it is
    // true, and the new instance has to be started here.
    const bool playing = player.getCurrentProcessor() != nullptr;
    deletePlugin();
    createPlugin();
    if (playing)
        startPlaying();
    // Still a failure although a fresh plug-in now runs: callers use it to drop the stored state
    // or to tell the user.
    return juce::Result::fail(problem);
}

juce::File StandaloneHolder::getLastFile() const
{
    juce::File file;
    if (settings != nullptr)
        file = juce::File(settings->getValue("lastStateFile"));
    // With no remembered file the chooser opens in the user's documents folder.
    if (file == juce::File())
        file = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    return file;
}

void StandaloneHolder::setLastFile(const juce::FileChooser& chooser)
{
    if (settings != nullptr)
        settings->setValue("lastStateFile", chooser.getResult().getFullPathName());
}

void StandaloneHolder::askUserToSaveState()
{
    // launchAsync returns at once, so the chooser is kept in a member to stay alive until its
    // callback; asking again replaces the earlier chooser.
    stateFileChooser = std::make_unique<juce::FileChooser>(TRANS("Save current state"), getLastFile());
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                       juce::FileBrowserComponent::warnAboutOverwriting;

    stateFileChooser->launchAsync(flags,
                                  [this](const juce::FileChooser& chooser)
                                  {
                                      // A cancelled dialog gives an empty file, and the remembered
                                      // one is then left alone.
                                      if (chooser.getResult() == juce::File{})
                                          return;
                                      // Remembered before the write, so the next dialog opens at
                                      // this place even if saving fails.
                                      setLastFile(chooser);

                                      juce::MemoryBlock data;
                                      processor->getStateInformation(data);
                                      // Writes the raw state bytes, not the Base64 text used for
                                      // filterState; the load dialog reads the same form.
                                      if (!chooser.getResult().replaceWithData(data.getData(), data.getSize()))
                                          juce::AlertWindow::showMessageBoxAsync(
                                              juce::MessageBoxIconType::WarningIcon, TRANS("Error whilst saving"),
                                              TRANS("Couldn't write to the specified file!"));
                                  });
}

void StandaloneHolder::askUserToLoadState()
{
    stateFileChooser = std::make_unique<juce::FileChooser>(TRANS("Load a saved state"), getLastFile());
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    stateFileChooser->launchAsync(flags,
                                  [this](const juce::FileChooser& chooser)
                                  {
                                      if (chooser.getResult() == juce::File{})
                                          return;
                                      setLastFile(chooser);

                                      juce::MemoryBlock data;
                                      // The size limit applies before the plug-in sees any data; a
                                      // file that cannot be read leaves the running plug-in
                                      // untouched.
                                      auto loaded = readFileBytes(chooser.getResult(), maxStoredStateBytes, data);
                                      if (loaded.wasOk())
                                          loaded = restoreState(data);
                                      // Read and restore failures share this message, with the
                                      // reason in brackets. After a failed restore the plug-in may
                                      // already be a fresh instance with its defaults.
                                      if (loaded.failed())
                                          juce::AlertWindow::showMessageBoxAsync(
                                              juce::MessageBoxIconType::WarningIcon, TRANS("Error whilst loading"),
                                              TRANS("Couldn't read from the specified file!") + " ("
                                                  + loaded.getErrorMessage() + ")");
                                  });
}
} // namespace halvek
