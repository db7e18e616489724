/*
 * Checks how a choice from the gear list becomes a slot's Module parameter value. The first test
 * compares the built list with the module registry, category by category. The second sends list
 * positions through writeGearChoice, which looks up each entry's stable index and either writes it
 * or returns an outcome saying why not. The third hands such outcomes to showGearChoiceNotice and
 * looks for a modal card on the window.
 */
#include "ui/chain/GearChoice.h"

#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"
#include "support/EditorStandIn.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using halvek::GearChoice;

namespace
{
// Reads the plain parameter value, not the normalised one, so it compares directly with a stable
// index. The slot must have a Module parameter, because the pointer is dereferenced at once.
float moduleParameter(SorvaneAudioProcessor& p, int slot)
{
    return p.apvts.getRawParameterValue(slotModuleParamId(slot))->load();
}
} // namespace

TEST(GearChoice, OrderedListRunsThroughTheCategoriesInTheEditorsOrder)
{
    const auto list = halvek::buildOrderedGearList();
    auto& catalogue = ModuleRegistry::getInstance();
    ASSERT_EQ(list.size(), catalogue.getAllModules().size());

    size_t at = 0;
    // The order is not numeric: 6 comes before 5 and 4. The position runs on across categories, so
    // an entry out of place shifts the comparisons that follow it.
    for (const int category : {0, 1, 2, 3, 6, 5, 4, 7, 8, 9, 10})
        for (const auto& entry : catalogue.modulesOfType(category))
        {
            ASSERT_LT(at, list.size());
            EXPECT_EQ(list[at].id, entry.id) << at;
            EXPECT_EQ(list[at].type, category) << at;
            ++at;
        }

    const auto delay = halvek::gearListIndexOf(list, "builtin.delay");
    ASSERT_GE(delay, 0);
    EXPECT_EQ(list[(size_t) delay].id, "builtin.delay");
    EXPECT_EQ(halvek::gearListIndexOf(list, "no.such.gear"), -1);
    EXPECT_EQ(halvek::gearListIndexOf(list, {}), -1);
}

// The slot's Module parameter holds 0..127. A gear whose stable index lies above that must be
// refused by name, not clamped into the index of whatever gear sits at 127.
TEST(GearChoice, WritesTheStableIndexOrRefusesWithAReason)
{
    auto folder = sorvane::test::makeScratchFolder("gear-choice");
    ModuleIndexRegistry indices(folder.getChildFile("module_registry.json"));
    std::vector<ModuleIndexRegistry::InstalledModule> installed;
    // Ids count from 1 so that, in a new registry, gear.N should get index N; the last one, 130,
    // lies above 127.
    for (int i = 1; i <= 130; ++i)
        installed.push_back({"gear." + juce::String(i), "Gear " + juce::String(i), "amp"});
    indices.sync(installed);
    ASSERT_EQ(indices.indexForId("gear.130"), 130);

    // List positions differ from stable indices: position 0 holds index 3, and position 3 holds
    // 127, the highest that fits. Position 2 was never synced, so it has no index.
    const std::vector<ModuleInfo> list{{"gear.3", "Gear 3", 1, {}},
                                       {"gear.130", "Far Gear", 1, {}},
                                       {"gear.unknown", "Nowhere", 1, {}},
                                       {"gear.127", "Gear 127", 1, {}}};

    SorvaneAudioProcessor processor;
    struct Case
    {
        int slot, listIndex;
        GearChoice::Outcome outcome;
        float parameterAfter; // the slot's Module parameter afterwards
    };
    using O = GearChoice::Outcome;
    // The cases share one processor and depend on their order: slot 2 keeps 3 through the refusals
    // until 127 is written. A parameterAfter of -1 skips the read.
    const Case cases[] = {
        {2, 0, O::Written, 3.0f},        {2, 1, O::IndexTooHigh, 3.0f}, {2, 2, O::NoStableIndex, 3.0f},
        {2, -1, O::NotInList, 3.0f},     {2, 4, O::NotInList, 3.0f},    {2, 3, O::Written, 127.0f},
        {2, 1, O::IndexTooHigh, 127.0f}, {9, 0, O::NotWritten, -1.0f},
    };
    for (const auto& c : cases)
    {
        const auto choice = halvek::writeGearChoice(processor, c.slot, list, c.listIndex, indices);
        EXPECT_EQ(choice.outcome, c.outcome) << c.listIndex;
        EXPECT_EQ(choice.written(), c.outcome == O::Written);
        if (c.parameterAfter >= 0.0f)
            EXPECT_FLOAT_EQ(moduleParameter(processor, c.slot), c.parameterAfter) << c.listIndex;
    }
    // Lets loading set off by the writes finish while the processor still exists.
    sorvane::test::pumpUntil([&] { return processor.loader.isIdle(); }, 10000);
}

TEST(GearChoice, OnlyARefusedIndexShowsAWarningNamingTheGear)
{
    GearChoice tooHigh;
    tooHigh.outcome = GearChoice::Outcome::IndexTooHigh;
    tooHigh.gearId = "0123456789abcdef";
    tooHigh.gearName = "Far Gear";
    tooHigh.stableIndex = 130;

    sorvane::test::EditorStandIn window;
    ASSERT_TRUE(halvek::showGearChoiceNotice(&window.panel, tooHigh));
    auto* card = halvek::SorvaneModal::openCardIn(&window);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->getKind(), halvek::SorvaneModal::Warning);
    EXPECT_TRUE(card->getMessage().contains("\"Far Gear\"")) << card->getMessage();
    EXPECT_TRUE(card->getMessage().contains("130"));
    EXPECT_TRUE(sorvane::test::missingGlyphs(card->getTitle() + card->getMessage()).isEmpty());
    sorvane::test::pressKey(*card, sorvane::test::key(juce::KeyPress::escapeKey));
    sorvane::test::runPostedMessages();
    ASSERT_EQ(halvek::SorvaneModal::openCardIn(&window), nullptr);

    for (const auto outcome : {GearChoice::Outcome::Written, GearChoice::Outcome::NotInList,
                               GearChoice::Outcome::NoStableIndex, GearChoice::Outcome::NotWritten})
    {
        // Only the outcome changes; name and index stay filled in, so the outcome alone must hold
        // the card back.
        auto other = tooHigh;
        other.outcome = outcome;
        EXPECT_FALSE(halvek::showGearChoiceNotice(&window.panel, other));
        EXPECT_EQ(halvek::SorvaneModal::openCardIn(&window), nullptr);
    }
}
