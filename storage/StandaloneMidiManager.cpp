/*
 * Keeps the open MIDI inputs in step with the stored identifiers and the devices present, and
 * forwards their messages to a queue. The enabled list is not cached here: it lives in the
 * settings store and is read again at each refresh. Construction, enabling or disabling a device
 * and a changed device list all end in refreshOpenInputs, which closes first and opens afterwards.
 * Messages take a separate path through handleIncomingMidiMessage, which touches no member but the
 * queue.
 */
#include "storage/StandaloneMidiManager.h"

#include "storage/AppSettings.h"

namespace halvek
{
namespace
{
constexpr const char* inputDevicesKey = "midi.inputDevices";

// One identifier per line. Blank lines are dropped, but a kept line is not trimmed, because it is
// later compared exactly with a device's identifier: "a\n\nb" gives "a" and "b".
juce::StringArray parseIdentifiers(const juce::String& stored)
{
    juce::StringArray ids;
    for (const auto& line : juce::StringArray::fromTokens(stored, "\n", ""))
        if (line.trim().isNotEmpty())
            ids.add(line);
    return ids;
}
} // namespace

StandaloneMidiManager::StandaloneMidiManager(MidiActionQueue& q)
    : StandaloneMidiManager(q, MidiInputBackend::createSystemBackend(), AppSettings::instance())
{
}

StandaloneMidiManager::StandaloneMidiManager(MidiActionQueue& q, std::unique_ptr<MidiInputBackend> b,
                                             AppSettings& store)
    : queue(q), backend(std::move(b)), settings(store)
{
    // Listed before the first refresh: a device that arrives between the two calls then differs
    // from this list, and the first poll picks it up.
    lastSeenDevices = identifiersOf(backend->getAvailableDevices());
    refreshOpenInputs();
    startTimer(devicePollIntervalMs);
}

StandaloneMidiManager::~StandaloneMidiManager()
{
    stopTimer();
    // The inputs were opened with this object as their callback, so they are stopped and destroyed
    // while its members still exist.
    for (auto& in : openInputs)
        in->stop();
    openInputs.clear();
}

juce::StringArray StandaloneMidiManager::identifiersOf(const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::StringArray ids;
    for (const auto& d : devices)
        ids.add(d.identifier);
    return ids;
}

void StandaloneMidiManager::refreshOpenInputs()
{
    const auto enabled = loadEnabledIdentifiers(settings);
    const auto devices = backend->getAvailableDevices();
    const auto present = identifiersOf(devices);

    // An input whose device was unplugged is closed as well, so that plugging the device back in
    // opens it afresh instead of leaving the stale handle in place.
    for (int i = (int) openInputs.size(); --i >= 0;)
    {
        const auto id = openInputs[(size_t) i]->getIdentifier();
        if (!enabled.contains(id) || !present.contains(id))
        {
            openInputs[(size_t) i]->stop();
            // Walking from the back keeps the indices still to visit valid: erasing 2 of 0..3
            // moves only 3, which was already checked.
            openInputs.erase(openInputs.begin() + i);
        }
    }

    const auto open = getOpenIdentifiers();
    for (const auto& d : devices)
    {
        if (!enabled.contains(d.identifier) || open.contains(d.identifier))
            continue;
        // A device that gave no input stays out of openInputs. A poll that finds the same device
        // list does not try it again.
        if (auto in = backend->openDevice(d.identifier, this))
        {
            in->start();
            openInputs.push_back(std::move(in));
        }
    }
}

juce::Array<juce::MidiDeviceInfo> StandaloneMidiManager::getAvailableInputs()
{
    return MidiInputBackend::createSystemBackend()->getAvailableDevices();
}

juce::Array<juce::MidiDeviceInfo> StandaloneMidiManager::getAvailableDevices()
{
    return backend->getAvailableDevices();
}

juce::StringArray StandaloneMidiManager::loadEnabledIdentifiers()
{
    return loadEnabledIdentifiers(AppSettings::instance());
}

void StandaloneMidiManager::saveEnabledIdentifiers(const juce::StringArray& identifiers)
{
    saveEnabledIdentifiers(AppSettings::instance(), identifiers);
}

juce::StringArray StandaloneMidiManager::loadEnabledIdentifiers(AppSettings& store)
{
    auto* props = store.getUserSettings();
    // With no settings object nothing counts as enabled, so a refresh then closes the open inputs.
    return props != nullptr ? parseIdentifiers(props->getValue(inputDevicesKey)) : juce::StringArray();
}

// Replaces the whole list but opens and closes nothing; a running manager follows at its next
// refreshOpenInputs.
void StandaloneMidiManager::saveEnabledIdentifiers(AppSettings& store, const juce::StringArray& identifiers)
{
    const auto text = identifiers.joinIntoString("\n");
    store.modify([&](juce::PropertiesFile& p) { p.setValue(inputDevicesKey, text); });
}

bool StandaloneMidiManager::isDeviceEnabled(const juce::String& identifier)
{
    return loadEnabledIdentifiers(settings).contains(identifier);
}

void StandaloneMidiManager::setDeviceEnabled(const juce::String& identifier, bool enabled)
{
    // Read and written under the settings lock, so a device another process enabled meanwhile
    // stays enabled.
    settings.modify([&](juce::PropertiesFile& p) {
        auto ids = parseIdentifiers(p.getValue(inputDevicesKey));
        if (enabled)
            ids.addIfNotAlreadyThere(identifier);
        else
            ids.removeString(identifier);
        p.setValue(inputDevicesKey, ids.joinIntoString("\n"));
    });
    // Comes after modify because the refresh reads the list back from the store.
    refreshOpenInputs();
}

juce::StringArray StandaloneMidiManager::getOpenIdentifiers() const
{
    juce::StringArray ids;
    for (const auto& in : openInputs)
        ids.add(in->getIdentifier());
    return ids;
}

void StandaloneMidiManager::pollDeviceList()
{
    auto now = identifiersOf(backend->getAvailableDevices());
    // Order counts too: the same devices in another order cause a refresh, which leaves open
    // inputs alone.
    if (now == lastSeenDevices)
        return;
    lastSeenDevices = std::move(now);
    refreshOpenInputs();
}

void StandaloneMidiManager::timerCallback()
{
    pollDeviceList();
}

void StandaloneMidiManager::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    const auto* raw = message.getRawData();
    const int size = message.getRawDataSize();
    if (raw == nullptr || size < 1)
        return;

    const auto status = raw[0];
    // The mask drops the channel and the lowest type bit, so one test covers 0x80 to 0x9F: 0x93 &
    // 0xE0 is 0x80.
    const bool noteOnOrOff = (status & 0xE0) == 0x80;
    const bool controller = (status & 0xF0) == 0xB0;
    const bool programChange = (status & 0xF0) == 0xC0;
    if (!noteOnOrOff && !controller && !programChange)
        return;

    // The queue takes three bytes, so absent ones become 0: C0 05 goes in as C0 05 00.
    queue.push(status, size >= 2 ? raw[1] : (juce::uint8) 0, size >= 3 ? raw[2] : (juce::uint8) 0);
}
} // namespace halvek
