#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace halvek
{
// The machine's MIDI input devices as the standalone MIDI manager sees them: the device list and
// the opening of one device. The system backend goes to JUCE (ALSA on Linux); tests give fakes,
// since build machines have no sequencer.
class MidiInputBackend
{
public:
    // One opened device. Deleting it closes the device; start/stop switch its callbacks.
    class Input
    {
    public:
        virtual ~Input() = default;
        virtual juce::String getIdentifier() const = 0;
        virtual void start() = 0;
        virtual void stop() = 0;
    };

    virtual ~MidiInputBackend() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getAvailableDevices() = 0;
    // Null when the device cannot be opened. Messages go to `callback` on the device's thread.
    virtual std::unique_ptr<Input> openDevice(const juce::String& identifier, juce::MidiInputCallback* callback) = 0;

    static std::unique_ptr<MidiInputBackend> createSystemBackend();
};
} // namespace halvek
