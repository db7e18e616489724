#pragma once

#include "core/MidiActionQueue.h"
#include "storage/MidiInputBackend.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

class AppSettings;

namespace halvek
{
// Under the standalone wrapper there is no host MIDI: this opens exactly the MIDI inputs the user
// enabled ("midi.inputDevices" in the settings store), follows devices coming and going, and
// pushes their note, controller and program-change messages into the processor's action queue.
// Everything but handleIncomingMidiMessage runs on the message thread.
class StandaloneMidiManager : public juce::MidiInputCallback, private juce::Timer
{
public:
    // Over the machine's devices and AppSettings::instance().
    explicit StandaloneMidiManager(MidiActionQueue& queue);
    StandaloneMidiManager(MidiActionQueue& queue, std::unique_ptr<MidiInputBackend> backend, AppSettings& store);
    ~StandaloneMidiManager() override;

    // Closes enabled inputs that were disabled or unplugged and opens enabled devices present
    // but not open yet. A device that fails to open is tried again at the next refresh.
    void refreshOpenInputs();

    static juce::Array<juce::MidiDeviceInfo> getAvailableInputs();
    // The devices this manager sees (the machine's, or a test backend's).
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices();

    static juce::StringArray loadEnabledIdentifiers();
    static void saveEnabledIdentifiers(const juce::StringArray& identifiers);
    static juce::StringArray loadEnabledIdentifiers(AppSettings& store);
    static void saveEnabledIdentifiers(AppSettings& store, const juce::StringArray& identifiers);

    bool isDeviceEnabled(const juce::String& identifier);
    void setDeviceEnabled(const juce::String& identifier, bool enabled);

    // Identifiers of the inputs now open, in opening order.
    juce::StringArray getOpenIdentifiers() const;

    // Compares the device list with the last one seen and refreshes when it changed. JUCE 7 has
    // no device-list notification, so the timer calls this every poll interval.
    void pollDeviceList();

    // MIDI input thread: no lock, no allocation, no file; a full queue costs the message.
    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;

    static constexpr int devicePollIntervalMs = 1500;

private:
    void timerCallback() override;
    static juce::StringArray identifiersOf(const juce::Array<juce::MidiDeviceInfo>& devices);

    MidiActionQueue& queue;
    std::unique_ptr<MidiInputBackend> backend;
    AppSettings& settings;
    std::vector<std::unique_ptr<MidiInputBackend::Input>> openInputs;
    juce::StringArray lastSeenDevices;

    JUCE_DECLARE_NON_COPYABLE(StandaloneMidiManager)
};
} // namespace halvek
