/*
 * Covers the path from a MIDI message to an action id. A trigger is learned or built by hand,
 * stored as text under its action's settings key, parsed again on lookup and compared with the
 * incoming message; the first row in table order that matches gives the action. Channel 0 in a
 * trigger means any channel, and JUCE numbers real channels from 1 to 16. The MidiTrigger tests
 * need no settings, while the fixture's tests use a store in a scratch folder.
 */
#include "storage/AppSettings.h"
#include "storage/MidiBindings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>

using juce::MidiMessage;

namespace
{
// Lets triggers be compared as strings, so a failed check prints all three fields in readable
// form.
std::string str(const MidiTrigger& t)
{
    return "{" + std::to_string(t.type) + ", " + std::to_string(t.channel) + ", " + std::to_string(t.number) + "}";
}
} // namespace

TEST(MidiTrigger, TextFormRoundTrips)
{
    // writesBack is false where the text is not the form toText produces. "pc:5" parses to channel
    // 0, for example, and channel 0 is written out as "@omni".
    struct Case { const char* text; MidiTrigger trigger; bool writesBack; };
    // Parsing is lenient about numbers but not about the type: "cc" and "note:x@omni" keep their
    // type with number 0, while an unknown type word drops the channel and number as well.
    const Case cases[] = {
        { "note:60@1", { MidiTrigger::Note, 1, 60 }, true },
        { "cc:64@omni", { MidiTrigger::Cc, 0, 64 }, true },
        { "pc:5@16", { MidiTrigger::ProgramChange, 16, 5 }, true },
        { "pc:5", { MidiTrigger::ProgramChange, 0, 5 }, false },      // no channel part: any channel
        { "Note:60@1", { MidiTrigger::None, 0, 0 }, false },          // the type word is case-sensitive
        { "", { MidiTrigger::None, 0, 0 }, true },
        { "cc", { MidiTrigger::Cc, 0, 0 }, false },
        { "note:x@omni", { MidiTrigger::Note, 0, 0 }, false },
        { "note:200@17", { MidiTrigger::Note, 17, 200 }, true },      // out of range stays as stored
    };
    for (const auto& c : cases)
    {
        const auto parsed = MidiTrigger::parse(c.text);
        EXPECT_EQ(str(parsed), str(c.trigger)) << c.text;
        if (c.writesBack)
            EXPECT_EQ(c.trigger.toText(), c.text);
    }
}

TEST(MidiTrigger, MatchesByTypeChannelAndValue)
{
    const MidiTrigger ccAny { MidiTrigger::Cc, 0, 64 };
    const MidiTrigger noteCh2 { MidiTrigger::Note, 2, 60 };
    const MidiTrigger pc5 { MidiTrigger::ProgramChange, 0, 5 };
    const MidiTrigger pc5ch1 { MidiTrigger::ProgramChange, 1, 5 };
    // Tried against note 0 below, the number a zeroed field would equal, so the missing type has
    // to be what stops it.
    const MidiTrigger unset {};
    // Stored text can yield such a trigger, since parse keeps channel 17 as it stands. It must
    // match no message, not even one on channel 16.
    const MidiTrigger unreachable { MidiTrigger::Note, 17, 60 };

    struct Case { const char* what; MidiTrigger trigger; MidiMessage message; bool fires; };
    // A controller counts as pressed from value 64 up, so 64 fires and 63 does not. A note on with
    // velocity 0 is a note off by MIDI convention. Program 5 is also tried against controller 5 to
    // show that an equal number is not enough without the same type.
    const Case cases[] = {
        { "cc 127 any channel", ccAny, MidiMessage::controllerEvent(9, 64, 127), true },
        { "cc value 64 is pressed", ccAny, MidiMessage::controllerEvent(1, 64, 64), true },
        { "cc value 63 is released", ccAny, MidiMessage::controllerEvent(1, 64, 63), false },
        { "other controller", ccAny, MidiMessage::controllerEvent(1, 65, 127), false },
        { "note on other channel", noteCh2, MidiMessage::noteOn(1, 60, (juce::uint8) 100), false },
        { "note on channel 2", noteCh2, MidiMessage::noteOn(2, 60, (juce::uint8) 100), true },
        { "note on velocity 0", noteCh2, MidiMessage::noteOn(2, 60, (juce::uint8) 0), false },
        { "note off", noteCh2, MidiMessage::noteOff(2, 60, (juce::uint8) 64), false },
        { "other note", noteCh2, MidiMessage::noteOn(2, 61, (juce::uint8) 100), false },
        { "program 5", pc5, MidiMessage::programChange(3, 5), true },
        { "program 6", pc5, MidiMessage::programChange(3, 6), false },
        { "program on wrong channel", pc5ch1, MidiMessage::programChange(2, 5), false },
        { "controller is not a program change", pc5, MidiMessage::controllerEvent(1, 5, 127), false },
        { "unset never fires", unset, MidiMessage::noteOn(1, 0, (juce::uint8) 100), false },
        { "channel 17 never fires", unreachable, MidiMessage::noteOn(16, 60, (juce::uint8) 100), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.trigger.matches(c.message), c.fires) << c.what;
}

TEST(MidiTrigger, DescribeAndLearn)
{
    // The channel is named only when one is set; channel 0 adds nothing to the text. The outer
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(MidiTrigger({ MidiTrigger::ProgramChange, 0, 12 }).describe(), "PC 12");
    EXPECT_EQ(MidiTrigger({ MidiTrigger::Note, 10, 36 }).describe(), "Note 36 (ch 10)");
    EXPECT_EQ(MidiTrigger({ MidiTrigger::Cc, 0, 64 }).describe(), "CC 64");
    EXPECT_EQ(MidiTrigger().describe(), "not set");

    struct Case { const char* what; MidiMessage message; MidiTrigger learned; };
    // Learning differs from matching for controllers: value 0 is learned although it would not
    // fire the trigger. Note releases teach nothing. The learned channel is the message's own, not
    // "any".
    const Case cases[] = {
        { "note off", MidiMessage::noteOff(1, 60, (juce::uint8) 0), {} },
        { "note on velocity 0", MidiMessage::noteOn(1, 60, (juce::uint8) 0), {} },
        { "controller value 0", MidiMessage::controllerEvent(3, 7, 0), { MidiTrigger::Cc, 3, 7 } },
        { "note on", MidiMessage::noteOn(4, 40, (juce::uint8) 1), { MidiTrigger::Note, 4, 40 } },
        { "program change", MidiMessage::programChange(16, 99), { MidiTrigger::ProgramChange, 16, 99 } },
        { "pitch bend", MidiMessage::pitchWheel(1, 9000), {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(MidiTrigger::learnFrom(c.message)), str(c.learned)) << c.what;
}

namespace
{
class MidiBindingsTest : public ::testing::Test
{
protected:
    // The store needs the folder and the bindings need the store, so these three must stay in this
    // order.
    juce::File folder = sorvane::test::makeScratchFolder("midi-bindings");
    AppSettings store { folder };
    MidiBindings bindings { store };
};
} // namespace

TEST_F(MidiBindingsTest, TableListsTheTwentyThreeActionsInDisplayOrder)
{
    const auto& table = MidiBindings::actions();
    ASSERT_EQ(table.size(), 23u);
    EXPECT_EQ(table[0].id, MidiBindings::Preset1);
    EXPECT_STREQ(table[0].key, "midi.preset1");
    EXPECT_STREQ(table[0].label, "Go to preset 1");
    EXPECT_EQ(table[8].id, MidiBindings::PresetNext);
    EXPECT_EQ(table[14].id, MidiBindings::Tuner);
    EXPECT_STREQ(table[14].label, "Tuner on/off");
    EXPECT_EQ(table[22].id, MidiBindings::Slot8);
    EXPECT_STREQ(table[22].key, "midi.slot8");

    std::set<int> ids;
    // Holds std::string so that keys are compared by their characters; a set of char pointers
    // would miss two equal texts at different addresses.
    std::set<std::string> keys;
    for (const auto& row : table)
    {
        ids.insert(row.id);
        keys.insert(row.key);
        EXPECT_EQ(MidiBindings::settingsKeyFor(row.id), row.key);
        EXPECT_EQ(MidiBindings::labelFor(row.id), row.label);
    }
    // A repeated id or key would leave its set smaller than the table.
    EXPECT_EQ(ids.size(), 23u);
    EXPECT_EQ(keys.size(), 23u);
    // None has no row, so it gets a placeholder label and an empty settings key.
    EXPECT_EQ(MidiBindings::labelFor(MidiBindings::None), "?");
    EXPECT_EQ(MidiBindings::settingsKeyFor(MidiBindings::None), "");
}

TEST_F(MidiBindingsTest, StoresTriggersAsTextAndFindsTheFirstRowThatMatches)
{
    const MidiTrigger note60 { MidiTrigger::Note, 0, 60 };
    // The later row is bound first on purpose: PresetNext stands at row 8 and Preset1 at row 0, so
    // answering Preset1 shows that table order decides, not the order of binding. Slot1 and Tuner
    // repeat this with a controller.
    bindings.setBinding(MidiBindings::PresetNext, note60);
    bindings.setBinding(MidiBindings::Preset1, note60);
    bindings.setBinding(MidiBindings::Slot1, { MidiTrigger::Cc, 0, 80 });
    bindings.setBinding(MidiBindings::Tuner, { MidiTrigger::Cc, 0, 80 });
    EXPECT_EQ(AppSettings(folder).getUserSettings()->getValue("midi.preset1"), "note:60@omni");

    EXPECT_EQ(bindings.actionFor(MidiMessage::noteOn(1, 60, (juce::uint8) 90)), MidiBindings::Preset1);
    EXPECT_EQ(bindings.actionFor(MidiMessage::controllerEvent(1, 80, 127)), MidiBindings::Tuner);
    EXPECT_EQ(bindings.actionFor(MidiMessage::noteOn(1, 61, (juce::uint8) 90)), MidiBindings::None);

    // Clearing removes the settings key instead of storing an empty text, and the note then falls
    // through to the next row that holds it.
    bindings.clearBinding(MidiBindings::Preset1);
    EXPECT_FALSE(store.getUserSettings()->containsKey("midi.preset1"));
    EXPECT_EQ(bindings.getBinding(MidiBindings::Preset1).type, MidiTrigger::None);
    EXPECT_EQ(bindings.actionFor(MidiMessage::noteOn(1, 60, (juce::uint8) 90)), MidiBindings::PresetNext);
}

TEST_F(MidiBindingsTest, LearnedTriggerFiresItsAction)
{
    const auto pressed = MidiMessage::controllerEvent(5, 20, 127);
    const auto learned = MidiTrigger::learnFrom(pressed);
    bindings.setBinding(MidiBindings::Slot3, learned);
    EXPECT_EQ(bindings.getBinding(MidiBindings::Slot3), learned);
    EXPECT_EQ(bindings.actionFor(pressed), MidiBindings::Slot3);
    // The value 0 sent on release must not run the action a second time. The line after it shows
    // that the learned trigger stays on channel 5.
    EXPECT_EQ(bindings.actionFor(MidiMessage::controllerEvent(5, 20, 0)), MidiBindings::None);
    EXPECT_EQ(bindings.actionFor(MidiMessage::controllerEvent(6, 20, 127)), MidiBindings::None);
}

TEST_F(MidiBindingsTest, ProgramChangeOptionsAndResetAll)
{
    // Nothing is stored yet, so these are the defaults, which the reset below must bring back.
    EXPECT_TRUE(bindings.getPcSelectsPreset());
    EXPECT_EQ(bindings.getPcOffset(), 0);

    bindings.setPcSelectsPreset(false);
    // The offset is limited to 0 or 1 before it is stored: 5 becomes 1 in the settings too, and -3
    // becomes 0.
    bindings.setPcOffset(5);
    EXPECT_FALSE(bindings.getPcSelectsPreset());
    EXPECT_EQ(bindings.getPcOffset(), 1);
    EXPECT_EQ(store.getUserSettings()->getIntValue("midi.pcOffset"), 1);
    bindings.setPcOffset(-3);
    EXPECT_EQ(bindings.getPcOffset(), 0);
    // Puts 3 in the store without the setter, so the getter has to limit the value as well.
    store.modify([](juce::PropertiesFile& p) { p.setValue("midi.pcOffset", 3); });
    EXPECT_EQ(bindings.getPcOffset(), 1);

    for (const auto& row : MidiBindings::actions())
        bindings.setBinding(row.id, { MidiTrigger::Note, 1, row.id });
    // Shares the "midi." prefix but is neither a binding nor a program change option. It has to
    // outlive the reset, so removing keys by prefix would be wrong.
    store.modify([](juce::PropertiesFile& p) { p.setValue("midi.inputDevices", "dev-a"); });
    bindings.resetAll();

    AppSettings reread(folder);
    for (const auto& row : MidiBindings::actions())
    {
        EXPECT_EQ(bindings.getBinding(row.id).type, MidiTrigger::None) << row.key;
        EXPECT_FALSE(reread.getUserSettings()->containsKey(row.key)) << row.key;
    }
    // The reset covers the two program change options as well as the rows.
    EXPECT_TRUE(bindings.getPcSelectsPreset());
    EXPECT_EQ(bindings.getPcOffset(), 0);
    EXPECT_FALSE(reread.getUserSettings()->containsKey("midi.pcSelectsPreset"));
    EXPECT_EQ(reread.getUserSettings()->getValue("midi.inputDevices"), "dev-a");
}
