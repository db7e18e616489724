#include "storage/AppSettings.h"
#include "storage/KeyBindings.h"
#include "storage/MidiBindings.h"
#include "support/TestSupport.h"

#include <functional>
#include <gtest/gtest.h>

// The panels tell the user when a shortcut or MIDI binding could not be saved, so every change of
// the bindings says whether the settings file took it.
namespace
{
struct Change
{
    const char* what;
    std::function<bool(KeyBindings&, MidiBindings&)> run;
};

const Change changes[] = {
    {"key binding",
     [](KeyBindings& k, MidiBindings&) { return k.setBinding(KeyBindings::Bypass, juce::KeyPress('b')); }},
    {"key reset", [](KeyBindings& k, MidiBindings&) { return k.resetAll(); }},
    {"midi binding",
     [](KeyBindings&, MidiBindings& m) { return m.setBinding(MidiBindings::Tuner, MidiTrigger::parse("cc:64@2")); }},
    {"midi clear", [](KeyBindings&, MidiBindings& m) { return m.clearBinding(MidiBindings::Tuner); }},
    {"midi reset", [](KeyBindings&, MidiBindings& m) { return m.resetAll(); }},
    {"pc selects preset", [](KeyBindings&, MidiBindings& m) { return m.setPcSelectsPreset(false); }},
    {"pc offset", [](KeyBindings&, MidiBindings& m) { return m.setPcOffset(1); }},
};
} // namespace

TEST(SettingsWriteResult, EveryBindingChangeReportsWhetherTheFileTookIt)
{
    const auto goodFolder = sorvane::test::makeScratchFolder("settings-ok");
    AppSettings good(goodFolder);
    KeyBindings goodKeys(good);
    MidiBindings goodMidi(good);

    // Tests run as root: a file where the folder must go is what makes the write fail.
    const auto blocker = sorvane::test::makeScratchFolder("settings-refused").getChildFile("blocked");
    ASSERT_TRUE(blocker.replaceWithText("not a folder"));
    AppSettings blocked(blocker.getChildFile("config"));
    KeyBindings blockedKeys(blocked);
    MidiBindings blockedMidi(blocked);

    for (const auto& c : changes)
    {
        EXPECT_TRUE(c.run(goodKeys, goodMidi)) << c.what;
        EXPECT_FALSE(c.run(blockedKeys, blockedMidi)) << c.what;
    }
    EXPECT_TRUE(blocker.existsAsFile());
    // What the working store took is on disk for the next process.
    AppSettings reread(goodFolder);
    EXPECT_EQ(MidiBindings(reread).getPcOffset(), 1);
    EXPECT_FALSE(MidiBindings(reread).getPcSelectsPreset());
}
