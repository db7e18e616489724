/*
 * Drives the MIDI settings overlay through its own buttons, boxes and learn entry point, then
 * checks the widgets, the bindings behind them and the settings store. The fixture lays the
 * overlay out without a device manager, so a test starts in the plugin-host state; the standalone
 * tests hand over a manager built on fake devices and refresh again. In the learning tests a Learn
 * click picks the row, handleLearnMessage() offers it a message, and the result is read back from
 * both the row and the bindings. Each test gets a scratch settings folder, so bindings don't carry
 * over.
 */
#include "ui/panels/MidiSettingsOverlay.h"

#include "PanelTestSupport.h"
#include "storage/AppSettings.h"
#include "storage/MidiBindings.h"
#include "storage/StandaloneMidiManager.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using halvek::MidiSettingsOverlay;
using juce::MidiMessage;
namespace t = sorvane::test;

namespace
{
// Two MIDI devices that open without a sequencer.
struct FakeDevices : halvek::MidiInputBackend
{
    // Does no more than remember its identifier. The callback given to openDevice() is dropped, so
    // no message ever arrives from here; a test that needs one calls the manager's
    // handleIncomingMidiMessage() itself.
    struct Input : halvek::MidiInputBackend::Input
    {
        explicit Input(juce::String i) : id(std::move(i)) {}
        juce::String getIdentifier() const override { return id; }
        void start() override {}
        void stop() override {}
        juce::String id;
    };

    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override { return devices; }
    std::unique_ptr<halvek::MidiInputBackend::Input> openDevice(const juce::String& id,
                                                                juce::MidiInputCallback*) override
    {
        return std::make_unique<Input>(id);
    }
    FakeDevices()
    {
        devices.add(juce::MidiDeviceInfo("Foot Board", "dev-a"));
        devices.add(juce::MidiDeviceInfo("Pedal Two", "dev-b"));
    }
    // Public so that a test can empty the list, but only before the backend is moved into a
    // manager.
    juce::Array<juce::MidiDeviceInfo> devices;
};

struct MidiSetup : ::testing::Test
{
    // The overlay gets its place in the window before refresh(). No manager is set, so this first
    // refresh gives the host wording and no device toggles; a test that sets a manager must
    // refresh once more.
    MidiSetup()
    {
        t::placeInWindow(window, overlay);
        overlay.onDone = [this] { ++doneCalls; };
        overlay.refresh();
    }
    // Runs before the members are destroyed, so whatever is still posted to the message thread
    // finds the overlay and window alive.
    ~MidiSetup() override { t::runPostedMessages(); }

    MidiSettingsOverlay::Content& content() { return overlay.getContent(); }
    // Looks a row up by action id, whereas rowAt() goes by position. An unknown id throws, which
    // gtest reports as a failure of that test, instead of returning a dangling reference.
    MidiSettingsOverlay::CommandRow& row(int action)
    {
        for (auto& r : content().commandRows)
            if (r->actionId == action)
                return *r;
        throw std::runtime_error("no row");
    }
    MidiSettingsOverlay::CommandRow& rowAt(int index) { return *content().commandRows[(size_t) index]; }

    // The order of these members matters: the store needs the folder, the bindings need the store
    // and the overlay needs the bindings. Destruction runs backwards, so the overlay goes before
    // the window it sits in and the bindings it uses.
    juce::File folder = t::makeScratchFolder("midi-setup");
    AppSettings store{folder};
    MidiBindings bindings{store};
    t::EditorStandIn window;
    MidiSettingsOverlay overlay{bindings};
    int doneCalls = 0;
};
} // namespace

// Without a manager there is nothing to list or rescan, and the message takes the place of the
// toggles. Everything below hangs from devicesBottom(): with 72, the first row starts at 72 + 179
// = 251 and the content is 72 + 270 + 34 * 23 = 1124 high, for 23 rows of 34.
TEST_F(MidiSetup, InAPluginHostTheDevicesAreTheHostsBusiness)
{
    auto& c = content();
    EXPECT_TRUE(c.deviceMessageLabel.isVisible());
    EXPECT_EQ(c.deviceMessageLabel.getText(), "MIDI is routed by your host (DAW). Enable Sorvane's MIDI input there.");
    EXPECT_FALSE(c.rescanButton.isVisible());
    EXPECT_TRUE(c.deviceToggles.empty());
    EXPECT_EQ(c.devicesBottom(), 72);
    EXPECT_EQ(rowAt(0).nameLabel.getY(), 72 + 179);
    EXPECT_EQ(c.preferredHeight, 72 + 270 + 34 * 23);
    EXPECT_EQ(c.getHeight(), c.preferredHeight);

    // Card 620 x 560 centred in 1066 x 600; the viewport between the title lines and "Done".
    EXPECT_EQ(overlay.getCardBounds(), juce::Rectangle<int>(223, 20, 620, 560));
    // The card spans x 223 to 843, and both the button and the viewport end at 825, 18 inside its
    // right edge. The viewport stops at y 516, 11 above the button.
    EXPECT_EQ(overlay.getDoneButton().getBounds(), juce::Rectangle<int>(715, 527, 110, 30));
    EXPECT_EQ(overlay.getViewport().getBounds(), juce::Rectangle<int>(241, 94, 584, 422));
    // Room for the scroll bar is taken off the content width, so the buttons at a row's right end
    // are not covered by it.
    EXPECT_EQ(c.getWidth(), 584 - overlay.getViewport().getScrollBarThickness());
    const int a = c.getWidth();
    // Index 22 is the last row, at y 251 + 748 = 999. From the right: an 18 margin, Clear 66 wide,
    // a gap of 6, Learn 86 wide, then a gap of 10 to the status label, which ends at a - 186.
    EXPECT_EQ(rowAt(22).clearButton.getBounds(), juce::Rectangle<int>(a - 84, 72 + 179 + 34 * 22, 66, 30));
    EXPECT_EQ(rowAt(22).learnButton.getBounds(), juce::Rectangle<int>(a - 176, 72 + 179 + 34 * 22, 86, 30));
    EXPECT_EQ(rowAt(0).statusLabel.getBounds(), juce::Rectangle<int>(168, 251, a - 354, 30));
}

TEST_F(MidiSetup, StandaloneListsTheDevicesAndSwitchesThem)
{
    halvek::MidiActionQueue queue;
    halvek::StandaloneMidiManager manager(queue, std::make_unique<FakeDevices>(), store);
    // Both devices are switched on before the overlay sees the manager, so its refresh has to pick
    // up their state and not just their names.
    manager.setDeviceEnabled("dev-a", true);
    manager.setDeviceEnabled("dev-b", true);
    overlay.setMidiManager(&manager);
    overlay.refresh();

    auto& c = content();
    ASSERT_EQ(c.deviceToggles.size(), 2u);
    EXPECT_EQ(c.deviceToggles[0]->getButtonText(), "Foot Board");
    EXPECT_EQ(c.deviceToggles[0]->getY(), 33);
    EXPECT_EQ(c.deviceToggles[1]->getY(), 67);
    EXPECT_TRUE(c.deviceToggles[1]->getToggleState());
    EXPECT_EQ(c.devicesBottom(), 110);
    EXPECT_TRUE(c.rescanButton.isVisible());
    EXPECT_FALSE(c.deviceMessageLabel.isVisible());

    // The click must reach the manager and close that one device, leaving the other open.
    t::clickButton(*c.deviceToggles[1]);
    EXPECT_FALSE(manager.isDeviceEnabled("dev-b"));
    EXPECT_TRUE(manager.isDeviceEnabled("dev-a"));
    EXPECT_EQ(manager.getOpenIdentifiers(), juce::StringArray("dev-a"));

    // Rescan rebuilds from the manager's list.
    t::clickButton(c.rescanButton);
    ASSERT_EQ(c.deviceToggles.size(), 2u);
    EXPECT_FALSE(c.deviceToggles[1]->getToggleState());
}

TEST_F(MidiSetup, StandaloneWithoutDevicesSaysSo)
{
    halvek::MidiActionQueue queue;
    auto devices = std::make_unique<FakeDevices>();
    // Has to happen before the move below, which leaves this pointer null.
    devices->devices.clear();
    halvek::StandaloneMidiManager manager(queue, std::move(devices), store);
    overlay.setMidiManager(&manager);
    overlay.refresh();
    EXPECT_TRUE(content().deviceMessageLabel.isVisible());
    EXPECT_EQ(content().deviceMessageLabel.getText(),
              "No MIDI input devices found. Connect a controller and press Rescan.");
    // Unlike in a host, Rescan stays on offer here, since a controller may be plugged in later.
    // The message takes the same height in both cases, hence 72 again.
    EXPECT_TRUE(content().rescanButton.isVisible());
    EXPECT_EQ(content().devicesBottom(), 72);
}

TEST_F(MidiSetup, LearnTakesEveryMessageAndBindsTheFirstTrigger)
{
    const int next = MidiBindings::PresetNext;
    // With no row listening the message is declined, so false tells the caller it is still free
    // for other use.
    EXPECT_FALSE(overlay.handleLearnMessage(MidiMessage::noteOn(1, 60, (juce::uint8) 100)));

    t::clickButton(row(next).learnButton);
    EXPECT_EQ(row(next).learnButton.getButtonText(), "Listening...");
    EXPECT_EQ(row(next).statusLabel.getText(), "press a control...");
    EXPECT_EQ(row(next).statusLabel.findColour(juce::Label::textColourId), juce::Colour(0xff5a9fd4));

    // What the MIDI thread hands over travels through the lock-free queue; the editor's timer
    // drains it on the message thread and offers each message to learning first.
    halvek::MidiActionQueue queue;
    halvek::StandaloneMidiManager manager(queue, std::make_unique<FakeDevices>(), store);
    std::thread midiThread(
        [&manager]
        {
            manager.handleIncomingMidiMessage(nullptr, MidiMessage::noteOff(1, 60));
            manager.handleIncomingMidiMessage(nullptr, MidiMessage::noteOn(1, 60, (juce::uint8) 100));
        });
    // Joining first means both messages are already queued, so the loop can stop at the first
    // empty pop.
    midiThread.join();
    juce::uint8 bytes[3];
    std::vector<bool> taken;
    while (queue.pop(bytes))
    {
        // The queue carries three raw bytes, so the message is rebuilt from them; its time plays
        // no part here.
        const MidiMessage message(bytes[0], bytes[1], bytes[2], 0.0);
        taken.push_back(overlay.handleLearnMessage(message));
        if (message.isNoteOff())
            EXPECT_EQ(content().learningActionId, next); // a note-off leaves the row listening
    }
    // The note-off counts as taken although it binds nothing; the note-on after it makes the
    // binding.
    EXPECT_EQ(taken, std::vector<bool>({true, true}));
    EXPECT_EQ(bindings.getBinding(next).toText(), "note:60@1");
    EXPECT_EQ(row(next).statusLabel.getText(), "Note 60 (ch 1)");
    EXPECT_EQ(row(next).learnButton.getButtonText(), "Learn");
    // 23 is what learningActionId holds when no row listens. Learning ends with one binding, so
    // the controller message below is declined.
    EXPECT_EQ(content().learningActionId, 23);
    EXPECT_FALSE(overlay.handleLearnMessage(MidiMessage::controllerEvent(2, 64, 127)));
}

// Only one row listens at a time: a Learn click on another row moves the listening there, and the
// next message binds that row alone. Clear removes the binding but not the listening, so the
// program change that follows still lands on the same row.
TEST_F(MidiSetup, LearnMovesClearKeepsListeningAndResetStopsIt)
{
    const int slot3 = MidiBindings::Slot3, tuner = MidiBindings::Tuner;
    t::clickButton(row(slot3).learnButton);
    t::clickButton(row(tuner).learnButton);
    t::clickButton(row(tuner).learnButton); // clicking the listening row again keeps it listening
    EXPECT_EQ(row(slot3).learnButton.getButtonText(), "Learn");
    EXPECT_EQ(row(tuner).learnButton.getButtonText(), "Listening...");

    overlay.handleLearnMessage(MidiMessage::controllerEvent(3, 80, 127));
    EXPECT_EQ(row(tuner).statusLabel.getText(), "CC 80 (ch 3)");
    EXPECT_EQ(bindings.getBinding(slot3).type, MidiTrigger::None);

    t::clickButton(row(tuner).learnButton);
    t::clickButton(row(tuner).clearButton);
    EXPECT_EQ(bindings.getBinding(tuner).type, MidiTrigger::None);
    EXPECT_EQ(row(tuner).learnButton.getButtonText(), "Listening...");

    // A program-change binding first, then reset while listening.
    overlay.handleLearnMessage(MidiMessage::programChange(1, 5));
    EXPECT_EQ(row(tuner).statusLabel.getText(), "PC 5 (ch 1)");
    // Both program-change options are moved off their defaults and another row is set listening,
    // so that reset has all of it to undo.
    t::clickButton(content().pcSelectsPresetToggle);
    content().pcOffsetBox.setSelectedId(2, juce::sendNotificationSync);
    t::clickButton(row(slot3).learnButton);
    t::clickButton(content().resetButton);
    EXPECT_EQ(content().learningActionId, 23);
    for (const auto& r : content().commandRows)
    {
        EXPECT_EQ(r->statusLabel.getText(), "not set");
        EXPECT_EQ(r->learnButton.getButtonText(), "Learn");
    }
    EXPECT_TRUE(content().pcSelectsPresetToggle.getToggleState());
    EXPECT_EQ(content().pcOffsetBox.getText(), "First preset = PC 0");
    // Reset goes through with no card opened over the window.
    EXPECT_EQ(t::openCard(window), nullptr);
}

TEST_F(MidiSetup, ProgramChangeOptionsAreStoredAndShown)
{
    auto& c = content();
    EXPECT_TRUE(c.pcSelectsPresetToggle.getToggleState());
    EXPECT_EQ(c.pcOffsetBox.getSelectedId(), 1);

    // Item ids start at 1 and offsets at 0, so id 2 stores offset 1. The synchronous notification
    // makes the change handler run before the next line reads the result.
    c.pcOffsetBox.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(bindings.getPcOffset(), 1);
    EXPECT_EQ(store.getUserSettings()->getIntValue("midi.pcOffset"), 1);
    t::clickButton(c.pcSelectsPresetToggle);
    EXPECT_FALSE(bindings.getPcSelectsPreset());

    // A new overlay starts from what is stored.
    MidiSettingsOverlay again(bindings);
    EXPECT_EQ(again.getContent().pcOffsetBox.getText(), "First preset = PC 1");
    EXPECT_FALSE(again.getContent().pcSelectsPresetToggle.getToggleState());

    overlay.setLastMessageText("PC 5 ch1  ->Preset 4");
    EXPECT_EQ(c.lastMessageLabel.getText(), "Last: PC 5 ch1  ->Preset 4");

    // Only a plain Escape closes: a letter, or Escape with Shift, is passed on unhandled.
    EXPECT_FALSE(overlay.keyPressed(t::key('a')));
    EXPECT_FALSE(overlay.keyPressed(t::key(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier)));
    EXPECT_TRUE(t::pressKey(overlay, t::key(juce::KeyPress::escapeKey)));
    t::clickButton(overlay.getDoneButton());
    // One call from Escape and one from the Done button; the two refused keys added none.
    EXPECT_EQ(doneCalls, 2);
}

TEST_F(MidiSetup, BindingTheFileRefusedIsReportedWithACard)
{
    // A plain file stands where the settings folder's parent should be, so nothing can be created
    // beneath it and saving has to fail.
    const auto blocker = folder.getChildFile("blocked");
    ASSERT_TRUE(blocker.replaceWithText("not a folder"));
    AppSettings blockedStore(blocker.getChildFile("config"));
    MidiBindings blockedBindings(blockedStore);
    MidiSettingsOverlay blocked(blockedBindings);
    t::placeInWindow(window, blocked);
    blocked.refresh();

    auto& r = *blocked.getContent().commandRows[0];
    t::clickButton(r.learnButton);
    // The message still counts as taken when the binding can't be saved; the failure shows up as a
    // card in the window instead.
    EXPECT_TRUE(blocked.handleLearnMessage(MidiMessage::noteOn(1, 40, (juce::uint8) 90)));
    auto* card = t::openCard(window);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->getKind(), halvek::SorvaneModal::Warning);
    EXPECT_EQ(card->getTitle(), "MIDI setting not saved");
    EXPECT_TRUE(blocker.existsAsFile());
}

TEST_F(MidiSetup, FixedTextsHaveTheirGlyphs)
{
    auto& c = content();
    // Texts that this fixture's state doesn't show, such as the listening prompt or the no-devices
    // message, are spelled out; the others are read from the widgets, so a changed wording is
    // checked as well.
    juce::StringArray texts{MidiSettingsOverlay::titleText,
                            MidiSettingsOverlay::subtitleText,
                            c.devicesHeader.getText(),
                            c.programChangeHeader.getText(),
                            c.commandsHeader.getText(),
                            c.pcSelectsPresetToggle.getButtonText(),
                            "First preset = PC 0",
                            "First preset = PC 1",
                            c.resetButton.getButtonText(),
                            "Rescan",
                            "Listening...",
                            "press a control...",
                            "Done",
                            "No MIDI input devices found. Connect a controller and press Rescan.",
                            c.deviceMessageLabel.getText(),
                            "Last: Note 60 ch1  (unmapped)"};
    for (const auto& r : c.commandRows)
        texts.add(r->nameLabel.getText());
    // missingGlyphs() gives an empty string when the text can be drawn in full; the streamed text
    // names the one that can't.
    for (const auto& text : texts)
        EXPECT_EQ(t::missingGlyphs(text), "") << text;
}
