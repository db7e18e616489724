/*
 * Checks how a flat set of eq_ parameters is moved into per-slot slotN_eq_ parameters. The tests
 * build a small state tree with param and stateOf and pass it to migrateLegacyEqParams along with
 * lookup, which turns a slot's stored index into a gear id. The migration edits the tree in place,
 * so the results are read back from the same tree. The number it returns is checked as the count
 * of slots that received copies.
 */
#include "core/LegacyEqMigration.h"

#include <gtest/gtest.h>

namespace
{
juce::ValueTree param(const juce::String& id, const juce::var& value)
{
    juce::ValueTree p("PARAM");
    p.setProperty("id", id, nullptr);
    p.setProperty("value", value, nullptr);
    return p;
}

juce::ValueTree stateOf(std::initializer_list<juce::ValueTree> children)
{
    juce::ValueTree s("Parameters");
    for (const auto& c : children)
        s.appendChild(c, nullptr);
    return s;
}

// Index 5 is the EQ, 6 something else.
juce::String lookup(int index)
{
    return index == 5 ? "builtin.eq" : index == 6 ? "builtin.delay" : "";
}

juce::var valueOf(const juce::ValueTree& s, const juce::String& id)
{
    return s.getChildWithProperty("id", id).getProperty("value");
}

bool anyLegacy(const juce::ValueTree& s)
{
    for (const auto& c : s)
        if (c.getProperty("id").toString().startsWith("eq_"))
            return true;
    return false;
}
} // namespace

TEST(LegacyEqMigration, CopiesIntoEveryEqSlotAndDropsTheLegacyEntries)
{
    // Slot 2 already has a b0 gain entry, which must be overwritten, while slot 4 has none and
    // needs a new one. Slot 1 holds index 6, not the EQ, and must gain nothing.
    auto s = stateOf({param("slot2Module", 5.0), param("slot2_eq_b0_gain", 0.0), param("eq_b0_gain", 6.0),
                      param("slot4Module", 4.6), param("eq_output", -3.0), param("slot1Module", 6.0)});
    EXPECT_EQ(halvek::migrateLegacyEqParams(s, lookup), 2);
    EXPECT_EQ((double) valueOf(s, "slot2_eq_b0_gain"), 6.0);
    EXPECT_EQ((double) valueOf(s, "slot4_eq_b0_gain"), 6.0) << "4.6 rounds to the EQ's index 5";
    EXPECT_EQ((double) valueOf(s, "slot2_eq_output"), -3.0);
    EXPECT_FALSE(s.getChildWithProperty("id", "slot1_eq_b0_gain").isValid());
    EXPECT_FALSE(anyLegacy(s));
    EXPECT_EQ(s.getChildWithProperty("id", "slot2_eq_b0_gain"), s.getChild(1))
        << "existing entries are updated in place";
}

TEST(LegacyEqMigration, WithoutAnEqSlotTheLegacyValuesAreDropped)
{
    auto s = stateOf({param("slot0Module", 6.0), param("eq_b1_q", 2.0), param("slot0_k0", 0.5)});
    EXPECT_EQ(halvek::migrateLegacyEqParams(s, lookup), 0);
    EXPECT_FALSE(anyLegacy(s));
    EXPECT_EQ(s.getNumChildren(), 2);
}

TEST(LegacyEqMigration, StatesWithoutLegacyEntriesAreUntouched)
{
    auto s = stateOf({param("slot0Module", 5.0), param("slot0_eq_b0_gain", 1.0)});
    // A deep copy is needed here: a plain ValueTree copy shares its node with s and would change
    // along with it, so the comparison could not fail.
    const auto before = s.createCopy();
    EXPECT_EQ(halvek::migrateLegacyEqParams(s, lookup), 0);
    EXPECT_TRUE(s.isEquivalentTo(before));
    juce::ValueTree invalid;
    EXPECT_EQ(halvek::migrateLegacyEqParams(invalid, lookup), 0);
    EXPECT_EQ(halvek::migrateLegacyEqState(invalid), 0);
}
