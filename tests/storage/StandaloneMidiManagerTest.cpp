/*
 * Tests the standalone MIDI input manager without hardware by giving it a fake backend that reads
 * from and records into a FakeMachine the test keeps. Enabled device identifiers live in the
 * settings as one text, an identifier per line; the manager opens those that are also present.
 * Tests change the device list or the settings, call the manager, then check which inputs are open
 * and started. Incoming messages are passed straight to the manager's callback and read back from
 * the queue as three bytes.
 */
#include "storage/AppSettings.h"
#include "storage/StandaloneMidiManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using halvek::MidiActionQueue;
using halvek::MidiInputBackend;
using halvek::StandaloneMidiManager;
using juce::MidiMessage;

namespace
{
// The machine as the fake sees it; the test changes it while the manager holds the backend.
struct FakeMachine
{
    // What getAvailableDevices reports. Changing it does not notify the manager, which learns of
    // it when it next asks.
    juce::Array<juce::MidiDeviceInfo> devices;
    std::set<juce::String> failing;
    // Counts successful opens per device and never goes down, so a needless reopen shows up even
    // when the set of open devices looks the same.
    std::map<juce::String, int> opens;
    std::set<juce::String> openNow, started;

    void plug(const juce::String& id) { devices.add({ "Device " + id, id }); }
    void unplug(const juce::String& id)
    {
        devices.removeIf([&](const juce::MidiDeviceInfo& d) { return d.identifier == id; });
    }
};

class FakeInput : public MidiInputBackend::Input
{
public:
    // The parameter i has been moved from by the time the body runs, so the body uses the member
    // id.
    FakeInput(FakeMachine& m, juce::String i) : machine(m), id(std::move(i)) { machine.openNow.insert(id); }
    // Closing an input also clears its started mark, so it counts as stopped even if stop() was
    // not called first.
    ~FakeInput() override
    {
        machine.openNow.erase(id);
        machine.started.erase(id);
    }
    juce::String getIdentifier() const override { return id; }
    void start() override { machine.started.insert(id); }
    void stop() override { machine.started.erase(id); }

private:
    FakeMachine& machine;
    juce::String id;
};

class FakeBackend : public MidiInputBackend
{
public:
    explicit FakeBackend(FakeMachine& m) : machine(m) {}
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override { return machine.devices; }
    std::unique_ptr<Input> openDevice(const juce::String& id, juce::MidiInputCallback* callback) override
    {
        EXPECT_NE(callback, nullptr);
        // A failing device returns before the counter is raised and gives the null pointer that
        // the manager has to cope with.
        if (machine.failing.count(id) > 0)
            return nullptr;
        ++machine.opens[id];
        return std::make_unique<FakeInput>(machine, id);
    }

private:
    FakeMachine& machine;
};

class StandaloneMidiTest : public ::testing::Test
{
protected:
    // Call this after preparing devices and settings, because the manager opens enabled devices
    // while it is being built. It owns its backend, so the test watches through machine, which
    // must outlive the manager.
    std::unique_ptr<StandaloneMidiManager> makeManager()
    {
        return std::make_unique<StandaloneMidiManager>(queue, std::make_unique<FakeBackend>(machine), store);
    }
    // Reads the list from the settings, not from the manager, to check what was saved.
    juce::StringArray stored() { return StandaloneMidiManager::loadEnabledIdentifiers(store); }

    juce::File folder = sorvane::test::makeScratchFolder("standalone-midi");
    AppSettings store { folder };
    MidiActionQueue queue;
    FakeMachine machine;
};
} // namespace

TEST_F(StandaloneMidiTest, QueuesNotesControllersAndProgramChangesOnly)
{
    auto manager = makeManager();
    struct Case { const char* what; MidiMessage message; bool queued; juce::uint8 bytes[3]; };
    // The status byte is the message type plus the channel minus one: note on for channel 3 is
    // 0x92, note off for channel 16 is 0x8F. Note on with velocity 0 is passed on as it is, not
    // turned into a note off. A program change has only two bytes, so the third is filled with 0.
    const Case cases[] = {
        { "note on", MidiMessage::noteOn(1, 60, (juce::uint8) 100), true, { 0x90, 60, 100 } },
        { "note on velocity 0", MidiMessage::noteOn(3, 61, (juce::uint8) 0), true, { 0x92, 61, 0 } },
        { "note off", MidiMessage::noteOff(16, 62, (juce::uint8) 40), true, { 0x8F, 62, 40 } },
        { "controller", MidiMessage::controllerEvent(2, 64, 127), true, { 0xB1, 64, 127 } },
        { "program change", MidiMessage::programChange(1, 5), true, { 0xC0, 5, 0 } },
        { "pitch bend", MidiMessage::pitchWheel(1, 9000), false, {} },
        { "channel pressure", MidiMessage::channelPressureChange(1, 20), false, {} },
        { "poly aftertouch", MidiMessage::aftertouchChange(1, 60, 20), false, {} },
        { "clock", MidiMessage::midiClock(), false, {} },
        { "sysex", MidiMessage::createSysExMessage("\x01\x02", 2), false, {} },
    };
    for (const auto& c : cases)
    {
        manager->handleIncomingMidiMessage(nullptr, c.message);
        // Filled with 1 so that the expected 0 in the third byte must have been written by pop.
        // Popping after each message also keeps the queue empty for the next row.
        juce::uint8 out[3] = { 1, 1, 1 };
        ASSERT_EQ(queue.pop(out), c.queued) << c.what;
        if (c.queued)
        {
            EXPECT_EQ(out[0], c.bytes[0]) << c.what;
            EXPECT_EQ(out[1], c.bytes[1]) << c.what;
            EXPECT_EQ(out[2], c.bytes[2]) << c.what;
        }
    }
}

TEST_F(StandaloneMidiTest, FullQueueKeepsTheNewestMessageAndDropsTheOldest)
{
    auto manager = makeManager();
    // These 255 messages fill the queue. The note that follows pushes out the first controller,
    // the one with value 0.
    for (int i = 0; i < 255; ++i)
        manager->handleIncomingMidiMessage(nullptr, MidiMessage::controllerEvent(1, 1, i & 0x7f));

    manager->handleIncomingMidiMessage(nullptr, MidiMessage::noteOn(1, 99, (juce::uint8) 99));

    juce::uint8 out[3];
    int count = 0;
    while (queue.pop(out))
    {
        if (count < 254)
        {
            EXPECT_EQ(out[0], 0xB0);
            // The message with value 0 is gone, so the first one read has value 1, and the one at
            // position 253 has 254 & 0x7f = 126. The note comes last, at position 254.
            EXPECT_EQ(out[2], (count + 1) & 0x7f);
        }
        else
        {
            EXPECT_EQ(out[0], 0x90);
            EXPECT_EQ(out[1], 99);
        }
        ++count;
    }
    EXPECT_EQ(count, 255);
}

TEST_F(StandaloneMidiTest, OpensOnlyEnabledDevicesAndFollowsTicking)
{
    machine.plug("a");
    machine.plug("b");
    auto manager = makeManager();
    EXPECT_TRUE(manager->getOpenIdentifiers().isEmpty());

    manager->setDeviceEnabled("b", true);
    // Enabling a device takes effect at once in the settings and on the device, which is both
    // opened and started.
    EXPECT_EQ(stored(), juce::StringArray("b"));
    EXPECT_EQ(manager->getOpenIdentifiers(), juce::StringArray("b"));
    EXPECT_EQ(machine.started, std::set<juce::String>({ "b" }));
    EXPECT_TRUE(manager->isDeviceEnabled("b"));
    EXPECT_FALSE(manager->isDeviceEnabled("B")); // identifiers compare exactly

    manager->setDeviceEnabled("a", true);
    // Enabling twice must neither list the device again nor open it again. The stored text keeps
    // the order of enabling, "b" before "a".
    manager->setDeviceEnabled("a", true);
    EXPECT_EQ(store.getUserSettings()->getValue("midi.inputDevices"), "b\na");
    EXPECT_EQ(machine.openNow, std::set<juce::String>({ "a", "b" }));
    EXPECT_EQ(machine.opens["a"], 1);

    manager->setDeviceEnabled("b", false);
    EXPECT_EQ(stored(), juce::StringArray("a"));
    EXPECT_EQ(machine.openNow, std::set<juce::String>({ "a" }));

    // Destroying the manager has to close its inputs, or a callback could reach an object that no
    // longer exists.
    manager.reset();
    EXPECT_TRUE(machine.openNow.empty());
    EXPECT_TRUE(machine.started.empty());
}

TEST_F(StandaloneMidiTest, StoredListSkipsBlankLinesAndOpensInSystemOrder)
{
    store.modify([](juce::PropertiesFile& p) { p.setValue("midi.inputDevices", "c\n  \n\na\nabsent"); });
    EXPECT_EQ(stored(), juce::StringArray({ "c", "a", "absent" }));

    machine.plug("a");
    machine.plug("b");
    machine.plug("c");
    auto manager = makeManager();
    // Opened in the order of the device list, not of the stored "c", "a". "b" is present but not
    // enabled, and "absent" is enabled but not present.
    EXPECT_EQ(manager->getOpenIdentifiers(), juce::StringArray({ "a", "c" }));

    // Disabling removes every occurrence; a listed device that is absent stays listed.
    store.modify([](juce::PropertiesFile& p) { p.setValue("midi.inputDevices", "a\nc\na\nabsent"); });
    // The settings were changed after the manager was built, so the right result shows that it
    // edits the stored list and not a copy from its start.
    manager->setDeviceEnabled("a", false);
    EXPECT_EQ(stored(), juce::StringArray({ "c", "absent" }));
}

TEST_F(StandaloneMidiTest, UnpluggedDeviceStaysEnabledAndReopensWhenItComesBack)
{
    StandaloneMidiManager::saveEnabledIdentifiers(store, { "pedal" });
    machine.plug("pedal");
    auto manager = makeManager();
    ASSERT_EQ(machine.opens["pedal"], 1);

    manager->pollDeviceList(); // nothing changed: nothing reopened
    EXPECT_EQ(machine.opens["pedal"], 1);

    // Unplugging closes the input at the next poll but does not touch the user's choice. That is
    // why the device can be opened again, as a second open, once it is back.
    machine.unplug("pedal");
    manager->pollDeviceList();
    EXPECT_TRUE(manager->getOpenIdentifiers().isEmpty());
    EXPECT_TRUE(manager->isDeviceEnabled("pedal"));

    machine.plug("pedal");
    manager->pollDeviceList();
    EXPECT_EQ(manager->getOpenIdentifiers(), juce::StringArray("pedal"));
    EXPECT_EQ(machine.opens["pedal"], 2);
    EXPECT_EQ(machine.started.count("pedal"), 1u);
}

TEST_F(StandaloneMidiTest, DeviceThatFailsToOpenIsTriedAgainAtTheNextRefresh)
{
    StandaloneMidiManager::saveEnabledIdentifiers(store, { "flaky" });
    machine.plug("flaky");
    machine.failing.insert("flaky");
    auto manager = makeManager();
    EXPECT_TRUE(manager->getOpenIdentifiers().isEmpty());

    machine.failing.clear();
    // The device was listed and enabled all along; only opening it failed. A refresh therefore has
    // to retry whatever is enabled, present and not open.
    manager->refreshOpenInputs();
    EXPECT_EQ(manager->getOpenIdentifiers(), juce::StringArray("flaky"));
}

TEST(StandaloneMidiManagerSystem, RunsOnAMachineWithoutMidiDevicesOrSequencer)
{
    MidiActionQueue queue;
    // Uses the real system backend, so the test cannot assume any devices. It compares two ways of
    // asking for the list, and expects no open inputs only when that list is empty.
    StandaloneMidiManager manager(queue);
    manager.pollDeviceList();
    manager.refreshOpenInputs();
    EXPECT_EQ(manager.getAvailableDevices().size(), StandaloneMidiManager::getAvailableInputs().size());
    if (manager.getAvailableDevices().isEmpty())
        EXPECT_TRUE(manager.getOpenIdentifiers().isEmpty());
}
