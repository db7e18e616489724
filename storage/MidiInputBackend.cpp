#include "storage/MidiInputBackend.h"

namespace halvek
{
namespace
{
class SystemInput : public MidiInputBackend::Input
{
public:
    explicit SystemInput(std::unique_ptr<juce::MidiInput> in) : input(std::move(in)) {}
    juce::String getIdentifier() const override { return input->getIdentifier(); }
    void start() override { input->start(); }
    void stop() override { input->stop(); }

private:
    std::unique_ptr<juce::MidiInput> input;
};

class SystemBackend : public MidiInputBackend
{
public:
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override
    {
       #if JUCE_LINUX
        // Without the ALSA sequencer every query prints an error to stderr, and the device list
        // is polled every second or two; the device node appears when the sequencer is loaded.
        if (!juce::File("/dev/snd/seq").exists())
            return {};
       #endif
        return juce::MidiInput::getAvailableDevices();
    }

    std::unique_ptr<Input> openDevice(const juce::String& identifier, juce::MidiInputCallback* callback) override
    {
        if (auto in = juce::MidiInput::openDevice(identifier, callback))
            return std::make_unique<SystemInput>(std::move(in));
        return nullptr;
    }
};
} // namespace

std::unique_ptr<MidiInputBackend> MidiInputBackend::createSystemBackend()
{
    return std::make_unique<SystemBackend>();
}
} // namespace halvek
