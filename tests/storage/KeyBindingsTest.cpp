/*
 * Checks how key presses turn into action ids by way of text kept in the settings. setBinding
 * stores a key's text description, getBinding reads it back or falls back to the built-in key, and
 * actionFor compares a press with the bindings. The bindings work on the same store the tests
 * hold, so some tests write odd text straight into it to reach the fallback. A second AppSettings
 * on the same folder shows what has reached the disk.
 */
#include "storage/AppSettings.h"
#include "storage/KeyBindings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
class KeyBindingsTest : public ::testing::Test
{
protected:
    // Declaration order matters: the store opens this folder and the bindings refer to the store,
    // so each member must be built before the next and destroyed after it.
    juce::File folder = sorvane::test::makeScratchFolder("keys");
    AppSettings store { folder };
    KeyBindings keys { store };
};

const juce::ModifierKeys shift(juce::ModifierKeys::shiftModifier);
} // namespace

TEST_F(KeyBindingsTest, TableHasSevenActionsInIdOrder)
{
    const auto& table = KeyBindings::actions();
    ASSERT_EQ(table.size(), 7u);
    const char* keysInOrder[] = { "kb.bypass",   "kb.prevCategory", "kb.nextCategory", "kb.insertSlot",
                                  "kb.removeSlot", "kb.toggleTuner", "kb.cycleView" };
    // An id is also its row's index, so a reordered table fails here even when no row is missing.
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(table[(size_t) i].id, i);
        EXPECT_EQ(table[(size_t) i].key, keysInOrder[i]);
        EXPECT_EQ(KeyBindings::settingsKeyFor(i), keysInOrder[i]);
    }
    EXPECT_EQ(table[0].label, "Bypass slot");
    EXPECT_EQ(table[6].label, "Cycle view (Flow/Rack/Live)");
    // The ids just past both ends of the table must give an empty answer, not a read outside it.
    EXPECT_EQ(KeyBindings::settingsKeyFor(7), "");
    EXPECT_FALSE(KeyBindings::defaultKeyFor(7).isValid());
    EXPECT_FALSE(KeyBindings::defaultKeyFor(-1).isValid());
}

TEST_F(KeyBindingsTest, BuiltInKeysMatchTheirActions)
{
    struct Case { juce::KeyPress key; int action; };
    const Case cases[] = {
        { juce::KeyPress(juce::KeyPress::spaceKey), KeyBindings::Bypass },
        { juce::KeyPress('['), KeyBindings::PrevCategory },
        { juce::KeyPress(']'), KeyBindings::NextCategory },
        { juce::KeyPress('i'), KeyBindings::InsertSlot },
        { juce::KeyPress(juce::KeyPress::backspaceKey), KeyBindings::RemoveSlot },
        { juce::KeyPress('t'), KeyBindings::ToggleTuner },
        { juce::KeyPress(165), KeyBindings::CycleView },
        { juce::KeyPress('x'), KeyBindings::None },
        { juce::KeyPress('[', shift, 0), KeyBindings::None }, // modifiers must match
    };
    for (const auto& c : cases)
        EXPECT_EQ(keys.actionFor(c.key), c.action) << c.key.getTextDescription();
}

TEST_F(KeyBindingsTest, RebindingStoresTheDescriptionAndMovesTheAction)
{
    const juce::KeyPress shiftB('B', shift, 0);
    keys.setBinding(KeyBindings::Bypass, shiftB);
    // Reading through a fresh AppSettings proves that the text is on disk by the time setBinding
    // returns.
    EXPECT_EQ(AppSettings(folder).getUserSettings()->getValue("kb.bypass"), shiftB.getTextDescription());

    // JUCE treats 'b' and 'B' as the same key, so shift is what keeps the plain press from
    // matching.
    EXPECT_EQ(keys.actionFor(juce::KeyPress('b')), KeyBindings::None);
    EXPECT_EQ(keys.actionFor(shiftB), KeyBindings::Bypass);
    // A stored key replaces the built-in one; space no longer reaches Bypass.
    EXPECT_EQ(keys.actionFor(juce::KeyPress(juce::KeyPress::spaceKey)), KeyBindings::None);

    // A key with the command modifier and a key code above 255 survive the text round trip.
    const juce::KeyPress ctrlYen(165, juce::ModifierKeys(juce::ModifierKeys::commandModifier), 0);
    keys.setBinding(KeyBindings::CycleView, ctrlYen);
    EXPECT_EQ(keys.getBinding(KeyBindings::CycleView), ctrlYen);
    EXPECT_EQ(keys.actionFor(ctrlYen), KeyBindings::CycleView);
}

TEST_F(KeyBindingsTest, SharedKeyGoesToTheLowerId)
{
    // Bypass still has space as its built-in key, so two actions now claim it. kb.bypass has id 0
    // and kb.toggleTuner id 5, so the lookup answers with Bypass, while 't' is left without an
    // action.
    keys.setBinding(KeyBindings::ToggleTuner, juce::KeyPress(juce::KeyPress::spaceKey));
    EXPECT_EQ(keys.actionFor(juce::KeyPress(juce::KeyPress::spaceKey)), KeyBindings::Bypass);
    EXPECT_EQ(keys.actionFor(juce::KeyPress('t')), KeyBindings::None);
}

TEST_F(KeyBindingsTest, EmptyStoredTextMeansTheBuiltInKey)
{
    // Written past setBinding. Empty text counts as nothing stored, so it cannot be used to leave
    // an action without a key.
    store.modify([](juce::PropertiesFile& p) { p.setValue("kb.insertSlot", ""); });
    EXPECT_EQ(keys.getBinding(KeyBindings::InsertSlot), juce::KeyPress('i'));
    EXPECT_EQ(keys.actionFor(juce::KeyPress('i')), KeyBindings::InsertSlot);
}

TEST_F(KeyBindingsTest, StoredTextThatIsNotUtf8MeansTheBuiltInKey)
{
    // JUCE's XML parser copies attribute bytes as they stand: a lead byte with too few bytes after
    // it once reached the key description reader, which stepped past the end of the text.
    for (const auto* raw : { "ctrl + \xf0" "ab", "\xc3", "shift + \xed\xa0\x80" })
    {
        // The bytes are copied unchanged, which keeps the malformed sequences intact: a four-byte
        // lead followed by plain letters, a two-byte lead at the very end, and an encoded
        // surrogate. The first literal is split so that "ab" is not read as part of the hex
        // escape.
        juce::String text;
        text.appendCharPointer(juce::CharPointer_UTF8(raw), juce::CharPointer_UTF8(raw + std::strlen(raw)));
        store.getUserSettings()->setValue("kb.insertSlot", text);
        EXPECT_EQ(keys.getBinding(KeyBindings::InsertSlot), juce::KeyPress('i'));
    }
}

TEST_F(KeyBindingsTest, ResetAllRemovesEveryKbKey)
{
    keys.setBinding(KeyBindings::Bypass, juce::KeyPress('q'));
    keys.setBinding(KeyBindings::CycleView, juce::KeyPress('v'));
    store.setUiZoom(1.5);
    keys.resetAll();

    // Opened after the reset, so it shows the file's state; the loop checks that the live store
    // agrees with it.
    AppSettings reread(folder);
    for (const auto& row : KeyBindings::actions())
    {
        EXPECT_FALSE(store.getUserSettings()->containsKey(row.key)) << row.key;
        EXPECT_FALSE(reread.getUserSettings()->containsKey(row.key)) << row.key;
    }
    // The zoom lives in the same settings and must survive: the reset covers the binding keys
    // alone.
    EXPECT_DOUBLE_EQ(reread.getUiZoom(), 1.5);
    EXPECT_EQ(keys.actionFor(juce::KeyPress(juce::KeyPress::spaceKey)), KeyBindings::Bypass);
}

TEST_F(KeyBindingsTest, CapturedKeysTriggerTheirActionAsTheyArePressed)
{
    // Keys as the keyboard delivers them, text character included; on many layouts "/" is a
    // shifted key (Shift+7 on a German keyboard).
    const juce::ModifierKeys alt(juce::ModifierKeys::altModifier);
    const juce::KeyPress captured[] = {
        juce::KeyPress('/', shift, '/'),
        juce::KeyPress('7', shift, '/'),
        juce::KeyPress('/', alt, '/'),
        juce::KeyPress('/', {}, '/'),
        juce::KeyPress('b', shift, 'B'),
        juce::KeyPress(0xe9, {}, 0xe9),
        juce::KeyPress(juce::KeyPress::numberPadDivide, {}, '/'),
        juce::KeyPress(juce::KeyPress::F5Key),
    };
    for (const auto& key : captured)
    {
        // The same action is bound again on each pass, which overwrites the previous key, so a
        // match has to come from the text just stored.
        ASSERT_TRUE(keys.setBinding(KeyBindings::ToggleTuner, key));
        EXPECT_EQ(keys.actionFor(key), KeyBindings::ToggleTuner) << key.getTextDescription();
        EXPECT_TRUE(keys.getBinding(KeyBindings::ToggleTuner) == key) << key.getTextDescription();
    }

    // The plain key is not the one chosen with a modifier.
    ASSERT_TRUE(keys.setBinding(KeyBindings::ToggleTuner, juce::KeyPress('/', alt, '/')));
    EXPECT_EQ(keys.actionFor(juce::KeyPress('/', {}, '/')), KeyBindings::None);
}
