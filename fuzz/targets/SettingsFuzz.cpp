#include "fuzz/FuzzTarget.h"
#include "storage/AppSettings.h"
#include "storage/KeyBindings.h"
#include "storage/MidiBindings.h"
#include "storage/StandaloneMidiManager.h"
#include "storage/StandaloneSettings.h"

// The settings file: a store opens it, every reader of the settings (window, skins, keyboard
// shortcuts, MIDI bindings, MIDI inputs) takes its values, and a change is saved, which has the
// store read the file back and JUCE rewrite it.
SORVANE_FUZZ_TARGET(settings)
{
    const auto folder = sorvane::fuzz::freshFolder("settings");
    sorvane::fuzz::writeInput(folder.getChildFile("Sorvane.settings"), data, size);

    AppSettings store(folder);
    store.getUiZoom();
    store.getViewMode();
    store.getCurrentSkinName();

    KeyBindings keys(store);
    for (const auto& action : KeyBindings::actions())
        keys.getBinding(action.id);
    keys.actionFor(juce::KeyPress('a'));

    MidiBindings midi(store);
    for (const auto& action : MidiBindings::actions())
        midi.getBinding(action.id);
    midi.getPcSelectsPreset();
    midi.getPcOffset();
    midi.actionFor(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100));
    halvek::StandaloneMidiManager::loadEnabledIdentifiers(store);

    store.setUiZoom(1.5);
}

// The standalone program's own settings file (audio device, last plug-in state): the program checks
// it before JUCE's properties file opens it, then JUCE's holder and device manager read it as they
// do at every start, and save it again.
SORVANE_FUZZ_TARGET(standalone_settings)
{
    const auto folder = sorvane::fuzz::freshFolder("standalone-settings");
    auto options = halvek::standaloneSettingsOptions();
    options.folderName = folder.getFullPathName();
    const auto file = options.getDefaultFile();
    sorvane::fuzz::writeInput(file, data, size);

    halvek::setAsideDamagedStandaloneSettings(file);
    juce::PropertiesFile props(options);
    if (const auto audioSetup = props.getXmlValue("audioSetup"))
    {
        audioSetup->getDoubleAttribute("audioDeviceRate");
        audioSetup->getIntAttribute("audioDeviceBufferSize");
    }
    props.getBoolValue("shouldMuteInput");
    juce::MemoryBlock state;
    halvek::decodeStoredState(props.getValue("filterState"), state);
    props.setValue("shouldMuteInput", true);
    props.saveIfNeeded();
}
