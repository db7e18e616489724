/*
 * Drives the process-wide ZolxModuleRegistry through the life of a gear package: install into the
 * system or user folder, scan, query, load, rescan and shut down. A scan registers packages
 * without loading their models; createModule, modelsForRate or requestLoad does that later and
 * moves the load state on. The registry, the package folders and ModuleIndexRegistry are shared by
 * the tests, so the fixture clears the installed packages around each test, and counters are
 * compared with a value taken beforehand where earlier tests could have changed them. A test must
 * scan, or construct a processor, after installing and before it queries.
 */
#include "core/SorvaneAudioProcessor.h"
#include "gearpack/DynamicModule.h"
#include "gearpack/OrtApi.h"
#include "gearpack/ZolxModuleRegistry.h"
#include "modules/ModuleIndexRegistry.h"
#include "storage/Folders.h"
#include "support/GearPackages.h"

#include <gtest/gtest.h>

#include <thread>

using halvek::ZolxLoadState;
using halvek::ZolxModuleRegistry;
namespace gear = sorvane::test::gear;

namespace
{
class ZolxModuleRegistryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        halvek::ort::initialiseApi();
        gear::fixtureRoot();
        gear::clearInstalledPackages();
    }
    void TearDown() override { gear::clearInstalledPackages(); }

    static ZolxModuleRegistry& registry() { return ZolxModuleRegistry::getInstance(); }

    // juce::StringArray compares by position, so the tests that use this also pin the list's
    // order, which follows the ids and not the order of installation.
    static juce::StringArray ids()
    {
        juce::StringArray list;
        for (const auto& info : registry().getModuleList())
            list.add(info.id);
        return list;
    }
};
} // namespace

TEST_F(ZolxModuleRegistryTest, EmptyFoldersGiveAnEmptyListAndCreateTheUserFolder)
{
    // Both folders are removed, not just emptied, so the scan has to cope with missing directories
    // and create the user one itself.
    halvek::folders::customGearsFolder().deleteRecursively();
    halvek::folders::systemModelsFolder().deleteRecursively();
    registry().scanAllPackages();
    EXPECT_TRUE(registry().getModuleList({}).empty());
    EXPECT_TRUE(halvek::folders::customGearsFolder().isDirectory());

    // A rescan must create the folder too, as it can run after the user has deleted it.
    halvek::folders::customGearsFolder().deleteRecursively();
    EXPECT_EQ(registry().rescanUserGear(), 0);
    EXPECT_TRUE(halvek::folders::customGearsFolder().isDirectory());
}

TEST_F(ZolxModuleRegistryTest, StartUpScanSearchesTwoLevelsAndRescanAnyDepth)
{
    // The start-up scan looks in a root folder and in its direct subfolders. VendorA/Deeper and
    // a/b/c lie deeper, so test.rinsk and test.settle are not in the first list. The extension is
    // matched whatever its case, as UPPER.ZOLX shows.
    gear::installSystem({ "booster.zolx", "UPPER.ZOLX" });
    gear::installSystem({ "amp.zolx" }, "VendorA");
    gear::installSystem({ "rinsk.zolx" }, "VendorA/Deeper");
    gear::installUser({ "lumbrel.zolx" }, "MyVendor");
    gear::installUser({ "settle.zolx" }, "a/b/c");
    registry().scanAllPackages();

    EXPECT_EQ(ids(), juce::StringArray({ "test.amp", "test.booster", "test.lumbrel", "test.upper" }));
    for (const auto* id : { "test.amp", "test.booster", "test.upper" })
    {
        const auto info = registry().getModuleInfo(id);
        EXPECT_TRUE(info.inSystemFolder) << id;
        EXPECT_FALSE(info.userGear) << id;
    }
    const auto user = registry().getModuleInfo("test.lumbrel");
    EXPECT_FALSE(user.inSystemFolder);
    EXPECT_TRUE(user.userGear);
    EXPECT_EQ(user.name, "Lumbrel");
    EXPECT_EQ(user.type, "comp");
    EXPECT_EQ(user.author, "Sorvane tests");
    EXPECT_EQ(user.version, "1.0.0");
    EXPECT_TRUE(user.path.endsWith("MyVendor/lumbrel.zolx")) << user.path;

    const auto progress = registry().getProgress();
    // Four packages are listed but three are counted here, which matches the system packages
    // alone.
    EXPECT_EQ(progress.total, 3);
    EXPECT_EQ(progress.loaded, 3);
    EXPECT_FLOAT_EQ(progress.fraction, 1.0f);

    // The result counts packages found, not packages added: test.lumbrel is registered again and
    // test.settle is new. The system folder is not searched, so test.rinsk stays unknown.
    EXPECT_EQ(registry().rescanUserGear(), 2);
    EXPECT_TRUE(registry().hasModule("test.settle"));
    EXPECT_FALSE(registry().hasModule("test.rinsk"));
}

TEST_F(ZolxModuleRegistryTest, QueriesFilterByExactTypeAndAnswerUnknownIds)
{
    gear::installAndScan({ "booster.zolx", "amp.zolx", "amp_w2.zolx", "capamp.zolx", "rinsk.zolx" });
    EXPECT_EQ(ids(), juce::StringArray({ "test.amp", "test.amp.w2", "test.booster", "test.capamp", "test.rinsk" }));

    juce::StringArray amps;
    for (const auto& info : registry().getModuleList("amp"))
        amps.add(info.id);
    EXPECT_EQ(amps, juce::StringArray({ "test.amp", "test.amp.w2" }));

    // Unknown ids get empty or null answers. The load state is still Registered, so that value
    // does not prove that an id exists; hasModule does.
    const auto none = registry().getModuleInfo("nope");
    EXPECT_TRUE(none.id.isEmpty() && none.name.isEmpty() && none.path.isEmpty());
    EXPECT_FALSE(none.inSystemFolder || none.userGear);
    EXPECT_EQ(registry().getManifest("nope"), nullptr);
    EXPECT_EQ(registry().createModule("nope"), nullptr);
    EXPECT_EQ(registry().createDescriptorModule("nope"), nullptr);
    EXPECT_EQ(registry().modelsForRate("nope", 48000.0), nullptr);
    EXPECT_EQ(registry().getLoadState("nope"), ZolxLoadState::Registered);
}

TEST_F(ZolxModuleRegistryTest, LaterRegistrationOfAnIdReplacesTheEarlier)
{
    // Both copies carry the same id, and the user copy is registered after the system one, so a
    // user package overrides a system package.
    gear::installSystem({ "booster.zolx" });
    gear::installUser({ "booster.zolx" });
    registry().scanAllPackages();
    ASSERT_EQ(ids(), juce::StringArray({ "test.booster" }));
    EXPECT_TRUE(registry().getModuleInfo("test.booster").userGear);
}

TEST_F(ZolxModuleRegistryTest, PackageWithoutIdGetsAFreshGeneratedIdAndIsNeverIndexed)
{
    gear::installAndScan({ "noid.zolx" });
    const auto list = registry().getModuleList();
    ASSERT_EQ(list.size(), 1u);
    const auto& info = list.front();
    EXPECT_TRUE(info.idGenerated);
    // The bounds fit a 64-bit value written in hex without leading zeros: between 1 and 16 digits.
    EXPECT_GE(info.id.length(), 1);
    EXPECT_LE(info.id.length(), 16);
    EXPECT_TRUE(info.id.containsOnly("0123456789abcdef")) << info.id;

    // The manifest keeps its own empty id; full modules never load, descriptors do.
    EXPECT_TRUE(registry().getManifest(info.id)->id.isEmpty());
    EXPECT_EQ(registry().createModule(info.id), nullptr);
    EXPECT_EQ(registry().getLoadState(info.id), ZolxLoadState::Failed);
    EXPECT_NE(registry().createDescriptorModule(info.id), nullptr);

    // The hash includes the time: wait for the millisecond to change, then rescan.
    const auto start = juce::Time::currentTimeMillis();
    while (juce::Time::currentTimeMillis() == start)
        std::this_thread::yield();
    gear::installUser({ "noid.zolx" });
    // The rescan finds just the user copy. It gets an id of its own and so replaces nothing, which
    // leaves the same package listed twice.
    EXPECT_EQ(registry().rescanUserGear(), 1);
    EXPECT_EQ(registry().getModuleList().size(), 2u);
}

TEST_F(ZolxModuleRegistryTest, ProcessorIndexesPackagesButNotGeneratedIds)
{
    gear::installSystem({ "noid.zolx", "booster.zolx" });
    const auto before = ModuleIndexRegistry::getInstance().indexedCount();
    {
        // No scan is called here: constructing the processor fills the registry and hands out the
        // indices. An index above 0 means that the id has one; 0 or less means that it has none.
        SorvaneAudioProcessor processor;
        ASSERT_EQ(registry().getModuleList().size(), 2u);
        EXPECT_GT(ModuleIndexRegistry::getInstance().indexForId("test.booster"), 0);
        for (const auto& info : registry().getModuleList())
            if (info.idGenerated)
                EXPECT_LE(ModuleIndexRegistry::getInstance().indexForId(info.id), 0);
    }
    const auto afterFirst = ModuleIndexRegistry::getInstance().indexedCount();
    {
        SorvaneAudioProcessor again;
    }
    // A second start gives the package a new made-up id; it must not burn an index either.
    EXPECT_EQ(ModuleIndexRegistry::getInstance().indexedCount(), afterFirst);
    EXPECT_GT(afterFirst, before);
}

TEST_F(ZolxModuleRegistryTest, MemoryEstimate)
{
    struct Case
    {
        const char* type;
        bool hasParamModel;
        int modelParams;
        int logicParams;
        juce::int64 expected;
    };
    // A parameter model adds 1258291 bytes whatever the type: 39015219 - 37756928 for comp,
    // 16365977 - 15107686 for amp. Each model or logic parameter adds 4096, so the five in the
    // last row add 20480 and give 39035699. Without its parameter model, the booster row comes to
    // 10074521, the same as cab.
    const Case cases[] = {
        { "comp", false, 0, 0, 37756928 }, { "comp", true, 0, 0, 39015219 }, { "amp", false, 0, 0, 15107686 },
        { "amp", true, 0, 0, 16365977 },   { "cab", false, 0, 0, 10074521 }, { "booster", true, 0, 0, 11332812 },
        { "comp", true, 3, 2, 39035699 },
    };
    for (const auto& c : cases)
    {
        halvek::ZolxFile m;
        m.type = c.type;
        m.has_param_model = c.hasParamModel;
        for (int i = 0; i < c.modelParams; ++i)
            m.model_parameters.add({});
        for (int i = 0; i < c.logicParams; ++i)
            m.logic_parameters.add({});
        m.parameters.add({}); // the flat list does not count
        EXPECT_EQ(ZolxModuleRegistry::estimateMemoryBytes(m), c.expected) << c.type;
    }
}

TEST_F(ZolxModuleRegistryTest, CreateModuleLoadsOnceAndCountsBytesOnce)
{
    gear::installAndScan({ "booster.zolx" });
    // The registry outlives each test, so the byte count may already hold earlier loads; only the
    // growth is compared.
    const auto bytesBefore = registry().getLoadedBytes();
    EXPECT_EQ(registry().getLoadState("test.booster"), ZolxLoadState::Registered);

    auto first = registry().createModule("test.booster");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(registry().getLoadState("test.booster"), ZolxLoadState::Loaded);

    // The second module comes from the bytes in memory: the files may be gone.
    const auto installed = halvek::folders::systemModelsFolder().getChildFile("booster.zolx");
    installed.getChildFile("effect_lite.onnx").deleteFile();
    installed.getChildFile("effect_pro.onnx").deleteFile();
    auto second = registry().createModule("test.booster");
    ASSERT_NE(second, nullptr);
    // The model bytes are shared, but each call builds a module of its own.
    EXPECT_NE(first.get(), second.get());

    const auto estimate = ZolxModuleRegistry::estimateMemoryBytes(*registry().getManifest("test.booster"));
    // The counter grows by the estimate made from the manifest, not by the size of the files, and
    // two modules of one package add it once.
    EXPECT_EQ(registry().getLoadedBytes() - bytesBefore, estimate);
    EXPECT_TRUE(dynamic_cast<halvek::DynamicModule*>(first.get())->hasSessions());
}

TEST_F(ZolxModuleRegistryTest, FailedLoadIsNotRetriedByCreateModuleButByModelsForRate)
{
    // This package fails because effect_pro.onnx is absent. createModule takes the Failed state as
    // final, while modelsForRate goes back to the disk, and its success sets the state that lets
    // createModule work again.
    gear::installAndScan({ "nopro.zolx" });
    EXPECT_EQ(registry().createModule("test.nopro"), nullptr);
    EXPECT_EQ(registry().getLoadState("test.nopro"), ZolxLoadState::Failed);
    EXPECT_EQ(registry().modelsForRate("test.nopro", 48000.0), nullptr);
    EXPECT_EQ(registry().getLoadState("test.nopro"), ZolxLoadState::Failed);

    // Mend the package on disk: createModule still does not look, modelsForRate does.
    const auto installed = halvek::folders::systemModelsFolder().getChildFile("nopro.zolx");
    ASSERT_TRUE(gear::package("booster.zolx").getChildFile("effect_pro.onnx").copyFileTo(
        installed.getChildFile("effect_pro.onnx")));
    EXPECT_EQ(registry().createModule("test.nopro"), nullptr);
    EXPECT_NE(registry().modelsForRate("test.nopro", 48000.0), nullptr);
    EXPECT_EQ(registry().getLoadState("test.nopro"), ZolxLoadState::Loaded);
    EXPECT_NE(registry().createModule("test.nopro"), nullptr);
}

TEST_F(ZolxModuleRegistryTest, ModelsForRateRoundsToTheNearestSet)
{
    gear::installAndScan({ "multirate.zolx" });
    // The rate is rounded to a whole number to find the set, so 48000.4 finds 48000, yet the
    // result reports the rate that was asked for.
    auto main = registry().modelsForRate("test.multirate", 48000.4);
    ASSERT_NE(main, nullptr);
    EXPECT_DOUBLE_EQ(main->sampleRate, 48000.4);
    EXPECT_GT(main->effectLite.getSize(), 0u);
    EXPECT_GT(main->effectPro.getSize(), 0u);

    // A set with just one of its two files is still returned, with the other block empty. Callers
    // must check the size before they use a block.
    auto high = registry().modelsForRate("test.multirate", 96000.0);
    ASSERT_NE(high, nullptr);
    EXPECT_GT(high->effectLite.getSize(), 0u);
    EXPECT_EQ(high->effectPro.getSize(), 0u);

    // Rounding reaches the nearest whole rate, not the nearest set: 44100 does not fall back to
    // 48000.
    EXPECT_EQ(registry().modelsForRate("test.multirate", 44100.0), nullptr);
}

TEST_F(ZolxModuleRegistryTest, RescanResetsALoadedPackageAndKeepsOldManifestsAlive)
{
    gear::installUser({ "booster.zolx" });
    registry().scanAllPackages();
    ASSERT_NE(registry().createModule("test.booster"), nullptr);
    const auto bytes = registry().getLoadedBytes();
    const auto oldManifest = registry().getManifest("test.booster");
    ASSERT_NE(oldManifest, nullptr);

    // Change the package on disk, then rescan: the entry is new, the pointer held is untouched.
    const auto file = halvek::folders::customGearsFolder().getChildFile("booster.zolx/manifest.json");
    file.replaceWithText(file.loadFileAsString().replace("Test Booster", "Renamed Booster"));
    EXPECT_EQ(registry().rescanUserGear(), 1);

    EXPECT_EQ(registry().getLoadState("test.booster"), ZolxLoadState::Registered);
    // Going back to Registered does not take the earlier load off the counter.
    EXPECT_EQ(registry().getLoadedBytes(), bytes);
    // The caller's pointer keeps the old manifest alive and unchanged, so code that wants the new
    // values must call getManifest again.
    EXPECT_EQ(oldManifest->name, "Test Booster");
    EXPECT_EQ(registry().getManifest("test.booster")->name, "Renamed Booster");
}

TEST_F(ZolxModuleRegistryTest, ShutdownEmptiesUntilTheNextScan)
{
    // Shutdown drops the entries and sets the byte count to zero, but the singleton stays usable:
    // another scan registers the package again, and it loads as before.
    gear::installAndScan({ "booster.zolx" });
    registry().shutdown();
    EXPECT_TRUE(registry().getModuleList().empty());
    EXPECT_EQ(registry().createModule("test.booster"), nullptr);
    EXPECT_EQ(registry().getLoadedBytes(), 0);
    registry().scanAllPackages();
    EXPECT_NE(registry().createModule("test.booster"), nullptr);
}

TEST_F(ZolxModuleRegistryTest, ShutdownGivesUpWhileTheLockStaysTaken)
{
    gear::installAndScan({ "booster.zolx" });
    juce::WaitableEvent held, release;
    // The lock is taken on a second thread because juce::ReadWriteLock lets the thread that holds
    // it enter again, so shutdown would not have to wait on the same thread. The ten-second limit
    // ends the holder even if release is not signalled.
    std::thread holder([&] {
        const juce::ScopedWriteLock sl(registry().getLockForTesting());
        held.signal();
        release.wait(10000);
    });
    // Timing starts once the lock is known to be held; otherwise shutdown could get in first and
    // return at once.
    held.wait();
    const auto start = juce::Time::getMillisecondCounter();
    registry().shutdown();
    const auto took = juce::Time::getMillisecondCounter() - start;
    release.signal();
    holder.join();

    // Shutdown waits at least two seconds for the lock, then returns without clearing anything, so
    // the module is still listed. The upper bound shows that it did not wait for the holder's ten
    // seconds.
    EXPECT_GE(took, 2000u);
    EXPECT_LT(took, 4000u);
    EXPECT_TRUE(registry().hasModule("test.booster"));
}

TEST_F(ZolxModuleRegistryTest, OnlyTheLastProcessorShutsTheRegistryDown)
{
    gear::installSystem({ "booster.zolx" });
    {
        auto first = std::make_unique<SorvaneAudioProcessor>();
        auto second = std::make_unique<SorvaneAudioProcessor>();
        ASSERT_TRUE(registry().hasModule("test.booster"));
        // One processor is left, so the registry must keep its entries and still be able to load
        // modules. Destroying the second brings the count to 0, and that empties it.
        first.reset();
        EXPECT_TRUE(registry().hasModule("test.booster"));
        EXPECT_NE(registry().createModule("test.booster"), nullptr);
        second.reset();
    }
    EXPECT_FALSE(registry().hasModule("test.booster"));
    EXPECT_EQ(registry().getProcessorCount(), 0);

    // One processor alone still shuts it down with its destruction.
    {
        SorvaneAudioProcessor only;
        EXPECT_TRUE(registry().hasModule("test.booster"));
    }
    EXPECT_FALSE(registry().hasModule("test.booster"));
}

TEST_F(ZolxModuleRegistryTest, LoaderThreadServesRequests)
{
    gear::installAndScan({ "booster.zolx", "nopro.zolx" });
    struct Listener : ZolxModuleRegistry::Listener
    {
        juce::StringArray events;
        void moduleLoadStateChanged(const juce::String& id, int state) override
        {
            events.add(id + ":" + juce::String(state));
        }
        void loadProgressChanged(const ZolxModuleRegistry::LoadProgress&) override {}
    } listener;
    registry().addListener(&listener);

    // The callback owns a share of this object, so it can still write here after request() has
    // returned. The initial -1 differs from both outcomes, and ok is set before the signal so that
    // a woken waiter reads the final value.
    struct Result
    {
        juce::WaitableEvent done;
        std::atomic<int> ok { -1 };
    };
    const auto request = [](const char* id) {
        auto r = std::make_shared<Result>();
        registry().requestLoad(id, [r](bool success) {
            r->ok = success ? 1 : 0;
            r->done.signal();
        });
        return r;
    };
    auto good = request("test.booster");
    ASSERT_TRUE(good->done.wait(5000));
    EXPECT_EQ(good->ok, 1);
    auto bad = request("test.nopro");
    ASSERT_TRUE(bad->done.wait(5000));
    EXPECT_EQ(bad->ok, 0);
    // The package is already loaded. The callback still reports success, but no state changes, so
    // the expected events hold no third group.
    auto again = request("test.booster");
    ASSERT_TRUE(again->done.wait(5000));
    EXPECT_EQ(again->ok, 1);
    // The listener is unregistered before its events are read and before it goes out of scope.
    registry().removeListener(&listener);

    // A load reports state 1 first, then 2 on success or 4 on failure.
    EXPECT_EQ(listener.events,
              juce::StringArray({ "test.booster:1", "test.booster:2", "test.nopro:1", "test.nopro:4" }));
    EXPECT_EQ(registry().getLoadState("test.booster"), ZolxLoadState::Loaded);
    EXPECT_TRUE(registry().getProgress().currentName.isEmpty());
}

TEST_F(ZolxModuleRegistryTest, ManifestsHandedOutSurviveConcurrentRescans)
{
    gear::installUser({ "amp.zolx" });
    registry().scanAllPackages();
    std::atomic<bool> stop { false };
    // Each pass registers the same package again, so the entry is replaced over and over while the
    // main thread reads it.
    std::thread rescanner([&] {
        while (!stop.load())
            registry().rescanUserGear();
    });
    int reads = 0;
    for (int i = 0; i < 300; ++i)
    {
        // The pointer is held while the fields are checked, so a rescan in between must not free
        // or alter this manifest.
        if (const auto manifest = registry().getManifest("test.amp"))
        {
            EXPECT_EQ(manifest->name, "Test Amp 0");
            EXPECT_EQ(manifest->model_parameters.size(), 2);
            ++reads;
        }
    }
    stop.store(true);
    rescanner.join();
    // A lookup that fell in a gap between removing the old entry and adding the new one would
    // return null and leave the count below 300.
    EXPECT_EQ(reads, 300);
}
