#include "core/ModuleSelectParameter.h"
#include "modules/BuiltinModuleList.h"
#include "modules/ModuleIndexRegistry.h"
#include "modules/fx/CabMixModule.h"
#include "storage/AtomicFileWriter.h"
#include "storage/CrossProcessHold.h"
#include "storage/SafeJsonReader.h"
#include "support/OtherProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace
{
using Installed = std::vector<ModuleIndexRegistry::InstalledModule>;

Installed builtins()
{
    Installed list;
    for (const auto& b : builtinModuleList())
        list.push_back({ b.id, b.name, b.category });
    return list;
}

struct Store
{
    explicit Store(const juce::String& hint)
        : folder(sorvane::test::makeScratchFolder(hint)), file(folder.getChildFile("module_registry.json")),
          registry(file)
    {
    }

    juce::var readJson() const { return juce::JSON::parse(file.loadFileAsString()); }
    juce::File getLastGood() const { return registry.getLastGoodCopy(); }

    juce::File folder;
    juce::File file;
    ModuleIndexRegistry registry;
};
} // namespace

TEST(ModuleIndexRegistry, FirstRunIndexesTheBuiltinsFromOneAndWritesOneLine)
{
    Store s("first-run");
    s.registry.sync(builtins());

    const auto text = s.file.loadFileAsString();
    EXPECT_FALSE(text.containsChar('\n'));
    EXPECT_TRUE(text.startsWith("{\"version\": 1, \"nextIndex\": 14, \"modules\": [{\"index\": 1, \"id\": \"builtin.delay\""))
        << text;

    const auto json = s.readJson();
    ASSERT_TRUE(json.isObject());
    const auto* modules = json["modules"].getArray();
    ASSERT_NE(modules, nullptr);
    ASSERT_EQ(modules->size(), 13);
    EXPECT_EQ(modules->getFirst()["id"].toString(), "builtin.delay");
    EXPECT_EQ(modules->getLast()["id"].toString(), "builtin.cab.412x212");
    EXPECT_EQ((int) modules->getLast()["index"], 13);
    EXPECT_EQ(modules->getLast()["type"].toString(), "cab");

    EXPECT_EQ(s.registry.indexedCount(), 13);
    EXPECT_EQ(s.registry.indexForId("builtin.chorus"), 2);
    EXPECT_EQ(s.registry.typeCodeForIndex(2), 6);
    EXPECT_EQ(s.registry.presentModulesOfType(5).size(), 3u);
}

TEST(ModuleIndexRegistry, LookupsForUnknownAndRemovedModules)
{
    Store s("lookups");
    auto list = builtins();
    list.push_back({ "nam:Plexi", "Plexi", "nam" });
    s.registry.sync(list);
    ASSERT_EQ(s.registry.indexForId("nam:Plexi"), 14);

    list.pop_back();
    s.registry.sync(list);
    EXPECT_EQ(s.registry.indexForId("nam:Plexi"), 14);
    EXPECT_EQ(s.registry.displayNameForIndex(14), "Plexi (missing)");
    EXPECT_FALSE(s.registry.isPresent(14));
    EXPECT_EQ(s.registry.idForIndex(14), "nam:Plexi");

    EXPECT_EQ(s.registry.indexForId("never.seen"), -1);
    EXPECT_EQ(s.registry.idForIndex(0), "");
    EXPECT_EQ(s.registry.displayNameForIndex(0), "None");
    EXPECT_EQ(s.registry.displayNameForIndex(999), "---");
    EXPECT_EQ(s.registry.typeCodeForIndex(999), -1);

    // It comes back with its old index; a newcomer gets a new one, never 14 again.
    list.push_back({ "ir:Room", "Room", "ir" });
    list.push_back({ "nam:Plexi", "Plexi v2", "nam" });
    s.registry.sync(list);
    EXPECT_EQ(s.registry.indexForId("ir:Room"), 15);
    EXPECT_EQ(s.registry.displayNameForIndex(14), "Plexi v2");
    EXPECT_TRUE(s.registry.isPresent(14));
}

TEST(ModuleIndexRegistry, DuplicateIdsInOneSyncGetOneEntry)
{
    Store s("dupes");
    s.registry.sync({ { "a", "A", "amp" }, { "a", "A again", "amp" }, { "b", "B", "cab" } });
    EXPECT_EQ(s.registry.indexedCount(), 2);
    EXPECT_EQ(s.registry.indexForId("b"), 2);
    EXPECT_EQ(s.registry.displayNameForIndex(1), "A again");
}

// Gear never seen installed here is stored under its id, yet the host lists it by the name the
// program knows: the built-in blend's cabinet packages and a user file's base name. Also so in a
// store an earlier version wrote, and until the gear is installed and names itself.
TEST(ModuleIndexRegistry, GearNeverInstalledIsListedByTheNameTheProgramKnows)
{
    const juce::String koskar = halvek::CabMixModule::koskarId, nerrow = halvek::CabMixModule::nerrowId;
    Store s("known-names");
    ASSERT_TRUE(s.file.replaceWithText("{\"version\": 1, \"nextIndex\": 4, \"modules\": ["
                                       "{\"index\": 1, \"id\": \"" + koskar + "\", \"name\": \"" + koskar +
                                       "\", \"type\": \"\"}, "
                                       "{\"index\": 2, \"id\": \"nam:Old Lead\", \"name\": \"nam:Old Lead\"}, "
                                       "{\"index\": 3, \"id\": \"ir:Kept\", \"name\": \"Kept v2\", \"type\": \"ir\"}]}"));
    s.registry.sync({});

    struct Case
    {
        juce::String id;
        const char* listed;
        int category;
    };
    const Case cases[] = {
        { koskar, "Koskar (missing)", 3 },
        { nerrow, "Nerrow (missing)", 3 },
        { "nam:Old Lead", "Old Lead (missing)", 9 },
        { "nam:Plexi", "Plexi (missing)", 9 },
        { "ir:Greenback 4x12", "Greenback 4x12 (missing)", 10 },
        { "ir:Kept", "Kept v2 (missing)", 10 },
        { "318b613417fdccc7", "318b613417fdccc7 (missing)", -1 },
        { "nam:", "nam: (missing)", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        const int index = s.registry.reserveIndex(c.id);
        ASSERT_GT(index, 0);
        EXPECT_EQ(s.registry.displayNameForIndex(index), c.listed);
        EXPECT_EQ(s.registry.typeCodeForIndex(index), c.category);
        EXPECT_EQ(s.registry.indexForDisplayName(c.listed), index);
    }

    s.registry.sync({ { koskar, "Koskar 412 V30", "cab" } });
    EXPECT_EQ(s.registry.displayNameForIndex(1), "Koskar 412 V30");
    ModuleIndexRegistry nextStart(s.file);
    nextStart.sync({});
    EXPECT_EQ(nextStart.displayNameForIndex(1), "Koskar 412 V30 (missing)");
    EXPECT_EQ(nextStart.displayNameForIndex(s.registry.indexForId(nerrow)), "Nerrow (missing)");
}

TEST(ModuleIndexRegistry, ReadsOtherProcessesAssignmentsAndDropsMalformedElements)
{
    Store s("malformed");
    s.file.replaceWithText(R"({"version":1,"nextIndex":9,"modules":[)"
                           R"({"index":4,"id":"x.amp","name":"X","type":"amp"},)"
                           R"({"index":0,"id":"zero","name":"Z","type":"amp"},)"
                           R"({"index":-3,"id":"neg","name":"N","type":"amp"},)"
                           R"({"index":5,"id":"","name":"E","type":"amp"},)"
                           R"(17, "text",)"
                           R"({"index":7,"id":"y.cab","name":"Y","type":"cab"}]})");
    s.registry.sync({ { "x.amp", "X", "amp" }, { "new.one", "New", "booster" } });

    EXPECT_EQ(s.registry.indexForId("x.amp"), 4);
    EXPECT_EQ(s.registry.indexForId("y.cab"), 7);
    EXPECT_EQ(s.registry.indexForId("new.one"), 9);
    EXPECT_FALSE(s.registry.isPresent(7));
    EXPECT_EQ(s.registry.indexForId("zero"), -1);
    EXPECT_EQ(s.registry.indexForId("neg"), -1);

    const auto json = s.readJson();
    const auto* modules = json["modules"].getArray();
    ASSERT_NE(modules, nullptr);
    EXPECT_EQ(modules->size(), 3);
    EXPECT_EQ((int) json["nextIndex"], 10);
}

TEST(ModuleIndexRegistry, NextIndexIsNeverAtOrBelowAStoredIndex)
{
    struct Case
    {
        const char* nextIndex;
        int expectedNew;
    };
    const Case cases[] = {
        {"-5", 8},      // reads as 1, then lifted above the highest index
        {"3", 8},       // stale counter from a damaged write
        {"7", 8},       // equal to the highest
        {"20", 20},     // a counter above the highest is kept
        {"6e30", 8},    // beyond any int: reads as 1
        {"\"12\"", 12}, // text holding a number counts as that number
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nextIndex);
        Store s("next-index");
        s.file.replaceWithText(juce::String(R"({"version":1,"nextIndex":)") + c.nextIndex
                               + R"(,"modules":[{"index":2,"id":"a","name":"A","type":"amp"},)"
                                 R"({"index":7,"id":"b","name":"B","type":"cab"}]})");
        s.registry.sync({ { "fresh", "Fresh", "amp" } });
        EXPECT_EQ(s.registry.indexForId("fresh"), c.expectedNew);
        EXPECT_EQ(s.registry.idForIndex(7), "b");
    }

    Store empty("next-index-empty");
    empty.file.replaceWithText(R"({"version":1,"nextIndex":-5,"modules":[]})");
    empty.registry.sync({ { "fresh", "Fresh", "amp" } });
    EXPECT_EQ(empty.registry.indexForId("fresh"), 1);
}

TEST(ModuleIndexRegistry, DamagedFilesAreKeptAsideBeforeTheRewrite)
{
    // Where the counter still reads, the indices below it may have been handed out: new gear starts
    // above it.
    struct Case
    {
        const char* text;
        int firstIndex;
    } damaged[] = { { "{\"version\":1,\"nextIndex\":4,\"modules\":[{\"index\":3", 4 },
                    { "[1,2,3]", 1 },
                    { "", 1 },
                    { "{\"nextIndex\":4,\"modules\":{\"index\":3}}", 4 } };
    for (const auto& [text, firstIndex] : damaged)
    {
        SCOPED_TRACE(text);
        Store s("damaged");
        s.file.replaceWithText(text);
        s.registry.sync(builtins());

        const auto asides = s.folder.findChildFiles(juce::File::findFiles, false, "module_registry.json.bad-*");
        ASSERT_EQ(asides.size(), 1);
        EXPECT_EQ(asides[0].loadFileAsString(), juce::String(text));
        EXPECT_EQ(s.registry.indexForId("builtin.delay"), firstIndex);
        EXPECT_TRUE(s.readJson().isObject());
    }

    // A healthy file is never copied aside.
    Store healthy("healthy");
    healthy.registry.sync(builtins());
    healthy.registry.sync(builtins());
    EXPECT_TRUE(healthy.folder.findChildFiles(juce::File::findFiles, false, "*.bad-*").isEmpty());
}

TEST(ModuleIndexRegistry, AFailedWriteKeepsTheMemoryState)
{
    Store s("write-fail");
    // A file where the folder must go makes the write fail without permission tricks.
    const auto blocker = s.folder.getChildFile("blocked");
    blocker.replaceWithText("not a folder");
    ModuleIndexRegistry registry(blocker.getChildFile("module_registry.json"));
    registry.sync(builtins());
    EXPECT_EQ(registry.indexForId("builtin.eq"), 12);
    EXPECT_TRUE(blocker.existsAsFile());
}

// An index reserved for gear that is not installed: the file is read again first, so what another
// process indexed meanwhile keeps its index, and what this process found installed stays present.
TEST(ModuleIndexRegistry, ReservedIndicesKeepOtherProcessesIndicesAndAreNeverGivenTwice)
{
    Store s("reserve");
    s.registry.sync(builtins());
    ModuleIndexRegistry other(s.file);
    auto withPackage = builtins();
    withPackage.push_back({ "pkg.a", "A", "amp" });
    other.sync(withPackage);
    ASSERT_EQ(other.indexForId("pkg.a"), 14);

    EXPECT_EQ(s.registry.reserveIndex("pkg.b"), 15);
    EXPECT_EQ(s.registry.reserveIndex("pkg.b"), 15);
    EXPECT_EQ(s.registry.reserveIndex("builtin.delay"), 1);
    EXPECT_EQ(s.registry.reserveIndex(""), -1);
    EXPECT_EQ(s.registry.idForIndex(14), "pkg.a");
    EXPECT_TRUE(s.registry.isPresent(1));
    EXPECT_FALSE(s.registry.isPresent(15));
    EXPECT_EQ(s.registry.displayNameForIndex(15), "pkg.b (missing)");

    withPackage.push_back({ "pkg.b", "B", "amp" });
    other.sync(withPackage);
    EXPECT_EQ(other.indexForId("pkg.b"), 15);
    EXPECT_EQ(other.displayNameForIndex(15), "B");
    EXPECT_EQ((int) s.readJson()["nextIndex"], 16);

    // Unwritable: no index is handed out that another process could give again.
    const auto blocker = s.folder.getChildFile("blocked");
    blocker.replaceWithText("not a folder");
    ModuleIndexRegistry unwritable(blocker.getChildFile("module_registry.json"));
    unwritable.sync(builtins());
    EXPECT_EQ(unwritable.reserveIndex("pkg.c"), -1);
    EXPECT_EQ(unwritable.indexForId("pkg.c"), -1);
    EXPECT_EQ(unwritable.indexForId("builtin.eq"), 12);
    EXPECT_TRUE(unwritable.isPresent(12));
}

// Another process in the middle of indexing the same file (it read the file, holds the lock and has
// not written yet): this process waits for its write instead of giving the same index to other gear.
TEST(ModuleIndexRegistry, AnotherProcessIndexingTheFileIsWaitedFor)
{
    Store s("cross-process");
    sorvane::test::OtherProcessWrite other(
        halvek::lockNameBeside(s.file).toStdString(),
        s.file.getFullPathName().toStdString(),
        "{\"version\": 1, \"nextIndex\": 2, \"modules\": "
        "[{\"index\": 1, \"id\": \"pkg.two\", \"name\": \"Two\", \"type\": \"amp\"}]}",
        300);
    ASSERT_TRUE(other.started());

    s.registry.sync({ { "pkg.one", "One", "amp" } });
    ASSERT_TRUE(other.finish());

    EXPECT_EQ(s.registry.indexForId("pkg.one"), 2);
    ModuleIndexRegistry later(s.file);
    later.sync({});
    EXPECT_EQ(later.idForIndex(1), "pkg.two");
    EXPECT_EQ(later.idForIndex(2), "pkg.one");
}

TEST(ModuleIndexRegistry, ReadersStaySafeWhileSyncRebuilds)
{
    Store s("concurrent");
    s.registry.sync(builtins());
    std::atomic<bool> stop { false };
    std::thread reader([&]
    {
        while (!stop)
        {
            const auto name = s.registry.displayNameForIndex(6);
            ASSERT_TRUE(name == "Hall Reverb") << name;
            ASSERT_EQ(s.registry.indexForId("builtin.vibe"), 11);
        }
    });
    for (int i = 0; i < 50; ++i)
        s.registry.sync(builtins());
    stop = true;
    reader.join();
}

TEST(ModuleIndexRegistry, ModuleParameterTextSearchesTheProcessWideStore)
{
    auto list = builtins();
    list.push_back({ "pkg.twelve", "12", "amp" });
    list.push_back({ "pkg.other-chorus", "Chorus", "chorus" });
    ModuleIndexRegistry::getInstance().sync(list);
    const int twelve = ModuleIndexRegistry::getInstance().indexForId("pkg.twelve");
    ASSERT_GT(twelve, 13);

    ModuleSelectParameter p(juce::ParameterID { "slotXModule", 2 }, "SX: Module");
    const auto index = [&](const char* text)
    { return juce::roundToInt(p.getNormalisableRange().convertFrom0to1(p.getValueForText(text))); };

    EXPECT_EQ(index("12"), twelve);        // a module named "12" wins over the number
    EXPECT_EQ(index("chorus"), 2);         // the first stored entry of two with the same name
    EXPECT_EQ(p.getText(p.getNormalisableRange().convertTo0to1((float) twelve), 100), "12");

    ModuleIndexRegistry::getInstance().sync(builtins());
    EXPECT_EQ(p.getText(p.getNormalisableRange().convertTo0to1((float) twelve), 100), "12 (missing)");
    EXPECT_EQ(index("12 (missing)"), twelve);
}

TEST(ModuleIndexRegistry, IndicesBeyondTheLimitAreSkippedAndNothingOverflows)
{
    Store s("index-limit");
    s.file.replaceWithText(R"({"version":1,"nextIndex":2147483647,"modules":[)"
                           R"({"index":2147483647,"id":"max","name":"Max","type":"amp"},)"
                           R"({"index":6e30,"id":"huge","name":"Huge","type":"amp"},)"
                           R"({"index":3,"id":"kept","name":"Kept","type":"amp"}]})");
    s.registry.sync({{"fresh", "Fresh", "amp"}});
    EXPECT_EQ(s.registry.indexForId("max"), -1);
    EXPECT_EQ(s.registry.indexForId("huge"), -1);
    EXPECT_EQ(s.registry.indexForId("kept"), 3);
    EXPECT_EQ(s.registry.indexForId("fresh"), 4);
    EXPECT_EQ((int) s.readJson()["nextIndex"], 5);
}

namespace
{
// The machine of the issue: the built-ins, then a user's capture and IR and two packages.
Installed usersGear()
{
    auto list = builtins();
    list.push_back({ "pkg.zeta", "Zeta", "amp" });
    list.push_back({ "nam:alpha", "alpha", "nam" });
    list.push_back({ "ir:Room", "Room", "ir" });
    return list;
}

std::map<juce::String, int> indicesOf(const ModuleIndexRegistry& registry)
{
    std::map<juce::String, int> out;
    for (const auto& e : registry.getEntries())
        out[e.id] = e.index;
    return out;
}

int setAsideCopies(const Store& s)
{
    return s.folder.findChildFiles(juce::File::findFiles, false, "module_registry.json.bad-*").size();
}
} // namespace

// A store that does not read is recovered from what still reads in it and from its last good copy
// before anything is indexed anew: no index ever names other gear.
TEST(ModuleIndexRegistry, ADamagedStoreIsRecoveredAndNoIndexMoves)
{
    struct Case
    {
        const char* what;
        std::function<void(const Store&)> damage;
    } cases[] = {
        { "a stray byte at its end", [](const Store& s) { s.file.appendText("x"); } },
        { "emptied", [](const Store& s) { s.file.replaceWithText(""); } },
        { "cut in the middle",
          [](const Store& s)
          {
              const auto text = s.file.loadFileAsString();
              s.file.replaceWithText(text.substring(0, text.length() / 2));
          } },
        { "removed", [](const Store& s) { s.file.deleteFile(); } },
        { "the copy damaged too, the store's end cut",
          [](const Store& s)
          {
              s.getLastGood().replaceWithText("{");
              const auto text = s.file.loadFileAsString();
              s.file.replaceWithText(text.substring(0, text.length() - 2));
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Store s("recover");
        // Gear removed since holds an index among the user's: a store indexed anew would shift them.
        auto earlier = builtins();
        earlier.push_back({ "ir:Removed", "Removed", "ir" });
        s.registry.sync(earlier);
        s.registry.sync(usersGear());
        const auto before = indicesOf(s.registry);
        ASSERT_EQ(before.at("ir:Room"), 17);

        c.damage(s);
        ModuleIndexRegistry nextStart(s.file);
        auto list = usersGear();
        list.push_back({ "pkg.new", "New", "booster" });
        nextStart.sync(list);
        for (const auto& [id, index] : before)
            EXPECT_EQ(nextStart.indexForId(id), index) << id;
        EXPECT_EQ(nextStart.indexForId("pkg.new"), 18);
    }
}

// A start on a full disk changes nothing: the store keeps its table, the next start finds it.
TEST(ModuleIndexRegistry, AFullDiskLeavesTheStoreAsItWas)
{
    using halvek::AtomicFileWriter;
    Store s("full-disk");
    s.registry.sync(usersGear());
    const auto before = indicesOf(s.registry);
    const auto bytes = s.file.loadFileAsString();

    for (const auto fault : { AtomicFileWriter::Fault::shortWrite, AtomicFileWriter::Fault::failedFlush })
    {
        AtomicFileWriter::injectFault(fault, 1);
        ModuleIndexRegistry fullDisk(s.file);
        auto list = usersGear();
        list.push_back({ "pkg.new", "New", "booster" });
        fullDisk.sync(list);
        AtomicFileWriter::clearFaults();
        EXPECT_EQ(s.file.loadFileAsString(), bytes);
    }

    ModuleIndexRegistry later(s.file);
    later.sync(usersGear());
    EXPECT_EQ(indicesOf(later), before);
    EXPECT_EQ(setAsideCopies(s), 0);
}

// Gear indexed while the disk was full keeps its index in this process, and the first write that
// succeeds puts it in the file: the next gear never gets the same index.
TEST(ModuleIndexRegistry, GearIndexedOnAFullDiskKeepsItsIndexUntilWritten)
{
    using halvek::AtomicFileWriter;
    Store s("full-then-room");
    s.registry.sync(usersGear());
    auto list = usersGear();
    list.push_back({ "pkg.new", "New", "booster" });

    AtomicFileWriter::injectFault(AtomicFileWriter::Fault::shortWrite, 1);
    s.registry.sync(list);
    AtomicFileWriter::clearFaults();
    const int fresh = s.registry.indexForId("pkg.new");
    ASSERT_GT(fresh, 0);

    const int reserved = s.registry.reserveIndex("nam:later");
    EXPECT_GT(reserved, fresh);
    EXPECT_EQ(s.registry.indexForId("pkg.new"), fresh);
    ModuleIndexRegistry nextStart(s.file);
    nextStart.sync(usersGear());
    EXPECT_EQ(nextStart.indexForId("pkg.new"), fresh);
    EXPECT_EQ(nextStart.indexForId("nam:later"), reserved);
}

// Whatever a package calls its gear, the store writes JSON its reader takes, no larger than the
// reader takes: it is never set aside and rebuilt at the next start.
TEST(ModuleIndexRegistry, AnyNameGivesAStoreThatReadsBack)
{
    const auto huge = juce::String::repeatedString("n", 2200000);
    struct Case
    {
        const char* what;
        Installed extra;
    } cases[] = {
        { "a control character", { { "pkg.bell", juce::String("Bell") + juce::String::charToString(7) + "\t\x1f", "amp" } } },
        { "quotes and backslashes", { { "pkg.q\\\"", "\"\\a\\\\", "amp" } } },
        { "two names of 2.2 MB", { { "pkg.big1", huge, "amp" }, { "pkg.big2", huge + "2", "cab" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Store s("names");
        auto list = builtins();
        list.insert(list.end(), c.extra.begin(), c.extra.end());
        s.registry.sync(list);
        const auto before = indicesOf(s.registry);

        juce::var parsed;
        EXPECT_TRUE(halvek::SafeJsonReader::parseFile(s.file, parsed).wasOk());
        EXPECT_LE(s.file.getSize(), halvek::SafeJsonReader::maxFileBytes);

        for (int start = 0; start < 2; ++start)
        {
            ModuleIndexRegistry nextStart(s.file);
            nextStart.sync(list);
            EXPECT_EQ(indicesOf(nextStart), before);
        }
        EXPECT_EQ(setAsideCopies(s), 0);
    }
}

TEST(ModuleIndexRegistry, SetAsideCopiesAreBoundedToTheNewestFew)
{
    Store s("bounded");
    s.registry.sync(builtins());
    for (int start = 0; start < 9; ++start)
    {
        s.file.appendText("x" + juce::String(start));
        ModuleIndexRegistry nextStart(s.file);
        nextStart.sync(builtins());
    }
    const auto copies = s.folder.findChildFiles(juce::File::findFiles, false, "module_registry.json.bad-*");
    ASSERT_EQ(copies.size(), 5);
    bool newestKept = false;
    for (const auto& f : copies)
        newestKept = newestKept || f.loadFileAsString().endsWith("x8");
    EXPECT_TRUE(newestKept);
}
