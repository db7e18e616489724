/*
 * Checks how the module catalogue is put together and how ids lead to modules and manifests. Two
 * tests hand packages and user files straight to the static buildCatalogue and compare the
 * resulting order. The third works on the process-wide instance and on real files in the NAM
 * folder, so it compares before with after and deletes what it wrote. The last calls the built-in
 * lookups directly, the manifest one from eight threads at once.
 */
#include "modules/ModuleRegistry.h"

#include "gearpack/ZolxFile.h"
#include "gearpack/ZolxModuleRegistry.h"
#include "modules/BuiltinModuleList.h"
#include "storage/Folders.h"

#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace
{
halvek::ZolxModuleInfo package(const juce::String& id, const juce::String& name, const juce::String& type)
{
    halvek::ZolxModuleInfo info;
    info.id = id;
    info.name = name;
    info.type = type;
    return info;
}

// Keeps the list's order, so comparing the result checks the order as well as the content.
juce::StringArray names(const std::vector<ModuleInfo>& list)
{
    juce::StringArray result;
    for (const auto& m : list)
        result.add(m.name);
    return result;
}
} // namespace

TEST(ModuleCatalogue, BuiltinsAloneComeByTypeInTheirOrder)
{
    const auto catalogue = ModuleRegistry::buildCatalogue({}, {});
    // The comparison is by position, so a built-in that is added, renamed or moved has to be
    // changed here too.
    EXPECT_EQ(names(catalogue), juce::StringArray({"412x212", "Spring Reverb", "Hall Reverb", "Simple Delay",
                                                   "Tape Delay", "Ping-Pong Delay", "Chorus", "Flanger", "Phaser",
                                                   "Tremolo", "Vibe", "Noise Gate", "EQ"}));
    for (const auto& m : catalogue)
    {
        EXPECT_TRUE(isBuiltinModuleId(m.id));
        if (!isCab412Id(m.id)) // the cabinet blend needs its cab packages
        {
            auto module = m.factory();
            ASSERT_NE(module, nullptr) << m.id;
            EXPECT_EQ(module->getModuleId(), m.id);
        }
    }
}

TEST(ModuleCatalogue, MakersGearFirstThenBuildOrderAndUnknownWordsLeftOut)
{
    // The type words are matched exactly: "amp" is taken, while "Amp" (p7) and "phaser" (p6) must
    // not reach the catalogue at all.
    const std::vector<halvek::ZolxModuleInfo> packages{
        package("p1", "Nerrow", "cab"),      package("p2", "Somecab", "cab"), package("p3", "Zed", "amp"),
        package("p4", "Alpha", "amp"),       package("p5", "Gharel", "amp"),  package("p6", "Phasey", "phaser"),
        package("p7", "Capital", "Amp"),     package("p8", "Koskar", "cab"),  package("p9", "Rinsk", "comp"),
        package("p10", "Mod", "modulation"),
    };
    std::vector<UserModuleFile> files{
        {"nam:Lead", "Lead", 9, {}}, {"ir:Room", "Room", 10, {}}, {"nam:Clean", "Clean", 9, {}}};
    const auto catalogue = ModuleRegistry::buildCatalogue(packages, files);

    // Indexed by type number, so eleven places hold types 0 to 10; a type above 10 needs a larger
    // array.
    juce::StringArray ofType[11];
    for (const auto& m : catalogue)
        ofType[m.type].add(m.name);
    // p5 comes last among the amps handed in but is expected first, while p3 and p4 keep their
    // input order instead of being sorted by name.
    EXPECT_EQ(ofType[1], juce::StringArray({"Gharel", "Zed", "Alpha"}));
    EXPECT_EQ(ofType[2], juce::StringArray({"Rinsk"}));
    // The ranking also reaches across the built-in cabinet: p8 and p1 go before it and p2 after
    // it, although p2 was handed in before p8.
    EXPECT_EQ(ofType[3], juce::StringArray({"Koskar", "Nerrow", "412x212", "Somecab"}));
    EXPECT_EQ(ofType[6],
              juce::StringArray({"Mod", "Chorus", "Flanger", "Phaser", "Tremolo", "Vibe"})); // packages first
    EXPECT_EQ(ofType[9], juce::StringArray({"Lead", "Clean"}));
    EXPECT_EQ(ofType[10], juce::StringArray({"Room"}));
    for (const auto& m : catalogue)
        EXPECT_TRUE(m.id != "p6" && m.id != "p7") << m.id;

    // Types ascend through the whole list.
    for (size_t i = 1; i < catalogue.size(); ++i)
        EXPECT_LE(catalogue[i - 1].type, catalogue[i].type);
}

TEST(ModuleCatalogue, TheProcessWideCatalogueAnswersByTypeAndRefreshesUserFiles)
{
    auto& catalogue = ModuleRegistry::getInstance();
    EXPECT_TRUE(catalogue.modulesOfType(-1).empty());
    // A copy, not a reference, so the refresh further down cannot alter what is compared with
    // later.
    const auto before = catalogue.getAllModules();
    EXPECT_EQ(catalogue.namesOfType(4), juce::StringArray({"Spring Reverb", "Hall Reverb"}));
    EXPECT_EQ(catalogue.createModule("builtin.eq")->getModuleId(), "builtin.eq");
    EXPECT_EQ(catalogue.createModule("builtin.nothing"), nullptr);

    const auto nam = halvek::folders::namFolder();
    ASSERT_TRUE(nam.createDirectory());
    // Written in the reverse of path order, so that the order checked below cannot come from the
    // order of creation.
    ASSERT_TRUE(nam.getChildFile("Zlead.nam").replaceWithText("{}"));
    ASSERT_TRUE(nam.getChildFile("Amber.nam").replaceWithText("{}"));
    catalogue.refreshUserModules();

    const auto captures = catalogue.modulesOfType(9);
    // The folder may hold other captures as well, hence at least two and not exactly two.
    ASSERT_GE(captures.size(), 2u);
    EXPECT_EQ(names(captures).indexOf("Amber"), names(captures).indexOf("Zlead") - 1); // file-path order
    for (const auto& m : captures)
        EXPECT_TRUE(m.id.startsWith("nam:"));

    // Everything else keeps its place.
    std::vector<ModuleInfo> others;
    for (const auto& m : catalogue.getAllModules())
        if (!m.id.startsWith("nam:") && !m.id.startsWith("ir:"))
            others.push_back(m);
    std::vector<ModuleInfo> othersBefore;
    for (const auto& m : before)
        if (!m.id.startsWith("nam:") && !m.id.startsWith("ir:"))
            othersBefore.push_back(m);
    EXPECT_EQ(names(others), names(othersBefore));

    // The instance outlives this test, so the files are removed and the catalogue refreshed again;
    // otherwise later tests would find entries without a file.
    nam.getChildFile("Zlead.nam").deleteFile();
    nam.getChildFile("Amber.nam").deleteFile();
    catalogue.refreshUserModules();
}

TEST(BuiltinIds, FactoryAndManifestLookups)
{
    EXPECT_EQ(createBuiltinModule("builtin.delay."), nullptr);
    EXPECT_EQ(createBuiltinModule("Builtin.delay"), nullptr);
    // Only the prefix is judged here, with its case: a true answer does not mean that a module
    // with this id can be created.
    EXPECT_TRUE(isBuiltinModuleId("builtin.anything"));
    EXPECT_FALSE(isBuiltinModuleId("Builtin.delay"));

    EXPECT_EQ(builtinManifestFor("builtin.nothing"), nullptr);

    // The manifest map is filled lazily from several loader threads at once: every thread gets the
    // same, whole record.
    const std::vector<juce::String> ids{"builtin.delay", "builtin.chorus", "builtin.reverb.hall", "builtin.eq"};
    std::vector<std::thread> threads;
    // One list per thread, all made before the threads start, so each thread appends to its own
    // without a lock.
    std::vector<std::vector<const halvek::ZolxFile*>> seen(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [&, t]
            {
                // Each thread collects 50 * 4 = 200 pointers in the order of ids, so entries i, i
                // + 4, i + 8 and so on belong to ids[i]; the check below steps through them that
                // way.
                for (int round = 0; round < 50; ++round)
                    for (const auto& id : ids)
                        seen[(size_t) t].push_back(builtinManifestFor(id));
            });
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < ids.size(); ++i)
    {
        // Pointers are compared, not contents: a record built twice or moved later would show up
        // as a different address.
        const auto* first = builtinManifestFor(ids[i]);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->id, ids[i]);
        for (const auto& list : seen)
            for (size_t k = i; k < list.size(); k += ids.size())
                EXPECT_EQ(list[k], first) << ids[i];
    }
}
