/*
 * Drives whole processor instances through gear swaps, preset and song loads, host state round
 * trips, loudness matching and packaged neural gear, then checks what slots, parameters, cache and
 * files hold. A typical test requests a change, waits in settle, which pumps the message loop
 * until the loader is idle and the engine ready, and then reads the result. Where the order
 * between threads matters, LoaderHold keeps the loader busy, a joined std::thread plays the host,
 * and a direct handleAutomatedChanges call stands in for the timer. The module index, the gain
 * match store and the preset files are shared between instances, so what one test leaves there can
 * be seen by the next.
 */
#include "core/DynamicNameFloatParameter.h"
#include "core/GainMatchStore.h"
#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"
#include "gearpack/DynamicModule.h"
#include "modules/BuiltinModuleList.h"
#include "modules/ModuleIndexRegistry.h"
#include "modules/ModuleRegistry.h"
#include "support/AllocationCounter.h"
#include "support/GearPackages.h"
#include "support/GearSlots.h"
#include "support/ManifestModule.h"
#include "support/PresetPlaces.h"
#include "support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <new>
#include <thread>

using sorvane::test::fakeManifest;
using sorvane::test::fakeParameter;
using sorvane::test::LoaderHold;
using sorvane::test::ManifestModule;
using sorvane::test::pumpUntil;

namespace
{
// Asks the process-wide registry at each call, so the result follows a sync or refreshModuleIndex
// made in between. Index 0 means an empty slot, which is why several tests assert a result above 0
// before they use it.
int indexOf(const juce::String& id)
{
    return ModuleIndexRegistry::getInstance().indexForId(id);
}

// The loader has drained and the idle step has run.
bool settle(SorvaneAudioProcessor& p, int timeoutMs = 10000)
{
    // Both conditions are needed: a job can be finished on the loader while its completion still
    // waits for the message loop. The result tells whether both held within the timeout, so
    // callers wrap it in ASSERT_TRUE.
    return pumpUntil([&] { return p.loader.isIdle() && p.engineReady.load(); }, timeoutMs);
}

// An empty string stands for a slot without gear, so a test can compare with "" and needs no null
// check of its own.
juce::String slotModuleId(SorvaneAudioProcessor& p, int slot)
{
    auto* m = p.slotChain.getSlot(slot).getActiveModule();
    return m != nullptr ? m->getModuleId() : juce::String();
}

// Reads the plain value, not the normalised one: a gain of 6 dB comes back as 6. The id must
// exist, since the pointer looked up is dereferenced directly.
float raw(SorvaneAudioProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue(id)->load();
}

// Maps the plain value to 0..1 through the parameter's own range and notifies the listeners on the
// calling thread. The thread matters: called from a std::thread this plays host automation, called
// from the test body it plays the editor or another message-thread write.
void setPlain(SorvaneAudioProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->getNormalisableRange().convertTo0to1(plain));
}

// The id must name a DynamicNameFloatParameter, as the slot knob and slot gain ids used here do;
// for another parameter type the cast gives null.
juce::String nameOf(SorvaneAudioProcessor& p, const juce::String& id)
{
    return dynamic_cast<DynamicNameFloatParameter*>(p.apvts.getParameter(id))->getDisplayName();
}

// Skips switches and other types, so the result belongs to the first entry of type "knob", which
// the tests compare with the slot's _k0 value. The id must have a built-in manifest; -1 stands for
// gear without a knob.
float firstKnobDefault(const juce::String& id)
{
    const auto* m = builtinManifestFor(id);
    for (const auto& param : m->model_parameters)
        if (param.type == "knob")
            return param.default_value;
    return -1.0f;
}

// A processor that has run its initialisation, with every slot emptied.
struct ReadyProcessor
{
    ReadyProcessor()
    {
        // The first prepare starts the initialisation, which may load the library's current
        // preset. Waiting for it here keeps that load from landing on top of what a test sets
        // afterwards.
        p.prepareToPlay(96000.0, 256);
        EXPECT_TRUE(settle(p));
        for (int s = 0; s < 8; ++s)
        {
            p.setSlotModuleIndex(s, 0);
            p.onSlotModuleChanged(s, 0, true);
        }
        EXPECT_TRUE(settle(p));
        setPlain(p, "activeSlotCount", 8.0f); // the factory preset may use fewer
        // Connected after the slots have been emptied and the loader has settled, so the notices
        // of the start-up are not recorded.
        p.onSlotModuleLoaded = [this](int slot) { loadedNotices.push_back(slot); };
    }
    // A test's ManifestModule can be owned by the cache and sit in a slot at the same time, the
    // slot holding a plain pointer. This body runs before the member p is destroyed, so the
    // modules still exist while they are taken out of the slots.
    ~ReadyProcessor()
    {
        // Must come first: the callback writes loadedNotices, which is declared after p and
        // therefore destroyed before it. A notice sent while p shuts down would otherwise write to
        // a vector that is gone.
        p.onSlotModuleLoaded = nullptr;
        for (auto& m : p.moduleCache)
            for (auto& instance : m.second)
                if (dynamic_cast<ManifestModule*>(instance.get()) != nullptr)
                    for (int s = 0; s < 8; ++s)
                        if (p.slotChain.getSlot(s).getActiveModule() == instance.get())
                            p.slotChain.getSlot(s).setModule(nullptr);
    }

    SorvaneAudioProcessor p;
    std::vector<int> loadedNotices;
};

// Counts only changes of parameter information, such as new names. The same callback also reports
// latency and program changes, which would blur the count.
class HostListener : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        infoChanges += details.parameterInfoChanged ? 1 : 0;
    }
    int infoChanges = 0;
};
} // namespace

//==============================================================================
TEST(ProcessorSwaps, NoneCreateSameGearAndFreeCachedInstance)
{
    ReadyProcessor r;
    auto& p = r.p;
    const int delay = indexOf("builtin.delay");
    const int chorus = indexOf("builtin.chorus");
    ASSERT_GT(delay, 0);
    ASSERT_GT(chorus, 0);

    // Create: names and defaults change at once, the gear follows in job "slot0".
    setPlain(p, "slot0_k0", 0.9f);
    ASSERT_TRUE(p.setSlotModuleIndex(0, delay));
    EXPECT_TRUE(nameOf(p, "slot0_k0").startsWith("S0: Simple Delay "));
    // The knob stood at 0.9 a moment ago, so this shows that choosing gear through
    // setSlotModuleIndex puts in the gear's own default, even before the gear itself exists.
    EXPECT_NEAR(raw(p, "slot0_k0"), firstKnobDefault("builtin.delay"), 0.006f);
    ASSERT_TRUE(settle(p));
    ASSERT_EQ(slotModuleId(p, 0), "builtin.delay");
    // Kept to recognise the instance by its address: going back to the delay later must bring this
    // very object into the slot, not a second delay.
    auto* delayInstance = p.slotChain.getSlot(0).getActiveModule();
    EXPECT_EQ(p.moduleCache["builtin.delay"].size(), 1u);
    // The notice travels through the message loop, so it is waited for on its own rather than
    // expected as soon as the loader is idle.
    ASSERT_TRUE(pumpUntil([&] { return !r.loadedNotices.empty(); }));
    EXPECT_EQ(r.loadedNotices.back(), 0);

    // Same gear: nothing is reloaded or reset, the values are pushed again.
    setPlain(p, "slot0_k0", 0.9f);
    p.onSlotModuleChanged(0, delay, false);
    // Read straight after the call, without pumping first, so a job queued by mistake has no
    // settle in which to finish unseen.
    EXPECT_TRUE(p.loader.isIdle());
    EXPECT_EQ(p.slotChain.getSlot(0).getActiveModule(), delayInstance);
    EXPECT_NEAR(raw(p, "slot0_k0"), 0.9f, 0.006f);

    // Other gear, then back: the free cached delay is installed before the call returns.
    ASSERT_TRUE(p.setSlotModuleIndex(0, chorus));
    ASSERT_TRUE(settle(p));
    ASSERT_EQ(slotModuleId(p, 0), "builtin.chorus");
    // The delay left slot 0 when the chorus was installed but is still owned by moduleCache. Free
    // means exactly this: cached and in no slot, so the next request for the same gear can take
    // it.
    EXPECT_TRUE(p.isModuleFree(delayInstance));
    setPlain(p, "slot0_k0", 0.9f);
    ASSERT_TRUE(p.setSlotModuleIndex(0, delay));
    EXPECT_EQ(p.slotChain.getSlot(0).getActiveModule(), delayInstance);
    EXPECT_TRUE(p.loader.isIdle());
    // Going back to cached gear still counts as a new choice: the 0.9 written while the chorus was
    // in the slot gives way to the delay's default.
    EXPECT_NEAR(raw(p, "slot0_k0"), firstKnobDefault("builtin.delay"), 0.006f);
    EXPECT_EQ(p.moduleCache["builtin.delay"].size(), 1u);
    EXPECT_FALSE(p.isModuleFree(delayInstance));

    // None: the slot empties, its controls read "---" and the chain restarts.
    p.restartRequested = false;
    // The restart flag was cleared just before, so a true value below comes from emptying the slot
    // and not from an earlier swap.
    ASSERT_TRUE(p.setSlotModuleIndex(0, 0));
    EXPECT_EQ(p.slotChain.getSlot(0).getActiveModule(), nullptr);
    EXPECT_EQ(nameOf(p, "slot0_k0"), "S0: ---");
    // The input gain belongs to the slot and not to its gear, so its name stays while the knob
    // names turn to "---".
    EXPECT_EQ(nameOf(p, "slot0InGain"), "S0: In Gain");
    EXPECT_TRUE(p.restartRequested.load());
    EXPECT_TRUE(p.isModuleFree(delayInstance));

    // Indices the slot parameter cannot hold are refused, not clamped.
    EXPECT_FALSE(p.setSlotModuleIndex(0, 128));
    EXPECT_TRUE(p.getSlotLoadError(0).contains("128"));
    // Still the 0 written when the slot was emptied; clamping the refused 128 would have left some
    // other index here.
    EXPECT_EQ(raw(p, "slot0Module"), 0.0f);
}

TEST(ProcessorSwaps, ARequestWhileTheLoaderIsBusyBecomesTheSlotsJob)
{
    ReadyProcessor r;
    auto& p = r.p;
    LoaderHold hold(p);
    // Checks the hold itself. With an idle loader the two requests below would not have to queue,
    // and the test would not show what it is meant to.
    ASSERT_FALSE(p.loader.isIdle());

    ASSERT_TRUE(p.setSlotModuleIndex(1, indexOf("builtin.phaser")));
    ASSERT_TRUE(p.setSlotModuleIndex(1, indexOf("builtin.tremolo"))); // replaces the queued request
    EXPECT_EQ(p.slotChain.getSlot(1).getActiveModule(), nullptr);
    hold.release();
    ASSERT_TRUE(settle(p));
    EXPECT_EQ(slotModuleId(p, 1), "builtin.tremolo");
    // The replaced request was dropped before anything was built for it. Uses count because
    // operator[] would insert an empty entry for the id.
    EXPECT_EQ(p.moduleCache.count("builtin.phaser"), 0u);
    EXPECT_TRUE(nameOf(p, "slot1_k0").startsWith("S1: Tremolo "));
}

TEST(ProcessorSwaps, CachedInstancesAreReusedAndPreparedAgainOnlyForAnotherRate)
{
    // Each case puts one ready-made instance into the cache under a built-in id. The rate it
    // reports as loaded decides whether it can go into the slot as it is or has to be prepared for
    // the engine's 96 kHz first.
    struct Case
    {
        const char* id;
        double loadedRate;
        bool preparedAgain;
    };
    const Case cases[] = {
        {"builtin.vibe", -1.0, false},     // built-ins report no loaded rate
        {"builtin.phaser", 48000.0, true}, // gear loaded at 48 kHz, engine at 96 kHz
        {"builtin.flanger", 96000.0, false},
    };
    for (const auto& c : cases)
    {
        ReadyProcessor r;
        auto& p = r.p;
        auto manifest = fakeManifest(c.id, "Cached");
        manifest.model_parameters.add(fakeParameter("k", "knob", 0.25f));
        // Ownership moves into the cache below, so the plain pointer is what later tells whether
        // the slot received this instance or a newly created one.
        auto owned = std::make_unique<ManifestModule>(manifest, c.loadedRate);
        auto* cached = owned.get();
        p.moduleCache[c.id].push_back(std::move(owned));

        // Held only in the 48 kHz case. The prepare cannot finish until the flag is dropped, so
        // the empty slot seen below is a sure result and not a matter of timing.
        cached->holdPrepare = c.preparedAgain;
        ASSERT_TRUE(p.setSlotModuleIndex(2, indexOf(c.id))) << c.id;
        if (c.preparedAgain)
        {
            EXPECT_EQ(p.slotChain.getSlot(2).getActiveModule(), nullptr) << "installed before preparing";
            EXPECT_NEAR(raw(p, "slot2_k0"), firstKnobDefault(c.id), 0.006f); // defaults at once
            cached->holdPrepare = false;
            ASSERT_TRUE(settle(p));
        }
        // In the cases without a new prepare nothing has settled since the request, so this also
        // shows that the instance was installed before setSlotModuleIndex returned.
        EXPECT_EQ(p.slotChain.getSlot(2).getActiveModule(), cached) << c.id;
        const auto prepared = cached->preparedWith();
        if (c.preparedAgain)
        {
            // One prepare and no more, at the engine's 96000 instead of the 48000 the instance was
            // loaded with.
            ASSERT_EQ(prepared.size(), 1u) << c.id;
            EXPECT_EQ(prepared[0].second, 96000.0);
        }
        else
        {
            // An unreported rate (-1) and a rate equal to the engine's both leave the instance as
            // it was.
            EXPECT_TRUE(prepared.empty()) << c.id;
        }
        // The map follows the catalogue's manifest of the id; the slot's values were pushed.
        EXPECT_FALSE(cached->takeSets().empty()) << c.id;
    }
}

TEST(ProcessorSwaps, QualityAndLoadModeChanges)
{
    ReadyProcessor r;
    auto& p = r.p;
    ASSERT_TRUE(p.setSlotModuleIndex(0, indexOf("builtin.delay")));
    ASSERT_TRUE(settle(p));
    // The spare sits in the cache but in no slot. A quality change has to reach such modules too,
    // or they would come into a slot later with the old mode.
    auto owned = std::make_unique<ManifestModule>(fakeManifest("builtin.vibe", "Spare"));
    auto* spare = owned.get();
    p.moduleCache["builtin.vibe"].push_back(std::move(owned));

    p.setQualityMode(1);
    ASSERT_TRUE(settle(p));
    EXPECT_EQ(spare->quality.load(), 1);
    EXPECT_EQ(p.qualityMode.load(), 1);

    // The mode already set queues nothing.
    p.setLoadMode(p.loadMode.load());
    EXPECT_TRUE(p.loader.isIdle());

    // Preset mode keeps only what the slots hold.
    p.setLoadMode((int) SorvaneAudioProcessor::LoadMode::Preset);
    ASSERT_TRUE(settle(p));
    // The entry is gone because no slot holds the spare; the plain pointer spare must not be read
    // from here on, which is why the next part makes a new module.
    EXPECT_EQ(p.moduleCache.count("builtin.vibe"), 0u);
    ASSERT_EQ(p.moduleCache["builtin.delay"].size(), 1u);
    EXPECT_EQ(slotModuleId(p, 0), "builtin.delay");

    // A host thread's quality change takes effect at once and reaches the modules from the
    // message thread.
    auto another = std::make_unique<ManifestModule>(fakeManifest("builtin.vibe", "Spare"));
    auto* watched = another.get();
    // Set by hand to the mode now in force, so that the change to 0 can be seen arriving.
    watched->quality = 1;
    p.moduleCache["builtin.vibe"].push_back(std::move(another));
    // Run on a thread of its own, the write is host automation. The join orders it before the
    // checks without pumping the message loop.
    std::thread([&] { setPlain(p, "qualityMode", 0.0f); }).join();
    EXPECT_EQ(p.qualityMode.load(), 0);
    EXPECT_TRUE(p.loader.isIdle());
    // Still the old mode: the processor's own qualityMode has changed, but handing it to the
    // modules is left to handleAutomatedChanges below.
    EXPECT_EQ(watched->quality.load(), 1);
    p.handleAutomatedChanges();
    ASSERT_TRUE(settle(p));
    EXPECT_EQ(watched->quality.load(), 0);
}

TEST(ProcessorSwaps, GearThatCannotBeCreatedLeavesTheSlotEmptyAndSaysSo)
{
    ReadyProcessor r;
    auto& p = r.p;
    std::vector<ModuleIndexRegistry::InstalledModule> installed;
    // The built-ins go into the list as well, because the chorus used below has to keep its index
    // next to the extra entry.
    for (const auto& b : builtinModuleList())
        installed.push_back({b.id, b.name, b.category});
    // This id gets an index but has nothing behind it that could be created. The choice is
    // therefore accepted, and the failure comes later, from the loader.
    installed.push_back({"test.unloadable", "Unloadable", "amp"});
    ModuleIndexRegistry::getInstance().sync(installed);
    const int broken = indexOf("test.unloadable");
    ASSERT_GT(broken, 0);

    ASSERT_TRUE(p.setSlotModuleIndex(3, indexOf("builtin.chorus")));
    ASSERT_TRUE(settle(p));
    ASSERT_EQ(slotModuleId(p, 3), "builtin.chorus");
    // Forgets the notices so far, so that the wait below is for one sent after this point.
    r.loadedNotices.clear();

    ASSERT_TRUE(p.setSlotModuleIndex(3, broken));
    ASSERT_TRUE(settle(p));
    // The chorus that was playing does not stay behind: a slot whose new gear fails ends up empty,
    // as its "---" names and its error text say.
    EXPECT_EQ(p.slotChain.getSlot(3).getActiveModule(), nullptr);
    EXPECT_TRUE(p.getSlotLoadError(3).contains("test.unloadable"));
    EXPECT_EQ(nameOf(p, "slot3_k0"), "S3: ---");
    // A failed load sends the notice as well; without it the views would not learn that the slot
    // is now empty.
    ASSERT_TRUE(pumpUntil([&] { return !r.loadedNotices.empty(); }));
    EXPECT_EQ(r.loadedNotices.back(), 3);

    // Working gear clears the error.
    ASSERT_TRUE(p.setSlotModuleIndex(3, indexOf("builtin.chorus")));
    // Read before any settle, so the error has already gone when the call returns.
    EXPECT_TRUE(p.getSlotLoadError(3).isEmpty());
    // The registry is shared by the whole process, so the index is brought back to what is really
    // installed before the next test looks at it.
    refreshModuleIndex();
}

TEST(ProcessorSwaps, AudioThreadAutomationOfAModuleAllocatesNothingAndKeepsTheKnobs)
{
    ReadyProcessor r;
    auto& p = r.p;
    HostListener host;
    p.addListener(&host);

    const int delay = indexOf("builtin.delay");
    setPlain(p, "slot0_k0", 0.83f);
    auto* moduleParam = p.apvts.getParameter("slot0Module");
    // Converted outside the counted part, so that only the parameter write itself lies between
    // start and stop.
    const float normalised = moduleParam->getNormalisableRange().convertTo0to1((float) delay);

    // Starts at -1, so a count that was never taken cannot pass for zero allocations.
    long allocations = -1;
    std::thread audio(
        [&]
        {
            sorvane::test::startCountingAllocations();
            moduleParam->setValueNotifyingHost(normalised);
            allocations = sorvane::test::stopCountingAllocations();
        });
    // The join also makes the thread's write to allocations visible here.
    audio.join();
    if (sorvane::test::allocationCountingAvailable())
        EXPECT_EQ(allocations, 0);
    // The automated write leaves the real work to the message thread: no gear has been installed
    // and no job queued yet.
    EXPECT_EQ(p.slotChain.getSlot(0).getActiveModule(), nullptr);
    EXPECT_TRUE(p.loader.isIdle());

    p.handleAutomatedChanges();
    ASSERT_TRUE(settle(p));
    EXPECT_EQ(slotModuleId(p, 0), "builtin.delay");
    // Unlike a choice through setSlotModuleIndex, which puts in the defaults, automated gear keeps
    // the knob: a host may automate gear and knobs together, and a reset would wipe out what it
    // wrote.
    EXPECT_NEAR(raw(p, "slot0_k0"), 0.83f, 0.006f);
    EXPECT_TRUE(nameOf(p, "slot0_k0").startsWith("S0: Simple Delay "));

    // The renamed parameters were announced to the host from the message thread.
    p.handleAutomatedChanges();
    EXPECT_GE(host.infoChanges, 1);
    // The listener is a local declared after r, so it is destroyed first and has to leave the
    // processor's list before that.
    p.removeListener(&host);

    // Automating the installed gear's knob and the slot's EQ allocates nothing either.
    auto* knob = p.apvts.getParameter("slot0_k1");
    auto* eqGain = p.apvts.getParameter("slot0_eq_b2_gain");
    std::thread automation(
        [&]
        {
            sorvane::test::startCountingAllocations();
            knob->setValueNotifyingHost(0.2f);
            eqGain->setValueNotifyingHost(0.75f);
            allocations = sorvane::test::stopCountingAllocations();
        });
    automation.join();
    if (sorvane::test::allocationCountingAvailable())
        EXPECT_EQ(allocations, 0);
    // The write has reached the slot's EQ store on the automation thread itself, without the
    // message loop running in between. The store holds plain units: here normalised 0.75 is 12 dB.
    EXPECT_NEAR(p.eqStores[0].bands[2].gainDb.load(), 12.0f, 1e-3f);
}

TEST(ProcessorSwaps, RetiredModulesOutliveTheNoticeToTheViews)
{
    ReadyProcessor r;
    auto& p = r.p;
    // Shared between the test and the module, because the module's destructor sets it and the test
    // reads it after the module is gone.
    auto destroyed = std::make_shared<std::atomic<bool>>(false);
    // The destructor raises the flag, which makes the moment of deletion visible to the notice
    // callback below.
    struct Watched : ManifestModule
    {
        Watched(std::shared_ptr<std::atomic<bool>> f) : ManifestModule(fakeManifest("builtin.vibe", "W")), flag(f) {}
        ~Watched() override { flag->store(true); }
        std::shared_ptr<std::atomic<bool>> flag;
    };
    p.moduleCache["builtin.vibe"].push_back(std::make_unique<Watched>(destroyed));

    bool deletedBeforeNotice = false;
    int notices = 0;
    // Replaces the recorder installed by ReadyProcessor, so loadedNotices stays as it is in this
    // test.
    p.onSlotModuleLoaded = [&](int)
    {
        ++notices;
        // Sticky: once a single notice finds the module already destroyed, the result stays true
        // whatever follows.
        deletedBeforeNotice = deletedBeforeNotice || destroyed->load();
    };
    p.onBankChanged(p.presetManager.currentBankId()); // Song mode: the cache is rebuilt
    ASSERT_TRUE(settle(p));
    ASSERT_TRUE(pumpUntil([&] { return destroyed->load(); }));
    // At least one notice for each of the eight slots. Together with the flag this means that the
    // views had been told about all of them before the retired module was deleted.
    EXPECT_GE(notices, 8);
    EXPECT_FALSE(deletedBeforeNotice);
    // The callback refers to locals that are destroyed before r, so it is taken out while they
    // still exist.
    p.onSlotModuleLoaded = nullptr;
}

//==============================================================================
TEST(ProcessorLoads, InitStartsOnceAndLoadsTheFirstPresetAtMostOnce)
{
    // The very first start of a machine installs the factory presets and puts the current one into
    // the tree itself, with its gear (installed or not): that instance has no preset left to load.
    {
        SorvaneAudioProcessor firstStart;
    }
    SorvaneAudioProcessor p;
    int loads = 0;
    // The handler already in place is kept and called from the new one, so the processor's own
    // step after a load still runs while the loads are counted.
    auto after = p.presetManager.onAfterLoad;
    p.presetManager.onAfterLoad = [&]
    {
        ++loads;
        after();
    };
    // An id of 0 means that no preset is selected; the single load expected below could then not
    // happen.
    ASSERT_NE(p.presetManager.currentPresetId(), 0u);
    p.prepareToPlay(96000.0, 256);
    EXPECT_TRUE(p.initStarted.load());
    ASSERT_TRUE(settle(p));
    EXPECT_EQ(loads, 1); // a new instance without host state shows the library's current preset
    EXPECT_TRUE(p.stateRestored.load());
    const int first = loads;

    p.prepareToPlay(48000.0, 256); // a new rate runs the initialisation again
    ASSERT_TRUE(settle(p));
    // The second initialisation prepares for 48 kHz but loads no preset again, which would throw
    // away whatever the user had changed since.
    EXPECT_EQ(loads, first);

    // A host restore before any prepare wins over the library's current preset.
    SorvaneAudioProcessor source;
    // The source is never prepared: the saved state is made of parameter values, so it can name
    // gear that was not loaded in the instance that saved it.
    setPlain(source, "slot4Module", (float) indexOf("builtin.gate"));
    juce::MemoryBlock chunk;
    source.getStateInformation(chunk);

    SorvaneAudioProcessor restored;
    int restoredLoads = 0;
    auto restoredAfter = restored.presetManager.onAfterLoad;
    restored.presetManager.onAfterLoad = [&]
    {
        ++restoredLoads;
        restoredAfter();
    };
    restored.setStateInformation(chunk.getData(), (int) chunk.getSize());
    // The state is in, but the gear it names is still to be installed; readiness comes with the
    // settle below.
    EXPECT_FALSE(restored.engineReady.load());
    restored.prepareToPlay(96000.0, 256);
    ASSERT_TRUE(settle(restored));
    // No preset load at all, not one that is undone afterwards: the restored state already decides
    // what the new instance shows.
    EXPECT_EQ(restoredLoads, 0);
    EXPECT_EQ(slotModuleId(restored, 4), "builtin.gate");
}

TEST(ProcessorLoads, GearAHostChoosesWhileTheInitRunsWinsOverTheFirstPreset)
{
    SorvaneAudioProcessor p;
    ASSERT_NE(p.presetManager.currentPresetId(), 0u);
    int loads = 0;
    auto after = p.presetManager.onAfterLoad;
    p.presetManager.onAfterLoad = [&]
    {
        ++loads;
        after();
    };
    p.prepareToPlay(96000.0, 256);
    // Automation on a host thread, before the initialisation has finished.
    std::thread([&] { setPlain(p, "slot0Module", (float) indexOf("builtin.delay")); }).join();
    ASSERT_TRUE(settle(p));
    // The first settle can end before the timer has acted on the automated choice. So the gear
    // itself is waited for, and the settle after it covers the job that was started by then.
    ASSERT_TRUE(pumpUntil([&] { return slotModuleId(p, 0).isNotEmpty(); }, 2000));
    ASSERT_TRUE(settle(p));

    // The host's choice cancels the whole first preset load, not just its part for slot 0.
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(slotModuleId(p, 0), "builtin.delay");
    EXPECT_EQ((int) raw(p, "slot0Module"), indexOf("builtin.delay"));
}

TEST(ProcessorSwaps, AutomationOvertakenByAnotherWriteInstallsWhatTheTreeNames)
{
    ReadyProcessor r;
    auto& p = r.p;
    // A host thread picks the delay; before the timer acts, the message thread (a preset load, the
    // editor) writes the parameter again.
    std::thread([&] { setPlain(p, "slot0Module", (float) indexOf("builtin.delay")); }).join();
    setPlain(p, "slot0Module", (float) indexOf("builtin.chorus"));
    // Has to go by the parameter's present value: the delay noted from the host's write is no
    // longer what the tree names.
    p.handleAutomatedChanges();
    ASSERT_TRUE(settle(p));

    EXPECT_EQ(slotModuleId(p, 0), "builtin.chorus");
    EXPECT_EQ((int) raw(p, "slot0Module"), indexOf("builtin.chorus"));
}

namespace
{
// Writes a preset file holding the processor's current state with the given slot gear.
void writePreset(SorvaneAudioProcessor& p, unsigned bank, unsigned song, unsigned preset,
                 const std::vector<std::pair<int, const char*>>& gear)
{
    // The edits go to a copy, so the live parameters keep their values and only the file gets the
    // given gear.
    auto state = p.apvts.copyState().createCopy();
    for (int n = 0; n < 8; ++n)
    {
        // Slots that are not listed in gear are written as 0, empty, whatever the processor holds.
        // Knobs and other values go into the file as they are, so a test sets them before it calls
        // this. If a slot is listed twice, the last entry counts.
        int index = 0;
        for (const auto& [slot, id] : gear)
            if (slot == n)
                index = indexOf(id);
        for (auto child : state)
            if (child.getProperty("id").toString() == slotModuleParamId(n))
                child.setProperty("value", index, nullptr);
    }
    const auto file = p.presetManager.getPresetFile(bank, song, preset);
    file.getParentDirectory().createDirectory();
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(state.createXml()->writeTo(file));
}
} // namespace

namespace
{
using sorvane::test::selectNewPreset;

// Reads the file and not the processor, so it shows what a save really wrote. The result is -1
// when no PARAM has the id; the file has to be valid XML, as the parsed root is used directly.
float savedValue(const juce::File& presetFile, const juce::String& id)
{
    const auto xml = juce::parseXML(presetFile);
    for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
        if (param->getStringAttribute("id") == id)
            return (float) param->getDoubleAttribute("value");
    return -1.0f;
}
} // namespace

// A capture or impulse response a preset names is deleted; the preset is loaded, another slot is
// edited and it is saved. The preset must still name the file and keep its knobs, so that putting
// the file back brings the sound back.
TEST(ProcessorLoads, APresetKeepsNamingGearWhoseFileIsGoneThroughASave)
{
    for (const bool capture : {true, false})
    {
        ReadyProcessor r;
        auto& p = r.p;
        const auto [bank, song, preset] = selectNewPreset(p);
        ASSERT_NE(preset, 0u);
        const auto id = capture ? sorvane::test::importNamCapture("wavenet.nam")
                                : sorvane::test::importImpulseResponse("vanishing room");
        const int index = indexOf(id);
        ASSERT_GT(index, 0) << id;
        ASSERT_TRUE(p.setSlotModuleIndex(0, index));
        ASSERT_TRUE(settle(p));
        ASSERT_EQ(slotModuleId(p, 0), id);
        // The mark to follow: 0.71 has to come through the first save, the loss of the file, the
        // second save and the return of the file.
        setPlain(p, "slot0_k0", 0.71f);
        ASSERT_TRUE(p.presetManager.saveCurrentPreset());

        juce::File gearFile;
        for (const auto& f : userModuleFiles())
            if (f.id == id)
                gearFile = f.file;
        // Renamed to kept.bin the gear is no longer found by refreshModuleIndex, as the check
        // below confirms, but its content is kept and can be moved back later.
        const auto keptCopy = gearFile.getSiblingFile("kept.bin");
        ASSERT_TRUE(gearFile.moveFileTo(keptCopy)) << id;
        refreshModuleIndex();
        // The gear counts as absent although its index stays assigned. That lets a preset go on
        // naming the index, and the same number fits again once the file is back.
        ASSERT_FALSE(ModuleIndexRegistry::getInstance().isPresent(index));

        ASSERT_TRUE(p.presetManager.loadPreset(preset));
        ASSERT_TRUE(settle(p));
        // The slot stays empty, while the parameter still holds the missing gear's index; the save
        // below relies on that difference.
        EXPECT_EQ(slotModuleId(p, 0), "") << id;
        setPlain(p, "slot1_k0", 0.33f);
        ASSERT_TRUE(p.presetManager.saveCurrentPreset());
        const auto file = p.presetManager.getPresetFile(bank, song, preset);
        EXPECT_EQ((int) savedValue(file, "slot0Module"), index) << id;
        EXPECT_NEAR(savedValue(file, "slot0_k0"), 0.71f, 0.001f) << id;

        ASSERT_TRUE(keptCopy.moveFileTo(gearFile));
        refreshModuleIndex();
        ASSERT_TRUE(p.presetManager.loadPreset(preset));
        ASSERT_TRUE(settle(p));
        EXPECT_EQ(slotModuleId(p, 0), id);
        EXPECT_NEAR(raw(p, "slot0_k0"), 0.71f, 0.001f) << id;
        // Empties the slot before the file is deleted, so that no slot still holds the gear when
        // it goes. The refresh afterwards leaves the index without it for the next round and the
        // next test.
        p.setSlotModuleIndex(0, 0);
        ASSERT_TRUE(settle(p));
        gearFile.deleteFile();
        refreshModuleIndex();
    }
}

// The user picks gear while the loader is busy, then loads a preset (or the host restores a state)
// before that pick is carried out: the pick is overtaken, and the loaded gear and knob values are
// what stays and what a save writes, also when they name the same gear.
TEST(ProcessorLoads, APresetLoadedBeforeAQueuedGearChoiceRunsKeepsItsGearAndKnobs)
{
    struct Case
    {
        const char* chosen;
        const char* loadedGear;
        bool hostRestore;
    };
    // The second row picks and loads the same gear. The module id cannot tell there which request
    // won; only the knob can, since the overtaken pick would have put in the gear's default.
    const Case cases[] = {{"builtin.delay", "builtin.chorus", false},
                          {"builtin.delay", "builtin.delay", false},
                          {"builtin.delay", "builtin.chorus", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.loadedGear) + (c.hostRestore ? " restored" : " preset"));
        ReadyProcessor r;
        auto& p = r.p;
        const auto [bank, song, preset] = selectNewPreset(p);
        ASSERT_NE(preset, 0u);

        constexpr float loadedKnob = 0.83f;
        // Guards the test's own numbers: with a default within 0.05 of 0.83, a knob wrongly reset
        // to the default could pass for the loaded one.
        ASSERT_GT(std::abs(firstKnobDefault(c.chosen) - loadedKnob), 0.05f);
        setPlain(p, "slot0_k0", loadedKnob);
        writePreset(p, bank, song, preset, {{0, c.loadedGear}});
        const auto file = p.presetManager.getPresetFile(bank, song, preset);
        // The file holds 0.83 and the live knob now 0.1, so 0.83 at the end can only come from the
        // load.
        setPlain(p, "slot0_k0", 0.1f);

        // Keeps the pick below queued until the preset or host state has been applied; released
        // afterwards, the loader meets a request that is out of date.
        LoaderHold hold(p);
        ASSERT_TRUE(p.setSlotModuleIndex(0, indexOf(c.chosen)));
        if (c.hostRestore)
        {
            // A preset file has the same XML form as the state a host saves, so wrapped as a
            // binary chunk it can play the host's restore.
            juce::MemoryBlock chunk;
            juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(file), chunk);
            p.setStateInformation(chunk.getData(), (int) chunk.getSize());
        }
        else
        {
            ASSERT_TRUE(p.presetManager.loadPreset(preset));
        }
        hold.release();
        ASSERT_TRUE(settle(p));

        EXPECT_EQ(slotModuleId(p, 0), c.loadedGear);
        EXPECT_NEAR(raw(p, "slot0_k0"), loadedKnob, 0.001f);
        // Asked only after a preset load: a late pick that still reset a knob would make the
        // preset look edited. A host state need not match the selected preset.
        if (!c.hostRestore)
            EXPECT_FALSE(p.presetManager.isPresetModified());
    }
}

// In the load modes that keep gear ahead, a song change loads its preset once the preloading job is
// done; until then the sound is the previous preset's, and a save would write it over the new one.
TEST(ProcessorLoads, ASaveBeforeASongChangesPresetHasLoadedWritesNothing)
{
    ReadyProcessor r;
    auto& p = r.p;
    auto& pm = p.presetManager;
    p.setLoadMode((int) SorvaneAudioProcessor::LoadMode::Song);
    ASSERT_TRUE(settle(p));
    const auto [bank, firstSong, firstPreset] = selectNewPreset(p);
    ASSERT_NE(firstPreset, 0u);
    const auto otherSong = pm.createSong(bank);
    ASSERT_NE(otherSong, 0u);
    const auto otherPreset = pm.getPresetIds(bank, otherSong)[0];
    writePreset(p, bank, firstSong, firstPreset, {{0, "builtin.chorus"}});
    writePreset(p, bank, otherSong, otherPreset, {{0, "builtin.delay"}});
    const auto otherFile = pm.getPresetFile(bank, otherSong, otherPreset);
    // The text before the song change, against which the file is compared after the refused save.
    const auto otherText = otherFile.loadFileAsString();
    ASSERT_TRUE(pm.loadPreset(firstPreset));
    ASSERT_TRUE(settle(p));
    ASSERT_EQ(slotModuleId(p, 0), "builtin.chorus");

    LoaderHold hold(p);
    // Passing 0 names no particular preset; the selection then falls on the song's first one, as
    // the next check shows.
    p.onSongChanged(otherSong, 0);
    // The selection moves at once, while the gear and values follow after the job. A save in
    // between would pair the new preset's file with the old preset's sound.
    ASSERT_EQ(pm.currentPresetId(), otherPreset);
    EXPECT_TRUE(pm.isSelectedPresetLoading());
    EXPECT_FALSE(pm.saveCurrentPreset());
    EXPECT_EQ(otherFile.loadFileAsString(), otherText);

    hold.release();
    ASSERT_TRUE(settle(p));
    EXPECT_EQ(slotModuleId(p, 0), "builtin.delay");
    EXPECT_FALSE(pm.isSelectedPresetLoading());
    // The refusal ends with the load: the same call now succeeds and writes the delay's index.
    EXPECT_TRUE(pm.saveCurrentPreset());
    EXPECT_EQ(savedValue(otherFile, "slot0Module"), (float) indexOf("builtin.delay"));

    // A project the host restores meanwhile (here one without a selection) is the sound from then on.
    LoaderHold secondHold(p);
    p.onSongChanged(firstSong, 0);
    ASSERT_TRUE(pm.isSelectedPresetLoading());
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(otherFile), chunk);
    p.setStateInformation(chunk.getData(), (int) chunk.getSize());
    // Already false while the loader is still held, so it is the restore that ends the wait, not
    // the end of the preloading job.
    EXPECT_FALSE(pm.isSelectedPresetLoading());
    secondHold.release();
    ASSERT_TRUE(settle(p));
    EXPECT_TRUE(pm.saveCurrentPreset());
}

// A foot controller sends a second bank, song or program change while the gear of the first is still
// being prepared: once the first preparation has finished but before its preset was loaded, the
// older change must not load its preset over the newer choice, nor keep the newer one from loading.
TEST(ProcessorLoads, ASecondSongChoiceWhileTheFirstIsPreparingIsTheOneLoaded)
{
    struct Case
    {
        const char* first;
        std::function<void(SorvaneAudioProcessor&, unsigned bank, unsigned otherSong)> choose;
    };
    // Each entry starts a preparation for a choice that is not the target. They differ in the path
    // taken, a song with its first preset or a whole bank.
    const Case cases[] = {
        {"a song change", [](SorvaneAudioProcessor& p, unsigned, unsigned song) { p.onSongChanged(song, 0); }},
        {"a bank change", [](SorvaneAudioProcessor& p, unsigned bank, unsigned) { p.onBankChanged(bank); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        ReadyProcessor r;
        auto& p = r.p;
        auto& pm = p.presetManager;
        p.setLoadMode((int) SorvaneAudioProcessor::LoadMode::Song);
        ASSERT_TRUE(settle(p));
        const auto [bank, firstSong, firstPreset] = selectNewPreset(p);
        ASSERT_NE(firstPreset, 0u);
        const auto otherSong = pm.createSong(bank);
        const auto targetSong = pm.createSong(bank);
        ASSERT_NE(otherSong, 0u);
        ASSERT_NE(targetSong, 0u);
        while (pm.getPresetIds(bank, targetSong).size() < 2)
            ASSERT_NE(pm.createPreset(bank, targetSong), 0u);
        // The target is the song's second preset on purpose: falling back to the first one would
        // then show up as wrong gear.
        const auto target = pm.getPresetIds(bank, targetSong)[1];
        // The slots tell which preset was loaded: a chorus in slot 0 means the starting preset,
        // one in slot 1 the overtaken song, a delay in slot 1 the target song's first preset, and
        // a delay in slot 2 the target itself.
        writePreset(p, bank, firstSong, firstPreset, {{0, "builtin.chorus"}});
        writePreset(p, bank, otherSong, pm.getPresetIds(bank, otherSong)[0], {{1, "builtin.chorus"}});
        writePreset(p, bank, targetSong, pm.getPresetIds(bank, targetSong)[0], {{1, "builtin.delay"}});
        writePreset(p, bank, targetSong, target, {{2, "builtin.delay"}});
        ASSERT_TRUE(pm.loadPreset(firstPreset));
        ASSERT_TRUE(settle(p));

        c.choose(p, bank, otherSong);
        // A settle would not do here, because it pumps messages and would carry out the completion
        // that has to be overtaken.
        p.loader.waitUntilIdle(); // prepared; its completion waits for the message loop
        p.onSongChanged(targetSong, target);
        ASSERT_TRUE(settle(p));

        EXPECT_EQ(pm.currentSongId(), targetSong);
        EXPECT_EQ(pm.currentPresetId(), target);
        EXPECT_EQ(slotModuleId(p, 0), "");
        EXPECT_EQ(slotModuleId(p, 1), "");
        EXPECT_EQ(slotModuleId(p, 2), "builtin.delay");
    }
}

TEST(ProcessorLoads, SongModeCachesTheLargestCountPerPresetAndLoadsFromIt)
{
    ReadyProcessor r;
    auto& p = r.p;
    const auto bank = p.presetManager.createBank();
    ASSERT_NE(bank, 0u);
    if (p.presetManager.getSongIds(bank).isEmpty())
        p.presetManager.createSong(bank);
    const auto song = p.presetManager.getSongIds(bank)[0]; // the song a bank change selects
    ASSERT_NE(song, 0u);
    auto presets = p.presetManager.getPresetIds(bank, song);
    while (presets.size() < 3)
    {
        p.presetManager.createPreset(bank, song);
        presets = p.presetManager.getPresetIds(bank, song);
    }
    // The three presets need 2, 0 and 1 delays and 0, 1 and 1 choruses. Only one preset plays at a
    // time, so the cache needs the largest count per gear, 2 and 1, and not the sums, 3 and 2.
    writePreset(p, bank, song, presets[0], {{0, "builtin.delay"}, {1, "builtin.delay"}});
    writePreset(p, bank, song, presets[1], {{0, "builtin.chorus"}});
    writePreset(p, bank, song, presets[2], {{2, "builtin.delay"}, {3, "builtin.chorus"}});

    ASSERT_EQ(p.loadMode.load(), (int) SorvaneAudioProcessor::LoadMode::Song);
    p.onBankChanged(bank);
    ASSERT_TRUE(settle(p));
    EXPECT_EQ(p.moduleCache["builtin.delay"].size(), 2u);
    EXPECT_EQ(p.moduleCache["builtin.chorus"].size(), 1u);
    EXPECT_EQ(p.presetManager.currentPresetId(), presets[0]);
    EXPECT_EQ(slotModuleId(p, 0), "builtin.delay");
    EXPECT_EQ(slotModuleId(p, 1), "builtin.delay");

    // A preset the cache serves is installed by the load itself, with no job.
    p.presetManager.loadPreset(presets[2]);
    EXPECT_EQ(slotModuleId(p, 2), "builtin.delay");
    EXPECT_EQ(slotModuleId(p, 3), "builtin.chorus");
    // The third preset names nothing for slot 0, so the delay of the first preset has to leave it.
    EXPECT_EQ(p.slotChain.getSlot(0).getActiveModule(), nullptr);
    EXPECT_TRUE(p.loader.isIdle());
    ASSERT_TRUE(settle(p));
    // The delay in slot 2 is one of the two already cached; loading the preset has not added a
    // third.
    EXPECT_EQ(p.moduleCache["builtin.delay"].size(), 2u);
    // Bank mode covers every song of the bank: another song needs three delays in one preset.
    const auto other = p.presetManager.createSong(bank);
    ASSERT_NE(other, 0u);
    writePreset(p, bank, other, p.presetManager.getPresetIds(bank, other)[0],
                {{0, "builtin.delay"}, {1, "builtin.delay"}, {2, "builtin.delay"}});
    p.setLoadMode((int) SorvaneAudioProcessor::LoadMode::Bank);
    ASSERT_TRUE(settle(p));
    // The largest count over all songs of the bank is now the new song's 3, while one chorus is
    // still enough.
    EXPECT_EQ(p.moduleCache["builtin.delay"].size(), 3u);
    EXPECT_EQ(p.moduleCache["builtin.chorus"].size(), 1u);

    // All mode holds at least one of every gear that can be created.
    p.setLoadMode((int) SorvaneAudioProcessor::LoadMode::All);
    ASSERT_TRUE(settle(p));
    // Cabinets for which isCab412Id holds are left out of this check; the package test further
    // down installs packages before it puts one into a slot.
    for (const auto& b : builtinModuleList())
        if (!isCab412Id(b.id))
            EXPECT_GE(p.moduleCache[b.id].size(), 1u) << b.id;
    EXPECT_EQ(p.moduleCache["builtin.delay"].size(), 3u); // nothing pruned
}

namespace
{
// The host's side of the parameters: the last value the processor reported for each.
struct HostView : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        // Reports arrive on whichever thread writes the parameter, the host's or the message
        // thread, so the map is locked for both writing and reading.
        const std::lock_guard lock(mutex);
        last[index] = value;
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    float lastFor(SorvaneAudioProcessor& p, const juce::String& id)
    {
        const std::lock_guard lock(mutex);
        const auto it = last.find(p.apvts.getParameter(id)->getParameterIndex());
        // Reported values are normalised, so -1 lies outside their range and marks a parameter the
        // host was never told about.
        return it != last.end() ? it->second : -1.0f;
    }
    std::mutex mutex;
    std::map<int, float> last;
};

// Every new instance starts on the library's current preset; while this lives, that preset has a
// chorus in slot 0 and every other value at its default.
struct ChorusStartupPreset
{
    ChorusStartupPreset()
    {
        // This instance ends with the constructor. What remains is the file it wrote, which is how
        // the instances created later come to see the chorus.
        SorvaneAudioProcessor setup;
        auto& pm = setup.presetManager;
        file = pm.getCurrentPresetFile();
        // The original bytes are read before the file is overwritten, so that the destructor can
        // put them back for the tests that follow.
        EXPECT_TRUE(file.loadFileAsData(original));
        writePreset(setup, pm.currentBankId(), pm.currentSongId(), pm.currentPresetId(), {{0, "builtin.chorus"}});
    }
    ~ChorusStartupPreset() { file.replaceWithData(original.getData(), original.getSize()); }

    juce::File file;
    juce::MemoryBlock original;
};

// A host's first prepare and its first blocks of silence: the order in which a new instance starts.
void startPlaying(SorvaneAudioProcessor& p)
{
    // Nothing here pumps the message loop, so start-up steps that wait for it come later, in the
    // caller's settle.
    p.prepareToPlay(48000.0, 256);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block(2, 256);
    for (int i = 0; i < 20; ++i)
    {
        // Cleared each time because processBlock works in place and leaves its output in the
        // block.
        block.clear();
        p.processBlock(block, midi);
    }
}
} // namespace

TEST(ProcessorLoads, WhatAHostWritesBeforeOrWhileTheFirstPresetArrivesIsKept)
{
    const ChorusStartupPreset startupPreset;

    struct Case
    {
        const char* name;
        bool module;       // the host also picks the gear of slot 3
        bool whileLoading; // the writes arrive while the preset is being applied
        int presetLoads;
    };
    // A gain and a knob alone do not stop the start-up preset, so one load is expected. Gear
    // picked before the prepare does stop it, giving 0. In the last row the load has already begun
    // when the gear is picked, so it still counts as 1.
    const Case cases[] = {
        {"a gain and a knob before the first prepare", false, false, 1},
        {"a gain, a knob and a module before the first prepare", true, false, 0},
        {"a gain, a knob and a module while the preset is applied", true, true, 1},
    };
    const float knob = 0.8f;
    const float gainDb = 6.0f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SorvaneAudioProcessor p;
        HostView host;
        p.addListener(&host);
        // Declared after p and host, so it runs before either is destroyed, also when an ASSERT
        // leaves the test early.
        const juce::ScopeGuard unlisten{[&] { p.removeListener(&host); }};

        // A host sets parameters from its own thread.
        const auto hostWrites = [&]
        {
            // Joined before returning, so the writes are complete when hostWrites ends. Called
            // from onBeforeLoad, this holds the load up until then, so a parameter write that
            // waited for the loading thread would lock up here.
            std::thread(
                [&]
                {
                    setPlain(p, "inputGain", gainDb);
                    setPlain(p, "slot3_k0", knob);
                    if (c.module)
                        setPlain(p, "slot3Module", (float) indexOf("builtin.delay"));
                })
                .join();
        };
        int loads = 0;
        auto before = p.presetManager.onBeforeLoad;
        p.presetManager.onBeforeLoad = [&]
        {
            before();
            ++loads;
            // The load has begun and its values are about to be applied, which is the moment when
            // they could overwrite what the host writes.
            if (c.whileLoading)
                hostWrites();
        };

        if (!c.whileLoading)
            hostWrites();
        startPlaying(p);
        ASSERT_TRUE(settle(p));
        // The result is not checked here: if the gear does not arrive in time, the check of slot 3
        // below reports it.
        pumpUntil([&] { return !c.module || slotModuleId(p, 3).isNotEmpty(); }, 2000);
        ASSERT_TRUE(settle(p));

        EXPECT_EQ(loads, c.presetLoads);
        EXPECT_FLOAT_EQ(raw(p, "inputGain"), gainDb);
        // Looks at the gain the audio path uses and not just at the parameter: 6 dB is 10^(6/20),
        // about 1.995.
        EXPECT_FLOAT_EQ(p.slotChain.inputGain.load(), std::pow(10.0f, gainDb / 20.0f));
        EXPECT_NEAR(raw(p, "slot3_k0"), knob, 1.0e-6f);
        // The last value reported to the host has to match the one in force, or the host would
        // show and save something else. Reports are normalised, hence getValue and not the plain 6
        // dB.
        EXPECT_NEAR(host.lastFor(p, "inputGain"), p.apvts.getParameter("inputGain")->getValue(), 1.0e-6f);
        EXPECT_NEAR(host.lastFor(p, "slot3_k0"), knob, 1.0e-6f);
        if (c.module)
        {
            EXPECT_EQ(slotModuleId(p, 3), "builtin.delay");
            EXPECT_EQ((int) raw(p, "slot3Module"), indexOf("builtin.delay"));
            // The knob also has to reach the delay itself, whose parameter 0 belongs to the slot's
            // _k0.
            if (auto* delay = p.slotChain.getSlot(3).getActiveModule())
                EXPECT_NEAR(delay->getParameter(0), knob, 1.0e-6f);
        }
        if (c.presetLoads > 0)
        {
            EXPECT_EQ(slotModuleId(p, 0), "builtin.chorus"); // the rest of the preset still applies
            // The host's values differ from what the preset file holds, so the preset has to show
            // as edited.
            EXPECT_TRUE(p.presetManager.isPresetModified());
        }
    }
}

// A program change from a foot controller while a new instance is still starting: the preset it
// chose, not the first preset of its song, is the one loaded once the start-up is done.
TEST(ProcessorLoads, ASongChosenWhileANewInstanceStartsIsTheOneLoaded)
{
    // Kept outside the block because the instance that creates them ends with it; the new instance
    // finds the same ids in the library.
    unsigned bank = 0, targetSong = 0, target = 0;
    {
        SorvaneAudioProcessor setup;
        auto& pm = setup.presetManager;
        const auto place = selectNewPreset(setup);
        bank = place.bank;
        targetSong = pm.createSong(bank);
        ASSERT_NE(targetSong, 0u);
        while (pm.getPresetIds(bank, targetSong).size() < 2)
            ASSERT_NE(pm.createPreset(bank, targetSong), 0u);
        target = pm.getPresetIds(bank, targetSong)[1];
        writePreset(setup, bank, place.song, place.preset, {{0, "builtin.chorus"}});
        writePreset(setup, bank, targetSong, pm.getPresetIds(bank, targetSong)[0], {{1, "builtin.delay"}});
        writePreset(setup, bank, targetSong, target, {{2, "builtin.delay"}});
    }

    SorvaneAudioProcessor p;
    auto& pm = p.presetManager;
    // Selected before the first prepare, so that the start-up begins from this bank, whose
    // starting preset would put a chorus into slot 0.
    pm.selectBank(bank);
    ASSERT_EQ(p.loadMode.load(), (int) SorvaneAudioProcessor::LoadMode::Song);
    {
        // The hold lasts to the end of the block, so the start-up job cannot be done before the
        // song is chosen.
        LoaderHold hold(p);
        startPlaying(p);
        p.onSongChanged(targetSong, target);
    }
    ASSERT_TRUE(settle(p));

    EXPECT_EQ(pm.currentSongId(), targetSong);
    EXPECT_EQ(pm.currentPresetId(), target);
    EXPECT_EQ(slotModuleId(p, 0), "");
    EXPECT_EQ(slotModuleId(p, 1), "");
    EXPECT_EQ(slotModuleId(p, 2), "builtin.delay");
}

TEST(ProcessorLoads, AStateTheHostRestoresWhileTheFirstPresetArrivesReplacesIt)
{
    const ChorusStartupPreset startupPreset;
    const float knob = 0.8f;
    const float gainDb = 6.0f;

    // The host's saved state: a gain, a knob and a delay in slot 3; no chorus.
    juce::MemoryBlock chunk;
    {
        SorvaneAudioProcessor saved;
        setPlain(saved, "inputGain", gainDb);
        setPlain(saved, "slot3_k0", knob);
        setPlain(saved, "slot3Module", (float) indexOf("builtin.delay"));
        saved.getStateInformation(chunk);
    }

    SorvaneAudioProcessor p;
    HostView host;
    p.addListener(&host);
    const juce::ScopeGuard unlisten{[&] { p.removeListener(&host); }};

    // A host that reopens a session restores each instance from its own thread right after the first
    // prepare, without waiting for the message thread, which may be applying the start-up preset.
    std::thread restore;
    // Called once by hand and once by the guard below, hence the joinable check: joining twice is
    // an error.
    const auto joinRestore = [&]
    {
        if (restore.joinable())
            restore.join();
    };
    // Declared after p and chunk, so on an early exit the thread is joined before the objects it
    // uses are destroyed. Destroying a thread that is still joinable would end the program.
    const juce::ScopeGuard joined{joinRestore};
    int loads = 0;
    auto before = p.presetManager.onBeforeLoad;
    p.presetManager.onBeforeLoad = [&]
    {
        before();
        // Only the first load starts a restore. A second one would assign to a thread that may
        // still be joinable, which ends the program.
        if (++loads > 1)
            return;
        // Shared with the thread because the callback stops waiting after 500 ms and may return
        // before the restore has finished.
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        restore = std::thread(
            [&p, &chunk, done]
            {
                p.setStateInformation(chunk.getData(), (int) chunk.getSize());
                done->set_value();
            });
        // Long enough for the restore to land inside the load unless something holds it back.
        finished.wait_for(std::chrono::milliseconds(500));
    };

    startPlaying(p);
    ASSERT_TRUE(settle(p));
    joinRestore();
    // Waits for both halves of the replacement: the restored delay has arrived in slot 3 and the
    // preset's chorus has left slot 0.
    pumpUntil([&] { return slotModuleId(p, 3).isNotEmpty() && slotModuleId(p, 0).isEmpty(); }, 2000);
    ASSERT_TRUE(settle(p));

    EXPECT_EQ(loads, 1);
    EXPECT_FLOAT_EQ(raw(p, "inputGain"), gainDb);
    EXPECT_FLOAT_EQ(p.slotChain.inputGain.load(), std::pow(10.0f, gainDb / 20.0f));
    EXPECT_NEAR(raw(p, "slot3_k0"), knob, 1.0e-6f);
    // The start-up preset wrote the chorus here; 0 shows that the restored state replaced it
    // instead of being mixed with it.
    EXPECT_EQ((int) raw(p, "slot0Module"), 0);
    EXPECT_EQ(slotModuleId(p, 0), "");
    EXPECT_EQ(slotModuleId(p, 3), "builtin.delay");
    if (auto* delay = p.slotChain.getSlot(3).getActiveModule())
        EXPECT_NEAR(delay->getParameter(0), knob, 1.0e-6f);
    EXPECT_NEAR(host.lastFor(p, "slot3_k0"), knob, 1.0e-6f);
}

//==============================================================================
TEST(ProcessorState, SelectionRoundTripWithPendingIds)
{
    SorvaneAudioProcessor source;
    const auto bank = source.presetManager.createBank();
    ASSERT_NE(bank, 0u);
    setPlain(source, "slot1_k2", 0.31f);
    juce::MemoryBlock chunk;
    source.getStateInformation(chunk);

    // The saved song and preset are not in the library: they stay pending and are written again.
    auto xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), (int) chunk.getSize());
    ASSERT_NE(xml, nullptr);
    // The bank exists in the library both instances use, while the song and preset do not. One id
    // can therefore be resolved while the other two have to wait.
    xml->setAttribute("currentBankId", PresetManager::toHexId(bank));
    xml->setAttribute("currentSongId", "002a");
    xml->setAttribute("currentPresetId", "10000");
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary(*xml, edited);

    SorvaneAudioProcessor p;
    p.setStateInformation(edited.getData(), (int) edited.getSize());
    ASSERT_TRUE(settle(p));
    EXPECT_NEAR(raw(p, "slot1_k2"), 0.31f, 0.006f);
    EXPECT_EQ(p.presetManager.currentBankId(), bank);
    // No song counts as selected, although the saved id is remembered: the state written below
    // still has to name 002a.
    EXPECT_EQ(p.presetManager.currentSongId(), 0u);

    juce::MemoryBlock again;
    p.getStateInformation(again);
    const auto out = juce::AudioProcessor::getXmlFromBinary(again.getData(), (int) again.getSize());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->getStringAttribute("currentBankId"), PresetManager::toHexId(bank));
    EXPECT_EQ(out->getStringAttribute("currentSongId"), "002a");
    EXPECT_EQ(out->getStringAttribute("currentPresetId"), "10000");
}

TEST(ProcessorState, ChunksThatAreNotOursChangeNothing)
{
    SorvaneAudioProcessor p;
    p.prepareToPlay(96000.0, 256);
    ASSERT_TRUE(settle(p));
    setPlain(p, "slot0_k1", 0.77f);

    const char junk[] = "definitely not a state";
    p.setStateInformation(junk, (int) sizeof(junk));
    // Unlike the junk before, this decodes as proper XML and even names an existing parameter,
    // without a value. Its root tag is what has to get it refused before slot0_k1 is touched.
    juce::XmlElement other("SomethingElse");
    other.createNewChildElement("PARAM")->setAttribute("id", "slot0_k1");
    juce::MemoryBlock otherChunk;
    juce::AudioProcessor::copyXmlToBinary(other, otherChunk);
    p.setStateInformation(otherChunk.getData(), (int) otherChunk.getSize());

    // Asked without a settle: a refused chunk must not even start a reload, which would withdraw
    // the ready state first.
    EXPECT_TRUE(p.engineReady.load());
    EXPECT_TRUE(p.loader.isIdle());
    EXPECT_NEAR(raw(p, "slot0_k1"), 0.77f, 0.006f);
}

TEST(ProcessorState, LegacyEqMovesIntoTheEqSlot)
{
    SorvaneAudioProcessor source;
    juce::MemoryBlock chunk;
    source.getStateInformation(chunk);
    auto xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), (int) chunk.getSize());
    ASSERT_NE(xml, nullptr);
    // Puts the EQ gear into slot 2, because the old values need a slot with that gear to move
    // into.
    for (auto* child : xml->getChildIterator())
        if (child->getStringAttribute("id") == "slot2Module")
            child->setAttribute("value", indexOf("builtin.eq"));
    // The old id carries no slot prefix. With the EQ in slot 2, eq_b0_gain has to arrive as
    // slot2_eq_b0_gain, and in band 0 of that slot's store.
    auto* legacy = xml->createNewChildElement("PARAM");
    legacy->setAttribute("id", "eq_b0_gain");
    legacy->setAttribute("value", 6.0);
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary(*xml, edited);

    SorvaneAudioProcessor p;
    p.setStateInformation(edited.getData(), (int) edited.getSize());
    EXPECT_FLOAT_EQ(raw(p, "slot2_eq_b0_gain"), 6.0f);
    EXPECT_FLOAT_EQ(p.eqStores[2].bands[0].gainDb.load(), 6.0f);
    // No old id may stay in the tree, or the next save would write it out again beside its slot
    // parameter.
    for (const auto& child : p.apvts.copyState())
        EXPECT_FALSE(child.getProperty("id").toString().startsWith("eq_"));
    ASSERT_TRUE(settle(p));
    EXPECT_EQ(slotModuleId(p, 2), "builtin.eq");
}

TEST(ProcessorState, AbCompareClonesFirstAndKeepsTheExcludedValues)
{
    ReadyProcessor r;
    auto& p = r.p;
    int resets = 0;
    p.onAbReset = [&] { ++resets; };

    setPlain(p, "slot0_k0", 0.2f);
    // There is no B side yet, so the first toggle stores the present state for both sides. The
    // switch to B then changes nothing that can be heard.
    p.toggleAbCompare();
    EXPECT_EQ(p.abSide, 1);
    ASSERT_TRUE(p.abSnapshots[0].isValid());
    ASSERT_TRUE(p.abSnapshots[1].isValid());
    EXPECT_TRUE(p.abSnapshots[0].isEquivalentTo(p.abSnapshots[1]));
    EXPECT_NEAR(raw(p, "slot0_k0"), 0.2f, 0.006f);

    // Side B is showing now, so the 0.7 belongs to B, while A keeps the 0.2 in its snapshot.
    setPlain(p, "slot0_k0", 0.7f);
    setPlain(p, "inputGain", -6.0f);
    p.toggleAbCompare(); // back to A
    EXPECT_EQ(p.abSide, 0);
    EXPECT_NEAR(raw(p, "slot0_k0"), 0.2f, 0.006f);
    EXPECT_NEAR(raw(p, "inputGain"), -6.0f, 0.05f); // excluded: keeps its live value
    p.toggleAbCompare();                            // and B again
    EXPECT_NEAR(raw(p, "slot0_k0"), 0.7f, 0.006f);
    // Switching sides is not a reset; the callback is meant for the moment when both snapshots are
    // thrown away.
    EXPECT_EQ(resets, 0);

    // A preset load clears both sides and shows A.
    const auto preset = p.presetManager.currentPresetId();
    if (preset != 0)
    {
        p.presetManager.loadPreset(preset);
        EXPECT_EQ(p.abSide, 0);
        EXPECT_FALSE(p.abSnapshots[0].isValid());
        EXPECT_EQ(resets, 1);
    }
    ASSERT_TRUE(settle(p));
    p.onAbReset = nullptr;
}

//==============================================================================
TEST(ProcessorGainMatch, FactorsPerGearAndEachGearMeasuredOnce)
{
    ReadyProcessor r;
    auto& p = r.p;
    ASSERT_TRUE(p.setSlotModuleIndex(0, indexOf("builtin.delay")));
    ASSERT_TRUE(settle(p));

    auto& store = GainMatchStore::instance();
    // The key joins the gear id and the sample rate, so a value stored for 96 kHz is not used at
    // another rate.
    store.setDb(gainMatchKey("builtin.cab.412x212", 96000.0), -6.0f);
    store.setDb(gainMatchKey("test.amp.known", 96000.0), 6.0f);

    ManifestModule cab(fakeManifest("builtin.cab.412x212", "412x212", "cab"));
    ManifestModule known(fakeManifest("test.amp.known", "Known"));
    ManifestModule fresh(fakeManifest("test.amp.fresh", "Fresh"));
    ManifestModule freshAgain(fakeManifest("test.amp.fresh", "Fresh"));
    p.slotChain.getSlot(1).setModule(&cab);
    p.slotChain.getSlot(2).setModule(&known);
    p.slotChain.getSlot(3).setModule(&fresh);
    p.slotChain.getSlot(4).setModule(&freshAgain);

    p.applyGainMatch();
    // The plain delay gets no factor and stays at 1, unlike the cabinet, which is matched although
    // its id is a built-in one too.
    EXPECT_FLOAT_EQ(p.slotChain.getSlot(0).makeupGainTarget.load(), 1.0f);
    // The stored decibels become linear factors: -6 dB is 10^(-6/20) = 0.501187, and 6 dB is
    // 10^(6/20) = 1.995262.
    EXPECT_NEAR(p.slotChain.getSlot(1).makeupGainTarget.load(), 0.501187f, 1e-5f);
    EXPECT_NEAR(p.slotChain.getSlot(2).makeupGainTarget.load(), 1.995262f, 1e-5f);
    // Gear without a stored measurement plays at unity until one exists.
    EXPECT_FLOAT_EQ(p.slotChain.getSlot(3).makeupGainTarget.load(), 1.0f);

    // The fresh amp sits in slots 3 and 4 but is listed once, so it is measured once. The cabinet
    // and the known amp already have values for this rate, and the delay is not listed.
    EXPECT_EQ(p.gainMatchIdsToMeasure(96000.0), juce::StringArray{"test.amp.fresh"});
    // The store is the process's own: a rate no other test plays at has nothing measured yet.
    EXPECT_EQ(p.gainMatchIdsToMeasure(37800.0),
              juce::StringArray({"builtin.cab.412x212", "test.amp.known", "test.amp.fresh"}));

    // These modules live on the test's stack and go before r does. ReadyProcessor's destructor
    // looks only at cached modules, so the slots have to be emptied by hand.
    for (int s = 1; s <= 4; ++s)
        p.slotChain.getSlot(s).setModule(nullptr);
}

// Gear already sitting past the active count is not matched while it stays silent; raising the count
// (from the host's thread, as automation does) brings it in at its own factor, not at whatever the
// slot last held.
TEST(ProcessorGainMatch, GearInASlotThatBecomesActiveGetsItsFactor)
{
    ReadyProcessor r;
    auto& p = r.p;
    // Slots 0 to 5 are active, so slot 6, where the amp goes, is the first silent one.
    setPlain(p, "activeSlotCount", 6.0f);
    GainMatchStore::instance().setDb(gainMatchKey("test.amp.seventh", 96000.0), -6.0f);
    ManifestModule amp(fakeManifest("test.amp.seventh", "Seventh"));
    p.slotChain.getSlot(6).setModule(&amp);
    p.kickGainMatch();
    ASSERT_TRUE(settle(p));
    // The condition never holds, so this simply runs the message loop for 100 ms, giving a factor
    // set by mistake the time to show up.
    pumpUntil([] { return false; }, 100);
    EXPECT_FLOAT_EQ(p.slotChain.getSlot(6).makeupGainTarget.load(), 1.0f);

    std::thread host([&] { setPlain(p, "activeSlotCount", 7.0f); });
    host.join();
    // The parameter write has to be enough by itself, as nothing kicks the matching again: the
    // factor goes from 1 to -6 dB, which is 0.501187.
    EXPECT_TRUE(pumpUntil([&] { return std::abs(p.slotChain.getSlot(6).makeupGainTarget.load() - 0.501187f) < 1e-5f; },
                          3000))
        << p.slotChain.getSlot(6).makeupGainTarget.load();
    {
        // As a job swaps gear: the parameter-model thread may be reading this module.
        const std::lock_guard swapping(p.moduleSwapMutex);
        p.slotChain.getSlot(6).setModule(nullptr);
    }
}

TEST(ProcessorGainMatch, AKickWhileAJobRunsWaitsForTheIdleStep)
{
    ReadyProcessor r;
    auto& p = r.p;
    GainMatchStore::instance().setDb(gainMatchKey("test.amp.pending", 96000.0), 12.0f);
    ManifestModule amp(fakeManifest("test.amp.pending", "Pending"));

    LoaderHold hold(p);
    p.slotChain.getSlot(5).setModule(&amp);
    p.kickGainMatch();
    // The result is not checked because the next line tests the same flag and reports it.
    pumpUntil([&] { return p.gainMatchPending.load(); }, 2000);
    EXPECT_TRUE(p.gainMatchPending.load());
    // Still at unity: while a job runs the kick is only noted, and the gear in the slots may be
    // about to change.
    EXPECT_FLOAT_EQ(p.slotChain.getSlot(5).makeupGainTarget.load(), 1.0f);

    hold.release();
    ASSERT_TRUE(settle(p));
    // No second kick was made, so the noted one was carried out once the loader was idle: 12 dB is
    // 10^(12/20) = 3.981072.
    EXPECT_NEAR(p.slotChain.getSlot(5).makeupGainTarget.load(), 3.981072f, 1e-4f);
    {
        // As a job swaps gear: the parameter-model thread may be reading this module.
        const std::lock_guard swapping(p.moduleSwapMutex);
        p.slotChain.getSlot(5).setModule(nullptr);
    }
}

TEST(ProcessorState, ARestoreOnAHostThreadLeavesTheMessageThreadsStateToTheMessageThread)
{
    SorvaneAudioProcessor source;
    const auto bank = source.presetManager.createBank();
    ASSERT_NE(bank, 0u);
    source.presetManager.selectBank(bank);
    // Until its preset has loaded, a project names the selection it still sounds like.
    ASSERT_TRUE(source.presetManager.loadPreset(source.presetManager.currentPresetId()));
    setPlain(source, "slot5Module", (float) indexOf("builtin.flanger"));
    juce::MemoryBlock chunk;
    source.getStateInformation(chunk);

    SorvaneAudioProcessor p;
    p.prepareToPlay(96000.0, 256);
    ASSERT_TRUE(settle(p));
    // Switches to side B, so that the reset, which goes back to side 0, can be noticed.
    p.toggleAbCompare();
    bool resetOnMessageThread = false;
    // Stays false when the reset never comes or when it runs on the host's thread, so one flag
    // covers both.
    p.onAbReset = [&] { resetOnMessageThread = juce::MessageManager::existsAndIsCurrentThread(); };

    std::thread host([&] { p.setStateInformation(chunk.getData(), (int) chunk.getSize()); });
    host.join();
    // The restore has withdrawn readiness, so the settle below waits for the message thread's
    // share of the work as well.
    EXPECT_FALSE(p.engineReady.load());
    EXPECT_EQ(p.abSide, 1); // not touched from the host's thread

    ASSERT_TRUE(settle(p));
    EXPECT_TRUE(resetOnMessageThread);
    EXPECT_EQ(p.abSide, 0);
    EXPECT_EQ(p.presetManager.currentBankId(), bank);
    EXPECT_EQ(slotModuleId(p, 5), "builtin.flanger");
    p.onAbReset = nullptr;
}

TEST(ProcessorPackages, PackageGearAndTheCabinetBlendAreInstalledAndNamed)
{
    namespace gear = sorvane::test::gear;
    gear::clearInstalledPackages();
    gear::installSystem({"amp.zolx", "koskar.zolx", "nerrow.zolx"});
    {
        // The inner block ends the processor before the packages are cleared, so no live instance
        // still uses their files.
        SorvaneAudioProcessor p;
        p.prepareToPlay(48000.0, 256);
        ASSERT_TRUE(settle(p));
        const int amp = ModuleIndexRegistry::getInstance().indexForId("test.amp");
        const int cab = ModuleIndexRegistry::getInstance().indexForId("builtin.cab.412x212");
        ASSERT_GT(amp, 0);
        ASSERT_TRUE(p.setSlotModuleIndex(0, amp));
        ASSERT_TRUE(p.setSlotModuleIndex(1, cab));
        ASSERT_TRUE(settle(p));
        EXPECT_EQ(slotModuleId(p, 0), "test.amp") << p.getSlotLoadError(0);
        EXPECT_EQ(slotModuleId(p, 1), "builtin.cab.412x212") << p.getSlotLoadError(1);
        // The names come from the gear that is really in the slot, which ties the package's
        // manifest to the slot's parameters.
        EXPECT_TRUE(nameOf(p, "slot0_k0").startsWith("S0: Test Amp 0 ")) << nameOf(p, "slot0_k0");
        EXPECT_TRUE(nameOf(p, "slot1_k0").startsWith("S1: 412x212 ")) << nameOf(p, "slot1_k0");
        if (auto* m = p.slotChain.getSlot(0).getActiveModule())
            EXPECT_EQ(m->getLoadStatus(), 0);
        if (auto* m = p.slotChain.getSlot(1).getActiveModule())
            EXPECT_EQ(m->getLoadStatus(), 0);
    }
    gear::clearInstalledPackages();
}

namespace
{
// Feeds a constant 0.1 into the left channel and returns the last left sample of the last block,
// where the output has had the longest time to settle. With no blocks the result is 0.
float playBlocks(SorvaneAudioProcessor& p, int blocks, int n = 256)
{
    juce::AudioBuffer<float> buffer(2, n);
    juce::MidiBuffer midi;
    float last = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        // Filled anew for each block, since processBlock leaves its output in the same buffer.
        buffer.clear();
        for (int i = 0; i < n; ++i)
            buffer.setSample(0, i, 0.1f);
        p.processBlock(buffer, midi);
        last = buffer.getSample(0, n - 1);
    }
    return last;
}
} // namespace

TEST(ProcessorPackages, NeuralKnobsReachTheParamModelOnlyOffTheAudioThread)
{
    namespace gear = sorvane::test::gear;
    gear::clearInstalledPackages();
    gear::installSystem({"amp.zolx"});
    {
        SorvaneAudioProcessor p;
        p.prepareToPlay(48000.0, 256);
        ASSERT_TRUE(settle(p));
        ASSERT_TRUE(p.setSlotModuleIndex(0, indexOf("test.amp")));
        ASSERT_TRUE(settle(p));
        auto* m = dynamic_cast<halvek::DynamicModule*>(p.slotChain.getSlot(0).getActiveModule());
        ASSERT_NE(m, nullptr);
        p.releaseResources(); // no parameter-model thread: only explicit steps run the param model
        EXPECT_FLOAT_EQ(raw(p, "slot0_k0"), 0.5f);
        EXPECT_FLOAT_EQ(m->getConditioningSum(), 2.0f);

        struct Case
        {
            const char* id;
            float value;
            float sum; // gain + 0.5, + A + 2 B
        };
        // The rows build on each other from a start of 2.0 with the knob at 0.5. Knob 1 gives 2.5
        // and knob 0 gives 1.5; the switch adds 1 for 2.5, the knob back at 0.5 gives 3.0, and the
        // switch off returns to 2.0. Changing their order changes the expected sums.
        const Case cases[] = {{"slot0_k0", 1.0f, 2.5f},
                              {"slot0_k0", 0.0f, 1.5f},
                              {"slot0_s0", 1.0f, 2.5f},
                              {"slot0_k0", 0.5f, 3.0f},
                              {"slot0_s0", 0.0f, 2.0f}};
        for (const auto& c : cases)
        {
            const float before = m->getConditioningSum();
            setPlain(p, c.id, c.value);
            // Four blocks run after the write and the sum stays as it was: processing audio must
            // not run the parameter model. The new value shows only after updateParamModels.
            playBlocks(p, 4);
            EXPECT_FLOAT_EQ(m->getConditioningSum(), before) << c.id << " " << c.value;
            p.updateParamModels();
            EXPECT_FLOAT_EQ(m->getConditioningSum(), c.sum) << c.id << " " << c.value;
        }
    }
    gear::clearInstalledPackages();
}

TEST(ProcessorPackages, QualityAndRateChangesReachTheNeuralGearInASlot)
{
    namespace gear = sorvane::test::gear;
    gear::clearInstalledPackages();
    gear::installSystem({"multirate.zolx", "booster.zolx"});
    {
        SorvaneAudioProcessor p;
        p.prepareToPlay(48000.0, 256);
        ASSERT_TRUE(settle(p));
        ASSERT_TRUE(p.setSlotModuleIndex(0, indexOf("test.multirate")));
        ASSERT_TRUE(p.setSlotModuleIndex(1, indexOf("test.booster")));
        ASSERT_TRUE(settle(p));
        // Asks the slot anew at each use, because a quality or rate change may put another
        // instance there and an old pointer would be out of date.
        const auto module = [&](int slot) { return p.slotChain.getSlot(slot).getActiveModule(); };
        ASSERT_NE(module(0), nullptr);
        ASSERT_NE(module(1), nullptr);
        EXPECT_TRUE(module(0)->isReady());
        // 200 blocks of 256 samples are 51200 samples, a little over a second at 48 kHz, which
        // leaves time for a warm-up before the last sample is read.
        EXPECT_GT(playBlocks(p, 200), 0.0f);

        setPlain(p, "qualityMode", 1.0f);
        ASSERT_TRUE(settle(p));
        auto* d = dynamic_cast<halvek::DynamicModule*>(module(0));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->getQualityMode(), 1);
        EXPECT_TRUE(d->isReady());
        EXPECT_EQ(d->getLoadStatus(), 0);
        EXPECT_GT(playBlocks(p, 200), 0.0f) << "the PRO model plays once its warm-up is done";

        p.prepareToPlay(96000.0, 256); // multirate: LITE only at 96 kHz; booster: nothing at 96 kHz
        ASSERT_TRUE(settle(p));
        ASSERT_NE(module(0), nullptr);
        ASSERT_NE(module(1), nullptr);
        // The two statuses tell the causes apart: the multirate gear has a model for 96 kHz but
        // not in this quality, the booster has none for the rate at all. Both modules stay in
        // their slots.
        EXPECT_EQ(module(0)->getLoadStatus(), (int) EffectModule::LoadStatus::NoModelForQuality);
        EXPECT_EQ(module(1)->getLoadStatus(), (int) EffectModule::LoadStatus::NoModelForRate);
        // Neither gear has a model to play here: both pass the guitar through, with only the slots'
        // loudness factors (a factor a LITE measurement stored for this rate stays with the gear).
        const float factors =
            p.slotChain.getSlot(0).makeupGainTarget.load() * p.slotChain.getSlot(1).makeupGainTarget.load();
        EXPECT_NEAR(playBlocks(p, 200), 0.1f * factors, 1e-6f);

        setPlain(p, "qualityMode", 0.0f);
        ASSERT_TRUE(settle(p));
        // Going back to quality 0 is enough for the multirate gear, which does have a LITE model
        // at 96 kHz.
        EXPECT_EQ(module(0)->getLoadStatus(), 0);
        EXPECT_TRUE(module(0)->isReady());

        p.prepareToPlay(48000.0, 256);
        ASSERT_TRUE(settle(p));
        // The booster was silent about neither its rate nor its slot: back at 48 kHz the same slot
        // reports status 0 again without the gear being chosen anew.
        EXPECT_EQ(module(1)->getLoadStatus(), 0);
        EXPECT_TRUE(module(1)->isReady());
        // Prepared for the new rate, not carried over from 96 kHz, although the gear had a model
        // playing there.
        EXPECT_EQ(module(0)->getLoadedSampleRate(), 48000.0);
    }
    gear::clearInstalledPackages();
}
