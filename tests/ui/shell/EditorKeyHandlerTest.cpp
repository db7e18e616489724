#include "ui/shell/EditorKeyHandler.h"

#include "core/ParameterIds.h"
#include "storage/KeyBindings.h"
#include "support/FakeCommandTarget.h"
#include "support/GuiTestSupport.h"
#include "ui/chain/ChainEditing.h"
#include "ui/chain/ChainTestSupport.h"
#include "ui/chain/GearChoice.h"

#include <gtest/gtest.h>

using halvek::EditorKeyHandler;
using sorvane::test::key;
using sorvane::test::typed;

namespace
{
const juce::ModifierKeys command{juce::ModifierKeys::commandModifier};
const juce::ModifierKeys shift{juce::ModifierKeys::shiftModifier};

// A shifted character as a keyboard delivers it: the character is both key code and text.
juce::KeyPress shifted(juce::juce_wchar character)
{
    return juce::KeyPress((int) character, shift, character);
}

// The catalogue's gear of one category, by id.
juce::StringArray idsOf(int category)
{
    juce::StringArray ids;
    for (const auto& entry : ModuleRegistry::getInstance().modulesOfType(category))
        ids.add(entry.id);
    return ids;
}

int categoryOf(const juce::String& id)
{
    for (const auto& entry : ModuleRegistry::getInstance().getAllModules())
        if (entry.id == id)
            return entry.type;
    return -1;
}

// The gear a down step from `id` lands on: the next of its category, wrapping.
juce::String nextInCategory(const juce::String& id)
{
    const auto ids = idsOf(categoryOf(id));
    return ids[(ids.indexOf(id) + 1) % ids.size()];
}

// The first gear of the first category (in the editor's order) that has any, from `position` on
// in the direction given.
juce::String firstGearFrom(int position, int direction)
{
    for (int k = 0; k < 11; ++k)
    {
        const int category = halvek::editorCategoryOrder[(size_t) (((position + direction * k) % 11 + 11) % 11)];
        if (const auto ids = idsOf(category); !ids.isEmpty())
            return ids[0];
    }
    return {};
}

struct CountingAction : juce::UndoableAction
{
    CountingAction(int& p, int& u) : performed(p), undone(u) {}
    bool perform() override { return ++performed > 0; }
    bool undo() override { return ++undone > 0; }
    int& performed;
    int& undone;
};

class EditorKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KeyBindings::instance().resetAll();
        ASSERT_GE(modulation.size(), 4) << "the built-in modulation gear";
        target.selection = &chain.p.selectedSlot;
        keys.clock = [this] { return now; };
        keys.focusedComponent = [this] { return focused; };
    }
    void TearDown() override { KeyBindings::instance().resetAll(); }

    // Gear stepping is shown on the built-in modulation category, which has gear enough to step.
    const juce::StringArray modulation = idsOf(6);

    juce::String held(int slot) const { return chain.namedModuleId(slot); }
    float enable(int slot) const { return chain.p.apvts.getParameter(slotEnableParamId(slot))->getValue(); }
    juce::String calls()
    {
        const auto text = target.calls.joinIntoString("|");
        target.calls.clear();
        return text;
    }

    sorvane::test::ChainProcessor chain;
    sorvane::test::FakeCommandTarget target;
    EditorKeyHandler keys{chain.p, target};
    juce::uint32 now = 100000;
    juce::Component* focused = nullptr;
};
} // namespace

TEST_F(EditorKeys, CommandKeysZoomSaveUndoAndRedo)
{
    int performed = 0, undone = 0;
    const struct
    {
        juce::KeyPress key;
        double zoom;
        bool used;
        const char* calls;
    } cases[] = {
        {key('=', command), 1.0, true, "zoom 1.25 persist"},
        {key(juce::KeyPress::numberPadAdd, command), 1.5, true, "zoom 2 persist"},
        {key('=', command), 2.0, true, ""},
        {key('-', command), 1.25, true, "zoom 1 persist"},
        {key(juce::KeyPress::numberPadSubtract, command), 2.0, true, "zoom 1.5 persist"},
        {key('-', command), 1.0, true, ""},
        {key('S', command), 1.0, true, "save"},
        {key('s', command), 1.0, true, "save"},
        {key('A', command), 1.0, false, ""}, // no nudging with Command
        {key('=', {}), 1.0, false, ""},
    };
    for (const auto& c : cases)
    {
        target.zoom = c.zoom;
        EXPECT_EQ(keys.keyPressed(c.key), c.used) << c.key.getTextDescription();
        EXPECT_EQ(calls(), c.calls) << c.key.getTextDescription() << " at " << c.zoom;
    }

    auto& undo = chain.p.undoManager;
    undo.clearUndoHistory();
    undo.perform(new CountingAction(performed, undone));
    EXPECT_TRUE(keys.keyPressed(key('Z', command)));
    EXPECT_EQ(undone, 1);
    EXPECT_TRUE(keys.keyPressed(
        key('Z', juce::ModifierKeys(juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier))));
    EXPECT_EQ(performed, 2);
    EXPECT_TRUE(keys.keyPressed(key('Z', command)));
    EXPECT_TRUE(keys.keyPressed(key('Y', command)));
    EXPECT_EQ(performed, 3);
    undo.clearUndoHistory();
}

// US and JIS keyboards put different characters on the shifted digits; the two that mean
// different slots ("&") follow the layout the last telling character came from.
TEST_F(EditorKeys, DigitKeysMapToSlotsOnUsAndJisKeyboards)
{
    const struct
    {
        juce::KeyPress key;
        int slot;
    } presses[] = {
        {typed('1'), 0},   {typed('8'), 7},        {typed('9'), -1},  {typed('0'), -1},  {shifted('!'), 0},
        {shifted('@'), 1}, {shifted('&'), 6},      {shifted('"'), 1}, {shifted('&'), 5}, {shifted('#'), 2},
        {shifted('$'), 3}, {shifted('%'), 4},      {shifted('^'), 5}, {shifted('&'), 6}, {shifted('\''), 6},
        {shifted('&'), 5}, {shifted('*'), 7},      {shifted('&'), 6}, {shifted('('), 7}, {shifted('&'), 5},
        {typed('a'), -1},  {key('2', command), 1},
    };
    for (const auto& p : presses)
        EXPECT_EQ(keys.slotIndexForDigitKey(p.key), p.slot) << p.key.getTextDescription();
}

TEST_F(EditorKeys, DigitSelectsThenStepsTheGearOfItsSlot)
{
    EXPECT_TRUE(keys.keyPressed(typed('2')));
    EXPECT_EQ(calls(), "select 1");
    EXPECT_EQ(chain.p.selectedSlot, 1);
    EXPECT_EQ(held(1), firstGearFrom(0, 1)) << "an empty slot gets the first gear at once";

    now += 700;
    EXPECT_TRUE(keys.keyPressed(typed('2')));
    EXPECT_EQ(held(1), firstGearFrom(0, 1)) << "a slot that holds gear is only selected";

    chain.setPlain(slotModuleParamId(1), (float) chain.indexOf(modulation[0]));
    now += 601;
    EXPECT_TRUE(keys.keyPressed(typed('2')));
    EXPECT_EQ(held(1), modulation[0]) << "the repeat window has passed";
    for (int i = 1; i <= modulation.size(); ++i)
    {
        now += 600;
        EXPECT_TRUE(keys.keyPressed(typed('2')));
        EXPECT_EQ(held(1), modulation[i % modulation.size()]) << i;
    }

    // Slots past the active count do nothing; a shifted digit selects and steps the category.
    calls();
    EXPECT_TRUE(keys.keyPressed(typed('7')));
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(chain.p.selectedSlot, 1);
    EXPECT_TRUE(keys.keyPressed(shifted('@')));
    EXPECT_EQ(calls(), "select 1");
    EXPECT_EQ(held(1), firstGearFrom(5, 1)) << "the first gear of the category after Modulation";
}

TEST_F(EditorKeys, ArrowsMoveTheSelectionAndStepGear)
{
    const struct
    {
        int selected, keyCode;
        const char* calls;
    } cases[] = {
        {-1, juce::KeyPress::rightKey, "select 0"}, {-1, juce::KeyPress::leftKey, "select 5"},
        {2, juce::KeyPress::rightKey, "select 3"},  {2, juce::KeyPress::leftKey, "select 1"},
        {5, juce::KeyPress::rightKey, "select 5"},  {0, juce::KeyPress::leftKey, "select 0"},
        {-1, juce::KeyPress::downKey, ""},          {-1, juce::KeyPress::upKey, ""},
    };
    for (const auto& c : cases)
    {
        chain.p.selectedSlot = c.selected;
        EXPECT_TRUE(keys.keyPressed(key(c.keyCode)));
        EXPECT_EQ(calls(), c.calls) << c.selected << " " << c.keyCode;
    }
    for (int s = 0; s < 8; ++s)
        EXPECT_TRUE(held(s).isEmpty()) << "up and down without a selection change no gear";

    // Down twice before the processor has loaded anything: two gears ahead of the first.
    chain.setPlain(slotModuleParamId(3), (float) chain.indexOf(modulation[0]));
    chain.p.selectedSlot = 3;
    keys.keyPressed(key(juce::KeyPress::downKey));
    keys.keyPressed(key(juce::KeyPress::downKey));
    keys.keyPressed(key(juce::KeyPress::downKey));
    EXPECT_EQ(held(3), modulation[3]);
    keys.keyPressed(key(juce::KeyPress::upKey));
    EXPECT_EQ(held(3), modulation[2]);
    EXPECT_TRUE(chain.settle());
}

// The seven assignable actions on their built-in keys and on keys the user stored, and the
// built-in Return and forward-delete.
TEST_F(EditorKeys, BoundAndBuiltInActionKeys)
{
    const int yen = 165;
    const struct
    {
        juce::KeyPress key;
        int selected;
        const char* calls;
        bool bypassToggles; // slot 2's Enable flips
    } cases[] = {
        {key(juce::KeyPress::spaceKey), 2, "", true},
        {key(juce::KeyPress::spaceKey), -1, "", false},
        {key(juce::KeyPress::returnKey), 2, "", true},
        {key(juce::KeyPress::returnKey), -1, "", false},
        {typed('i'), 2, "insert 3", false},
        {typed('i'), -1, "insert 8", false},
        {key(juce::KeyPress::backspaceKey), 2, "remove 2", false},
        {key(juce::KeyPress::backspaceKey), -1, "", false},
        {key(juce::KeyPress::deleteKey), 2, "remove 2", false},
        {key(juce::KeyPress::deleteKey), -1, "", false},
        {typed('t'), -1, "tuner", false},
        {key(yen), -1, "view 1 persist", false},
        {key(yen), -1, "view 2 persist", false},
        {key(yen), -1, "view 0 persist", false},
        {typed(']'), -1, "", false},
        {typed('['), -1, "", false},
    };
    for (const auto& c : cases)
    {
        chain.p.selectedSlot = c.selected;
        const float before = enable(2);
        EXPECT_TRUE(keys.keyPressed(c.key)) << c.key.getTextDescription();
        EXPECT_EQ(calls(), c.calls) << c.key.getTextDescription() << " selected " << c.selected;
        EXPECT_EQ(enable(2) != before, c.bypassToggles) << c.key.getTextDescription();
    }

    // Category keys on a selected empty slot: next starts at the first category, previous at the
    // last one that has gear.
    chain.p.selectedSlot = 4;
    keys.keyPressed(typed(']'));
    EXPECT_EQ(held(4), firstGearFrom(0, 1));
    chain.setPlain(slotModuleParamId(4), 0.0f);
    keys.keyPressed(typed('['));
    EXPECT_EQ(held(4), firstGearFrom(10, -1));

    // A stored key replaces the built-in one: Shift+B bypasses, space is free (and unused).
    KeyBindings::instance().setBinding(KeyBindings::Bypass, juce::KeyPress('B', shift, 'B'));
    KeyBindings::instance().setBinding(KeyBindings::ToggleTuner, juce::KeyPress(juce::KeyPress::F5Key));
    chain.p.selectedSlot = 2;
    float before = enable(2);
    EXPECT_FALSE(keys.keyPressed(key(juce::KeyPress::spaceKey, {}, ' ')));
    EXPECT_EQ(enable(2), before);
    EXPECT_TRUE(keys.keyPressed(juce::KeyPress('B', shift, 'B')));
    EXPECT_NE(enable(2), before);
    EXPECT_TRUE(keys.keyPressed(key(juce::KeyPress::F5Key)));
    EXPECT_EQ(calls(), "tuner");
    EXPECT_FALSE(keys.keyPressed(typed('t'))) << "t is no longer the tuner";

    // A key the user chose does the chosen action, also where a built-in key of the editor sat.
    const struct
    {
        int action;
        juce::KeyPress key;
        const char* calls;
    } chosen[] = {
        {KeyBindings::ToggleTuner, typed('1'), "tuner"},
        {KeyBindings::ToggleTuner, shifted('@'), "tuner"},
        {KeyBindings::CycleView, key(juce::KeyPress::rightKey), "view 1 persist"},
        {KeyBindings::ToggleTuner, key(juce::KeyPress::downKey), "tuner"},
        {KeyBindings::ToggleTuner, key('S', command), "tuner"},
    };
    for (const auto& c : chosen)
    {
        KeyBindings::instance().setBinding(c.action, c.key);
        chain.p.selectedSlot = 2;
        target.calls.clear();
        const auto heldBefore = held(2);
        EXPECT_TRUE(keys.keyPressed(c.key)) << c.key.getTextDescription();
        EXPECT_EQ(calls(), c.calls) << c.key.getTextDescription();
        EXPECT_EQ(held(2), heldBefore) << c.key.getTextDescription();
        KeyBindings::instance().resetAll();
    }
    EXPECT_TRUE(chain.settle());
}

TEST_F(EditorKeys, LetterRowsNudgeTheShownControls)
{
    chain.setPlain(slotModuleParamId(2), (float) chain.indexOf("builtin.delay"));
    chain.p.selectedSlot = 2;
    target.steps = {{slotKnobParamId(2, 0), 0.04f}, {slotButtonParamId(2, 0), 0.5f}};
    auto* knob = chain.p.apvts.getParameter(slotKnobParamId(2, 0));
    auto* button = chain.p.apvts.getParameter(slotButtonParamId(2, 0));
    knob->setValueNotifyingHost(0.5f);
    button->setValueNotifyingHost(0.0f);

    const struct
    {
        juce::KeyPress key;
        bool used;
        float knob, button;
    } cases[] = {
        {typed('a'), true, 0.54f, 0.0f},  {typed('z'), true, 0.50f, 0.0f},
        {typed('z'), true, 0.46f, 0.0f},  {shifted('A'), true, 0.50f, 0.0f},
        {typed('s'), true, 0.50f, 0.5f},  {typed('s'), true, 0.50f, 1.0f},
        {typed('s'), true, 0.50f, 1.0f},                                   // clamped at the top
        {typed('x'), true, 0.50f, 0.5f},  {typed('d'), true, 0.50f, 0.5f}, // no third control shown
        {typed(','), true, 0.50f, 0.5f},  {key('A', command, 'a'), false, 0.50f, 0.5f},
        {typed('q'), false, 0.50f, 0.5f},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(keys.keyPressed(c.key), c.used) << c.key.getTextDescription();
        EXPECT_NEAR(knob->getValue(), c.knob, 1e-4) << c.key.getTextDescription();
        EXPECT_NEAR(button->getValue(), c.button, 1e-4) << c.key.getTextDescription();
    }

    chain.p.selectedSlot = -1;
    EXPECT_TRUE(keys.keyPressed(typed('a')));
    EXPECT_NEAR(knob->getValue(), 0.5f, 1e-4);
    EXPECT_TRUE(chain.settle());
}

TEST_F(EditorKeys, KeysTypedIntoATextFieldAreLeftToIt)
{
    juce::TextEditor field;
    focused = &field;
    for (const auto& k : {typed('3'), typed('a'), key(juce::KeyPress::returnKey), key('Z', command)})
        EXPECT_FALSE(keys.keyPressed(k)) << k.getTextDescription();
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(chain.p.selectedSlot, -1);

    juce::TextButton button;
    focused = &button;
    EXPECT_TRUE(keys.keyPressed(typed('3')));
    EXPECT_EQ(calls(), "select 2");
}

// The keyboard remembers the gear it last put into a slot, because the processor loads gear in
// the background. Anything else that changes the slot's gear makes that memory wrong: the next
// step must start from what the slot holds now.
TEST_F(EditorKeys, GearStepsStartFromWhatTheSlotHoldsAfterAChangeBehindTheirBack)
{
    const auto delay = juce::String("builtin.delay");
    auto& p = chain.p;
    auto& presets = p.presetManager;
    const auto factorySongs = presets.getSongIds(presets.currentBankId());
    ASSERT_FALSE(factorySongs.isEmpty());

    const struct
    {
        const char* change;
        std::function<void()> apply;
    } changes[] = {
        {"host", [&] { chain.setPlain(slotModuleParamId(0), (float) chain.indexOf(delay)); }},
        {"slot move",
         [&]
         {
             chain.setPlain(slotModuleParamId(1), (float) chain.indexOf(delay));
             halvek::moveSlotParameters(&p.apvts, 1, 0);
         }},
        {"A/B",
         [&]
         {
             // Side B holds what the keyboard chose; side A the delay it had before.
             p.toggleAbCompare();
         }},
        {"preset load",
         [&]
         {
             presets.selectSong(factorySongs[0]);
             ASSERT_TRUE(presets.loadPreset(presets.getPresetIds(presets.currentBankId(), factorySongs[0])[0]));
         }},
    };
    for (const auto& c : changes)
    {
        chain.setPlain(slotModuleParamId(0), (float) chain.indexOf(delay));
        ASSERT_TRUE(chain.settle());
        if (juce::String(c.change) == "A/B")
        {
            p.abSnapshots = {};
            p.abSide = 0;
            p.toggleAbCompare(); // A holds the delay, B starts as a copy
        }

        chain.setPlain(slotModuleParamId(0), (float) chain.indexOf(modulation[0]));
        keys.stepGear(0, 1); // the keyboard steps to the next modulation gear
        ASSERT_EQ(held(0), modulation[1]) << c.change;

        c.apply();
        ASSERT_TRUE(chain.settle());
        const auto now = held(0);
        ASSERT_NE(now, modulation[1]) << c.change;

        // From an empty slot, or one naming gear that is not installed (the factory preset's amp
        // here), a step puts the first gear in.
        keys.stepGear(0, 1);
        EXPECT_EQ(held(0), categoryOf(now) == -1 ? firstGearFrom(0, 1) : nextInCategory(now))
            << c.change << " left slot 0 with " << now;
        ASSERT_TRUE(chain.settle());
    }
}

// A gear whose stable index the slot's Module parameter cannot hold (above 127) is refused by
// name; the parameter never receives another gear's index.
TEST_F(EditorKeys, GearBeyondTheSlotParametersRangeIsRefusedWithANotice)
{
    const auto gear = ModuleRegistry::getInstance().modulesOfType(6);
    const auto folder = sorvane::test::makeScratchFolder("far-gear");
    ModuleIndexRegistry indices(folder.getChildFile("module_registry.json"));
    std::vector<ModuleIndexRegistry::InstalledModule> installed{{gear[0].id, gear[0].name, "modulation"}};
    for (int i = 0; i < 130; ++i)
        installed.push_back({"filler." + juce::String(i), "Filler", "amp"});
    for (const auto& entry : ModuleRegistry::getInstance().getAllModules())
        if (entry.id != gear[0].id)
            installed.push_back({entry.id, entry.name, "amp"});
    indices.sync(installed);
    ASSERT_EQ(indices.indexForId(gear[0].id), 1);
    ASSERT_GT(indices.indexForId(gear[1].id), 127);

    EditorKeyHandler farKeys{chain.p, target, indices};
    chain.p.selectedSlot = 0;
    chain.setPlain(slotModuleParamId(0), 1.0f); // gear[0] in this store

    const struct
    {
        const char* step;
        std::function<void()> press;
        juce::String refused;
    } cases[] = {
        {"down", [&] { farKeys.keyPressed(key(juce::KeyPress::downKey)); }, gear[1].name},
        {"up", [&] { farKeys.keyPressed(key(juce::KeyPress::upKey)); }, gear.back().name},
        {"next category", [&] { farKeys.keyPressed(typed(']')); }, {}},
    };
    for (const auto& c : cases)
    {
        target.cards.clear();
        c.press();
        EXPECT_EQ(chain.raw(slotModuleParamId(0)), 1.0f) << c.step;
        ASSERT_EQ(target.cards.size(), 1u) << c.step;
        EXPECT_EQ(target.cards[0].title, "Gear cannot be chosen");
        if (c.refused.isNotEmpty())
            EXPECT_TRUE(target.cards[0].message.contains("\"" + c.refused + "\"")) << target.cards[0].message;
    }
    EXPECT_TRUE(chain.settle());
}
