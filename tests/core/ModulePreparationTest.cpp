/*
 * Covers two steps of getting gear ready: working out from preset files how many instances of each
 * module are needed, and preparing a list of modules on several threads. The first test writes
 * presets with writePreset and resolves their slot values through a ModuleIndexRegistry. The
 * others check the thread count as a pure rule, then run prepareModulesParallel on modules that
 * record the thread they were prepared on.
 */
#include "core/ModulePreparation.h"

#include "modules/ModuleIndexRegistry.h"
#include "support/ManifestModule.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

namespace
{
juce::File writePreset(const juce::File& folder, const juce::String& name,
                       const std::vector<std::pair<int, juce::String>>& slotValues)
{
    juce::XmlElement root("Parameters");
    // An entry that names no slot, which the count has to pass over.
    root.createNewChildElement("PARAM")->setAttribute("id", "inputGain");
    for (const auto& [slot, value] : slotValues)
    {
        auto* p = root.createNewChildElement("PARAM");
        p->setAttribute("id", "slot" + juce::String(slot) + "Module");
        p->setAttribute("value", value);
    }
    const auto file = folder.getChildFile(name);
    EXPECT_TRUE(root.writeTo(file));
    return file;
}

// Notes which thread ran prepare. The field has no lock: the test reads it after
// prepareModulesParallel has returned.
class ThreadRecordingModule : public sorvane::test::ManifestModule
{
public:
    ThreadRecordingModule() : ManifestModule(sorvane::test::fakeManifest("t", "T")) {}
    void prepare(int block, double rate) override
    {
        ManifestModule::prepare(block, rate);
        preparedOn = std::this_thread::get_id();
    }
    std::thread::id preparedOn;
};
} // namespace

TEST(ModuleNeedsFromPresets, LargestCountPerPresetOfPresentGear)
{
    const auto folder = sorvane::test::makeScratchFolder("needs");
    ModuleIndexRegistry registry(folder.getChildFile("module_registry.json"));
    // Indices are given from 1 in this order. The second sync leaves c out, yet d keeps index 4,
    // so slot values in older presets still mean the same gear.
    registry.sync({{"a", "A", "amp"}, {"b", "B", "amp"}, {"c", "C", "cab"}, {"d", "D", "cab"}});
    registry.sync({{"a", "A", "amp"}, {"b", "B", "amp"}, {"d", "D", "cab"}}); // c is gone
    ASSERT_EQ(registry.indexForId("d"), 4);

    // Needs are the highest count within one preset, not a sum: a is used twice in the first and
    // once in the second, giving 2 and not 3. The missing file and the one that is not XML add
    // nothing.
    std::vector<juce::File> files;
    files.push_back(writePreset(folder, "1.preset", {{0, "1"}, {1, "1"}, {2, "2"}}));
    files.push_back(writePreset(folder, "2.preset", {{0, "1"}, {2, "2.5"}, {4, "3.5"}, {5, "3"}, {6, "99"}, {7, "0"}}));
    files.push_back(folder.getChildFile("missing.preset"));
    const auto junk = folder.getChildFile("junk.preset");
    ASSERT_TRUE(junk.replaceWithText("not xml at all"));
    files.push_back(junk);

    // 2.5 counts index 2 (b), 3.5 counts index 4 (d); c is not installed, 99 unknown, 0 none.
    const ModuleNeeds expected{{"a", 2}, {"b", 1}, {"d", 1}};
    EXPECT_EQ(collectModuleNeeds(files, registry), expected);
    EXPECT_TRUE(collectModuleNeeds({}, registry).empty());
}

TEST(ModulePreparation, ThreadCountRule)
{
    struct Case
    {
        unsigned hardware;
        int modules;
        int threads;
    };
    // The cases fit half the hardware threads, at most 4 and at most one less than the modules,
    // but never below 1: 6 gives 3, and 16 with 3 modules gives 2.
    const Case cases[] = {
        {2, 10, 1},  {1, 10, 1}, {4, 10, 2}, {6, 10, 3}, {8, 10, 4},
        {16, 10, 4}, {16, 3, 2}, {16, 2, 1}, {16, 1, 1}, {16, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(preparationThreadCount(c.hardware, c.modules), c.threads) << c.hardware << " / " << c.modules;
}

TEST(ModulePreparation, EveryModulePreparedOnceByAtMostTheAllowedThreads)
{
    for (unsigned hardware : {2u, 16u})
    {
        std::vector<std::unique_ptr<ThreadRecordingModule>> owned;
        std::vector<EffectModule*> list;
        for (int i = 0; i < 10; ++i)
        {
            owned.push_back(std::make_unique<ThreadRecordingModule>());
            list.push_back(owned.back().get());
            // A null entry in the middle must be skipped without costing the modules after it
            // their turn.
            if (i == 3)
                list.push_back(nullptr);
        }
        prepareModulesParallel(list, 256, 48000.0, hardware);

        std::set<std::thread::id> threads;
        for (auto& m : owned)
        {
            const auto prepared = m->preparedWith();
            ASSERT_EQ(prepared.size(), 1u);
            EXPECT_EQ(prepared[0], std::make_pair(256, 48000.0));
            threads.insert(m->preparedOn);
        }
        EXPECT_EQ(owned[0]->preparedOn, std::this_thread::get_id()); // the first on the caller
        // With 2 hardware threads the caller does all the work. With 16 just the upper bound is
        // certain, as a quick thread may take several modules before another starts.
        if (hardware == 2)
            EXPECT_EQ(threads.size(), 1u);
        else
            EXPECT_LE(threads.size(), 4u);
    }
}
