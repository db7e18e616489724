// The processor's gear handling: the parameter listener, module swaps and the module cache, the
// background initialisation with its load policies, preset, bank and song loads, the host state
// and A/B compare, and gain matching. The engine's audio path, jobs and rate policy live in
// SorvaneAudioProcessor.cpp.

#include "core/GainMatchStore.h"
#include "core/KnownParameters.h"
#include "core/LegacyEqMigration.h"
#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"
#include "core/TypedNumber.h"
#include "gearpack/DynamicModule.h"
#include "gearpack/ZolxModuleRegistry.h"
#include "modules/BuiltinModuleList.h"
#include "modules/FxModule.h"
#include "modules/ModuleIndexRegistry.h"
#include "modules/ModuleRegistry.h"
#include "modules/UserModuleFiles.h"
#include "storage/SafeXmlReader.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>

thread_local const SorvaneAudioProcessor* SorvaneAudioProcessor::runningJobOwner = nullptr;

namespace
{
juce::String slotJobName(int slot)
{
    return "slot" + juce::String(slot);
}

bool suffixIs(juce::CharPointer_UTF8 suffix, const char* word) noexcept
{
    return juce::CharacterFunctions::compare(suffix, juce::CharPointer_ASCII(word)) == 0;
}

// The id of the gear a Module value names; empty for no gear or gear that is not installed.
juce::String presentModuleId(int moduleIndex)
{
    if (moduleIndex <= 0)
        return {};
    const auto& indices = ModuleIndexRegistry::getInstance();
    const auto id = indices.idForIndex(moduleIndex);
    return id.isNotEmpty() && indices.isPresent(moduleIndex) ? id : juce::String();
}

// Gain matching applies to gear whose level differs from model to model: everything but the
// built-in effects, of which only the cabinet blend is matched.
bool isGainMatched(const juce::String& id)
{
    return id.isNotEmpty() && (!isBuiltinModuleId(id) || isCab412Id(id));
}

// A value that is not a number ("nan", "inf") would reach the audio path and keep the "init" job's
// reading of the gains from ever settling; left out, the parameter takes its default as any
// parameter the project lacks does. The values kept become numbers: JUCE's parameter tree would
// otherwise read their text with its own parser, and cast them to float.
void dropValuesThatAreNoNumber(juce::ValueTree& tree)
{
    static const juce::Identifier valueProp { "value" };
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild(i);
        if (!child.hasProperty(valueProp))
            continue;
        const auto value = halvek::numberOf(child.getProperty(valueProp));
        if (value.has_value() && std::isfinite(*value) &&
            std::abs(*value) <= (double) std::numeric_limits<float>::max())
            child.setProperty(valueProp, *value, nullptr);
        else
            tree.removeChild(i, nullptr);
    }
}
} // namespace

//==============================================================================
// Parameter listener.

void SorvaneAudioProcessor::parameterChanged(const juce::String& id, float v)
{
    // Runs on whatever thread changed the parameter, the host's audio thread included: nothing here
    // allocates, locks or posts unless it runs on the message or the loader thread.
    if (id == "inputGain")
    {
        slotChain.inputGain.store(LevelGlide::gainOfDb(v));
        return;
    }
    if (id == "outputGain")
    {
        slotChain.outputGain.store(LevelGlide::gainOfDb(v));
        return;
    }
    if (id.startsWith("slot") && id.contains("_eq_"))
    {
        applyEqParameter(id, v);
        return;
    }
    if (id == "qualityMode")
    {
        const int mode = (int) v;
        qualityMode.store(mode);
        if (onMessageThread())
            setQualityMode(mode);
        else
            noteAutomatedValue(automatedQuality, mode);
        return;
    }
    if (id == "loadMode")
    {
        const int mode = (int) v;
        if (onMessageThread())
            setLoadMode(mode);
        else
            noteAutomatedValue(automatedLoadMode, mode);
        return;
    }
    if (id == "activeSlotCount")
    {
        const int before = slotChain.getActiveCount();
        slotChain.setActiveCount((int) v);
        if (slotChain.getActiveCount() > before)
            noteAutomatedFlag(activeCountRaised);
        return;
    }
    if (!id.startsWith("slot") || id.length() < 5)
        return;

    const auto digit = id[4];
    if (digit < '0' || digit > '7')
        return;
    const int slot = (int) (digit - '0');
    const auto suffix = id.getCharPointer() + 5;

    if (suffixIs(suffix, "Module"))
    {
        const int index = (int) v;
        if (onMessageThread())
            onSlotModuleChanged(slot, index, !ownModuleChange);
        else if (isOnLoaderThread())
            onSlotModuleChanged(slot, index, true);
        else if (!presetLoading.load() && !restoringState.load())
            noteAutomatedFlag(automatedModuleDirty[(size_t) slot]);
        return;
    }
    if (suffixIs(suffix, "Enable"))
    {
        slotChain.getSlot(slot).enabled.store(v > 0.5f);
        return;
    }
    // A value whose points the audio thread took reaches the gear at their places in the stream.
    if (const auto* taken = pointsTakenId.load(std::memory_order_acquire);
        taken != nullptr && *taken == id && pointsTakenBy.load(std::memory_order_relaxed) == juce::Thread::getCurrentThreadId())
        return;
    if (!restoringState.load())
        slotParamMapper.forwardSlotParameter(id, v);
}

// Each recorded change counts as gear work from the moment it is recorded until the timer has acted
// on it (and the jobs it queued count for themselves): an offline render waits for it. Counted
// before the flag is set, so the count never drops below the flags still set.
void SorvaneAudioProcessor::noteAutomatedFlag(std::atomic<bool>& flag) noexcept
{
    gearWork.add();
    if (flag.exchange(true))
        gearWork.done();
}

void SorvaneAudioProcessor::noteAutomatedValue(std::atomic<int>& value, int v) noexcept
{
    gearWork.add();
    if (value.exchange(v) >= 0)
        gearWork.done();
}

bool SorvaneAudioProcessor::onMessageThread() const noexcept
{
    const auto seen = messageThreadSeen.load(std::memory_order_acquire);
    if (seen == nullptr)
        return juce::MessageManager::existsAndIsCurrentThread();
    return seen == juce::Thread::getCurrentThreadId();
}

void SorvaneAudioProcessor::noteMessageThread() noexcept
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        messageThreadSeen.store(juce::Thread::getCurrentThreadId(), std::memory_order_release);
}

void SorvaneAudioProcessor::handleAutomatedChanges()
{
    noteMessageThread();
    for (int slot = 0; slot < 8; ++slot)
        if (automatedModuleDirty[(size_t) slot].exchange(false))
        {
            onSlotModuleChanged(slot, slotModuleIndices()[(size_t) slot], true);
            gearWork.done();
        }

    if (const int q = automatedQuality.exchange(-1); q >= 0)
    {
        setQualityMode(q);
        gearWork.done();
    }
    if (const int m = automatedLoadMode.exchange(-1); m >= 0)
    {
        setLoadMode(m);
        gearWork.done();
    }
    if (activeCountRaised.exchange(false))
    {
        kickGainMatch();
        gearWork.done();
    }

    // VST3 hosts cache parameter names: renamed slot parameters reach them only through this. Kept
    // for later while the host deactivates or tears the instance down.
    hostLink->whileOpen(
        [this]
        {
            if (parameterInfoDirty.exchange(false))
                updateHostDisplay(juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged(true));
        });
}

void SorvaneAudioProcessor::markParameterInfoChanged()
{
    parameterInfoDirty.store(true);
}

//==============================================================================
// Quality and load mode.

void SorvaneAudioProcessor::setQualityMode(int mode)
{
    qualityMode.store(mode);
    if (!onMessageThread())
    {
        noteAutomatedValue(automatedQuality, mode);
        return;
    }

    beginAudioPause();
    endAudioPause();
    enqueueBackground(
        [this]
        {
            const int quality = qualityMode.load();
            for (auto* m : allCachedModules())
                m->setQualityMode(quality);
            const double rate = hostSampleRate.load();
            if (rate > 0.0 && engineConfigForRate(rate, quality).modelBlock != modelBlock)
                pendingLatency.store(computeEngineConfig());
            reprepareCachedModules();
        },
        {}, "quality");
}

void SorvaneAudioProcessor::setLoadMode(int mode)
{
    if (mode == loadMode.load())
        return;
    loadMode.store(mode);

    beginAudioPause();
    endAudioPause();
    enqueueBackground(
        [this]
        {
            // Preset mode keeps nothing ahead: instances not in a slot leave the cache.
            if (!preloadForLoadMode())
                retireFreeInstances([](const juce::String&) { return false; });
            finishModuleLoad();
        },
        {}, "loadmode");
}

bool SorvaneAudioProcessor::preloadForLoadMode()
{
    switch (loadMode.load())
    {
    case (int) LoadMode::All:
        preloadAllModules();
        return true;
    case (int) LoadMode::Song:
        preloadSongModules(presetManager.currentBankId(), presetManager.currentSongId());
        return true;
    case (int) LoadMode::Bank:
        preloadBankModules(presetManager.currentBankId());
        return true;
    default:
        return false;
    }
}

// The slot's generic parameters follow its gear, in the mapper's order: control map, defaults
// when wanted, current values into the installed module, then the names the host is told about.
void SorvaneAudioProcessor::remapSlot(int slot, const halvek::ZolxFile* manifest, bool resetToDefaults,
                                      bool pushToModule)
{
    slotParamMapper.buildControlMap(slot, manifest);
    if (resetToDefaults)
        slotParamMapper.resetSlotControls(slot, manifest);
    if (pushToModule)
        slotParamMapper.pushSlotParameters(slot);
    slotParamMapper.renameSlotParameters(slot, manifest);
    markParameterInfoChanged();
}

//==============================================================================
// Module cache helpers.

bool SorvaneAudioProcessor::isModuleFree(EffectModule* module) const
{
    if (module == nullptr || modulesInUse.count(module) > 0)
        return false;
    for (int i = 0; i < 8; ++i)
        if (slotChain.getSlot(i).getActiveModule() == module)
            return false;
    return true;
}

std::vector<EffectModule*> SorvaneAudioProcessor::allCachedModules() const
{
    std::vector<EffectModule*> list;
    for (const auto& [id, instances] : moduleCache)
        for (const auto& m : instances)
            if (m != nullptr)
                list.push_back(m.get());
    return list;
}

void SorvaneAudioProcessor::retireFreeInstances(const std::function<bool(const juce::String&)>& keepId)
{
    std::vector<std::unique_ptr<EffectModule>> leaving;
    for (auto it = moduleCache.begin(); it != moduleCache.end();)
    {
        if (keepId(it->first))
        {
            ++it;
            continue;
        }
        auto& instances = it->second;
        for (auto m = instances.begin(); m != instances.end();)
        {
            if (*m != nullptr && isModuleFree(m->get()))
            {
                leaving.push_back(std::move(*m));
                m = instances.erase(m);
            }
            else
            {
                ++m;
            }
        }
        it = instances.empty() ? moduleCache.erase(it) : std::next(it);
    }

    const std::lock_guard lock(retiredLock);
    for (auto& m : leaving)
        retiredModules.push_back(std::move(m));
}

void SorvaneAudioProcessor::clearChainAndCache()
{
    for (int slot = 0; slot < 8; ++slot)
        installInSlot(slot, nullptr);
    modulesInUse.clear();
    setAsideForSlot.fill(nullptr);
    {
        const std::lock_guard lock(retiredLock);
        for (auto& [id, instances] : moduleCache)
            for (auto& m : instances)
                if (m != nullptr)
                    retiredModules.push_back(std::move(m));
    }
    moduleCache.clear();
    for (int slot = 0; slot < 8; ++slot)
        postSlotModuleLoaded(slot);
}

void SorvaneAudioProcessor::flushRetiredModules()
{
    auto leaving = std::make_shared<std::vector<std::unique_ptr<EffectModule>>>();
    {
        const std::lock_guard lock(retiredLock);
        if (retiredModules.empty())
            return;
        leaving->swap(retiredModules);
    }
    // The slot views were told (postSlotModuleLoaded) before these messages; their own refreshes are
    // queued ahead of this one, so by the time it runs no view holds a retired module.
    safeCallAsync([leaving] { leaving->clear(); });
}

void SorvaneAudioProcessor::installInSlot(int slot, EffectModule* module)
{
    // Held against forwards of the slot's knobs: once this returns, none still reaches the module
    // that left, so it may be retired.
    const SlotParameterMapper::SlotGuard guard(slotParamMapper, slot);
    slotChain.getSlot(slot).setModule(module);
}

void SorvaneAudioProcessor::setSlotError(int slot, const juce::String& text)
{
    const std::lock_guard lock(slotErrorLock);
    slotLoadErrors[(size_t) slot] = text;
}

juce::String SorvaneAudioProcessor::getSlotLoadError(int slot) const
{
    if (slot < 0 || slot > 7)
        return {};
    const std::lock_guard lock(slotErrorLock);
    return slotLoadErrors[(size_t) slot];
}

void SorvaneAudioProcessor::releaseSetAside(int slot)
{
    auto*& aside = setAsideForSlot[(size_t) slot];
    if (aside == nullptr)
        return;
    bool active = false;
    for (int i = 0; i < 8; ++i)
        active = active || slotChain.getSlot(i).getActiveModule() == aside;
    if (!active)
        modulesInUse.erase(aside);
    aside = nullptr;
}

//==============================================================================
// Module creation.

std::unique_ptr<EffectModule> SorvaneAudioProcessor::createModuleForId(const juce::String& id)
{
    if (isBuiltinModuleId(id))
        return createBuiltinModule(id);
    if (isUserModuleId(id))
        return createUserModule(id);
    return halvek::ZolxModuleRegistry::getInstance().createModule(id);
}

std::shared_ptr<const halvek::ZolxFile> SorvaneAudioProcessor::manifestForId(const juce::String& id)
{
    // The built-in and user-file manifests live until process exit: shared without ownership.
    if (isBuiltinModuleId(id))
        return std::shared_ptr<const halvek::ZolxFile>(std::shared_ptr<void>(), builtinManifestFor(id));
    if (isUserModuleId(id))
        return std::shared_ptr<const halvek::ZolxFile>(std::shared_ptr<void>(), manifestForModuleId(id));
    return halvek::ZolxModuleRegistry::getInstance().getManifest(id);
}

//==============================================================================
// Module swaps.

bool SorvaneAudioProcessor::setSlotModuleIndex(int slot, int moduleIndex)
{
    if (slot < 0 || slot > 7)
        return false;
    if (!ModuleIndexRegistry::fitsSlotParameter(moduleIndex))
    {
        const auto text = "Cannot choose module index " + juce::String(moduleIndex) + " for slot " +
                          juce::String(slot) + ": a slot holds indices 0 to " +
                          juce::String(ModuleIndexRegistry::maxSlotParameterIndex);
        std::fprintf(stderr, "[Sorvane] %s\n", text.toRawUTF8());
        setSlotError(slot, text);
        return false;
    }
    auto* p = apvts.getParameter(slotModuleParamId(slot));
    if (p == nullptr)
        return false;

    const bool previous = ownModuleChange;
    ownModuleChange = true;
    p->setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, p->getNormalisableRange().convertTo0to1((float) moduleIndex)));
    ownModuleChange = previous;
    return true;
}

void SorvaneAudioProcessor::onSlotModuleChanged(int slot, int moduleIndex, bool keep)
{
    if (presetLoading.load() || restoringState.load())
        return;

    const bool onLoader = isOnLoaderThread();
    const int generation = initGeneration.load();
    if (!onLoader && !(onMessageThread() && loader.isIdle()))
    {
        // Gear the user chose takes its defaults now, as with an idle loader: a chain edit made
        // before the job runs (dragging this slot elsewhere) then carries the new gear's settings,
        // not the old gear's, and the job is left only the install.
        if (!keep && onMessageThread())
            if (const auto chosen = presentModuleId(moduleIndex); chosen.isNotEmpty())
            {
                remapSlot(slot, manifestForId(chosen).get(), true, false);
                keep = true;
            }
        // A preset load or a host restore before the job runs has replaced the tree and queued the
        // install of the gear it names; carried out after it, this older choice would reset the
        // loaded knobs to its own gear's defaults.
        enqueueBackground(
            [this, slot, moduleIndex, keep, stamp = treeStamp()]
            {
                if (!treeReplacedSince(stamp))
                    onSlotModuleChanged(slot, moduleIndex, keep);
            },
            {}, slotJobName(slot));
        return;
    }

    releaseSetAside(slot);

    const auto id = presentModuleId(moduleIndex);
    if (id.isEmpty())
    {
        emptySlot(slot);
        return;
    }

    auto* current = slotChain.getSlot(slot).getActiveModule();
    if (current != nullptr && current->getModuleId() == id)
    {
        const auto manifest = manifestForId(id);
        remapSlot(slot, manifest.get(), false, true);
        setSlotError(slot, {});
        postSlotModuleLoaded(slot);
        kickGainMatch();
        return;
    }

    const auto manifest = manifestForId(id);
    if (current != nullptr)
        modulesInUse.erase(current);

    EffectModule* instance = nullptr;
    if (const auto it = moduleCache.find(id); it != moduleCache.end())
        for (const auto& m : it->second)
            if (isModuleFree(m.get()))
            {
                instance = m.get();
                break;
            }

    if (instance != nullptr)
    {
        const double loadedRate = instance->getLoadedSampleRate();
        const bool needsPreparing = loadedRate >= 0.0 && loadedRate != engineSampleRate;
        if (!needsPreparing || onLoader)
        {
            if (needsPreparing)
                instance->prepare(preparationBlockSize(), engineSampleRate);
            installCachedInstance(slot, instance, manifest.get(), keep);
            return;
        }

        // Message thread, and the instance must be prepared at the engine rate first: the names and
        // defaults change now, the install follows in a job.
        modulesInUse.insert(instance);
        setAsideForSlot[(size_t) slot] = instance;
        remapSlot(slot, manifest.get(), !keep, false);
        beginAudioPause();
        endAudioPause();
        enqueueBackground(
            [this, slot, instance, generation]
            {
                if (restoredSince(generation))
                {
                    releaseSetAside(slot);
                    return;
                }
                setAsideForSlot[(size_t) slot] = nullptr;
                instance->prepare(preparationBlockSize(), engineSampleRate);
                if (instance->hasParamModel())
                    instance->updateParamModel();
                bindEqStore(slot, instance);
                installInSlot(slot, instance);
                slotParamMapper.pushSlotParameters(slot);
                setSlotError(slot, {});
            },
            [this, slot]
            {
                postSlotModuleLoaded(slot);
                kickGainMatch();
            },
            slotJobName(slot));
        return;
    }

    if (onLoader)
    {
        auto created = createModuleForId(id);
        if (created == nullptr)
        {
            failSlot(slot, id);
            postSlotModuleLoaded(slot);
            kickGainMatch();
            return;
        }
        created->setQualityMode(qualityMode.load());
        created->prepare(preparationBlockSize(), engineSampleRate);
        if (created->hasParamModel())
            created->updateParamModel();
        installNewInstance(slot, id, std::move(created));
        remapSlot(slot, manifest.get(), !keep, true);
        postSlotModuleLoaded(slot);
        kickGainMatch();
        return;
    }

    // Message thread, new gear: the host sees its names and defaults at once; a job creates it.
    remapSlot(slot, manifest.get(), !keep, false);
    beginAudioPause();
    endAudioPause();
    enqueueBackground(
        [this, slot, id, generation]
        {
            if (restoredSince(generation))
                return;
            auto created = createModuleForId(id);
            if (created == nullptr)
            {
                failSlot(slot, id);
                return;
            }
            created->setQualityMode(qualityMode.load());
            created->prepare(preparationBlockSize(), engineSampleRate);
            if (created->hasParamModel())
                created->updateParamModel();
            installNewInstance(slot, id, std::move(created));
            slotParamMapper.pushSlotParameters(slot);
        },
        [this, slot]
        {
            // Also after a failed creation: the editor shows the empty slot and its error.
            postSlotModuleLoaded(slot);
            kickGainMatch();
        },
        slotJobName(slot));
}

void SorvaneAudioProcessor::emptySlot(int slot)
{
    beginAudioPause();
    if (auto* current = slotChain.getSlot(slot).getActiveModule())
        modulesInUse.erase(current);
    installInSlot(slot, nullptr);
    remapSlot(slot, nullptr, false, false);
    setSlotError(slot, {});
    restartRequested.store(true);
    endAudioPause();
    postSlotModuleLoaded(slot);
    kickGainMatch();
}

void SorvaneAudioProcessor::installCachedInstance(int slot, EffectModule* instance, const halvek::ZolxFile* manifest,
                                                  bool keep)
{
    beginAudioPause();
    // The instance still holds what it was playing when it last left a slot (a room's or a delay's
    // tail): played on, that would come back after the restart mute as an echo of old playing.
    // Free of every slot, it is not touched by the audio thread here.
    if (auto* fx = dynamic_cast<halvek::FxModule*>(instance))
        fx->resetFx();
    modulesInUse.insert(instance);
    bindEqStore(slot, instance);
    installInSlot(slot, instance);
    remapSlot(slot, manifest, !keep, true);
    setSlotError(slot, {});
    restartRequested.store(true);
    endAudioPause();
    postSlotModuleLoaded(slot);
    kickGainMatch();
}

void SorvaneAudioProcessor::installNewInstance(int slot, const juce::String& id, std::unique_ptr<EffectModule> instance)
{
    auto* raw = instance.get();
    moduleCache[id].push_back(std::move(instance));
    modulesInUse.insert(raw);
    bindEqStore(slot, raw);
    installInSlot(slot, raw);
    setSlotError(slot, {});
}

// Gear that cannot be created leaves the slot empty, as index 0 would, with the reason kept for
// the editor; the module parameter keeps the requested index, so a later retry can succeed.
void SorvaneAudioProcessor::failSlot(int slot, const juce::String& id)
{
    if (auto* current = slotChain.getSlot(slot).getActiveModule())
        modulesInUse.erase(current);
    installInSlot(slot, nullptr);
    remapSlot(slot, nullptr, false, false);
    const auto text = "Cannot load gear \"" + id + "\"";
    std::fprintf(stderr, "[Sorvane] slot %d: %s\n", slot, text.toRawUTF8());
    setSlotError(slot, text);
    restartRequested.store(true);
}

//==============================================================================
// Background initialisation and load policies.

std::array<int, 8> SorvaneAudioProcessor::slotModuleIndices() const
{
    std::array<int, 8> indices{};
    for (int n = 0; n < 8; ++n)
        if (auto* raw = apvts.getRawParameterValue(slotModuleParamId(n)))
            indices[(size_t) n] = (int) raw->load();
    return indices;
}

void SorvaneAudioProcessor::runBackgroundInit()
{
    initStarted = true;
    const bool presetToLoad = !stateRestored.load();
    const int generation = initGeneration.load();
    const unsigned changes = selectionChanges.load();
    enqueueBackground([this] { runInitWork(); },
                      [this, presetToLoad, generation, changes]
                      {
                          if (!presetToLoad || restoredSince(generation))
                              return;
                          // A restore running now is the host's choice: the preset gives way to it.
                          std::unique_lock restoreLock(startupStateMutex, std::try_to_lock);
                          if (!restoreLock.owns_lock())
                              return;
                          bool expected = false;
                          if (!stateRestored.compare_exchange_strong(expected, true))
                              return;
                          // A bank or song chosen since (a program change while the instance
                          // starts) loads its own preset, which this one must not replace.
                          if (changes != selectionChanges)
                              return;
                          // Gear the host chose meanwhile wins over the library's preset, also
                          // while it is still on its way (automation timer, queued slot job).
                          const auto indices = slotModuleIndices();
                          for (int i = 0; i < 8; ++i)
                              if (slotChain.getSlot(i).getActiveModule() != nullptr
                                  || indices[(size_t) i] > 0)
                                  return;
                          if (const auto preset = presetManager.currentPresetId(); preset != 0)
                          {
                              startupPresetLoad = true;
                              presetManager.loadPreset(preset);
                              startupPresetLoad = false;
                              // Values the host wrote may differ from the file: compare with the file.
                              presetManager.clearSavedSnapshot();
                          }
                      },
                      "init");
}

void SorvaneAudioProcessor::runInitWork()
{
    if (auto* q = apvts.getRawParameterValue("qualityMode"))
        qualityMode.store((int) q->load());

    const double rate = hostSampleRate.load();
    if (rate > 0.0 && engineConfigForRate(rate, qualityMode.load()).modelBlock != modelBlock)
        pendingLatency.store(computeEngineConfig());

    // The listener keeps these in step as well, from the writer's thread: a host write landing
    // between a read here and its store must not be undone by the older value, hence the second look.
    const auto follow = [this](const juce::String& id, const std::function<void(float)>& apply)
    {
        if (auto* raw = apvts.getRawParameterValue(id))
            for (float v = raw->load();; v = raw->load())
            {
                apply(v);
                if (raw->load() == v)
                    break;
            }
    };
    follow("inputGain", [this](float v) { slotChain.inputGain.store(LevelGlide::gainOfDb(v)); });
    follow("outputGain", [this](float v) { slotChain.outputGain.store(LevelGlide::gainOfDb(v)); });
    follow("activeSlotCount", [this](float v) { slotChain.setActiveCount(juce::jlimit(1, 8, (int) v)); });
    for (int n = 0; n < 8; ++n)
        follow(slotEnableParamId(n), [this, n](float v) { slotChain.getSlot(n).enabled.store(v > 0.5f); });

    const auto indices = slotModuleIndices();

    preloadForLoadMode();

    const int block = preparationBlockSize();
    prepareModulesParallel(allCachedModules(), block, engineSampleRate, std::thread::hardware_concurrency());
    applySlotModules(indices, true);
    finishModuleLoad();
    lastPreparedBlockSize = block;
}

void SorvaneAudioProcessor::preloadBankModules(unsigned bankId)
{
    if (bankId == 0)
        return;
    std::vector<juce::File> files;
    for (const auto song : presetManager.getSongIds(bankId))
        for (const auto preset : presetManager.getPresetIds(bankId, song))
            files.push_back(presetManager.getPresetFile(bankId, song, preset));
    fillCacheToNeeds(collectModuleNeeds(files, ModuleIndexRegistry::getInstance()));
}

void SorvaneAudioProcessor::preloadSongModules(unsigned bankId, unsigned songId)
{
    if (bankId == 0 || songId == 0)
        return;
    std::vector<juce::File> files;
    for (const auto preset : presetManager.getPresetIds(bankId, songId))
        files.push_back(presetManager.getPresetFile(bankId, songId, preset));
    fillCacheToNeeds(collectModuleNeeds(files, ModuleIndexRegistry::getInstance()));
}

void SorvaneAudioProcessor::fillCacheToNeeds(const ModuleNeeds& needs)
{
    retireFreeInstances([&needs](const juce::String& id) { return needs.count(id) > 0; });

    std::vector<std::pair<juce::String, std::unique_ptr<EffectModule>>> pending;
    const int quality = qualityMode.load();
    for (const auto& [id, wanted] : needs)
    {
        const int have = (int) moduleCache[id].size();
        for (int attempt = have; attempt < wanted; ++attempt)
            if (auto m = createModuleForId(id))
            {
                m->setQualityMode(quality);
                pending.emplace_back(id, std::move(m));
            }
    }

    cachePreparedModules(pending);
}

// Prepares freshly made instances in parallel, then hands them to the cache.
void SorvaneAudioProcessor::cachePreparedModules(
    std::vector<std::pair<juce::String, std::unique_ptr<EffectModule>>>& pending)
{
    std::vector<EffectModule*> toPrepare;
    for (auto& [id, m] : pending)
        toPrepare.push_back(m.get());
    prepareModulesParallel(toPrepare, preparationBlockSize(), engineSampleRate, std::thread::hardware_concurrency());
    for (auto& [id, m] : pending)
        moduleCache[id].push_back(std::move(m));
}

void SorvaneAudioProcessor::preloadAllModules()
{
    juce::StringArray ids;
    for (const auto& info : halvek::ZolxModuleRegistry::getInstance().getModuleList({}))
        ids.add(info.id);
    for (const auto& b : builtinModuleList())
        ids.add(b.id);
    scanUserModuleFolders();
    for (const auto& f : userModuleFiles())
        ids.add(f.id);

    std::vector<std::pair<juce::String, std::unique_ptr<EffectModule>>> pending;
    const int quality = qualityMode.load();
    for (const auto& id : ids)
    {
        if (const auto it = moduleCache.find(id); it != moduleCache.end() && !it->second.empty())
            continue;
        bool alreadyPending = false;
        for (const auto& p : pending)
            alreadyPending = alreadyPending || p.first == id;
        if (alreadyPending)
            continue;
        if (auto m = createModuleForId(id))
        {
            m->setQualityMode(quality);
            pending.emplace_back(id, std::move(m));
        }
    }

    cachePreparedModules(pending);
}

void SorvaneAudioProcessor::applySlotModules(const std::array<int, 8>& indices, bool keep)
{
    const auto& registry = ModuleIndexRegistry::getInstance();
    for (int n = 0; n < 8; ++n)
    {
        auto* current = slotChain.getSlot(n).getActiveModule();
        const auto wanted = indices[(size_t) n] > 0 ? registry.idForIndex(indices[(size_t) n]) : juce::String();
        // A package instance leaving one slot may be picked up by another slot in this same pass.
        if (dynamic_cast<halvek::DynamicModule*>(current) != nullptr && current->getModuleId() != wanted)
            modulesInUse.erase(current);
    }
    for (int n = 0; n < 8; ++n)
        onSlotModuleChanged(n, indices[(size_t) n], keep);
    kickGainMatch();
}

void SorvaneAudioProcessor::finishModuleLoad()
{
    slotChain.prepare(preparationBlockSize(), engineSampleRate);
    const int count = slotChain.getActiveCount();
    for (int n = 0; n < count; ++n)
        if (auto* m = dynamic_cast<halvek::DynamicModule*>(slotChain.getSlot(n).getActiveModule()))
            if (m->hasParamModel())
                m->updateParamModel();
    kickGainMatch();
}

//==============================================================================
// Bank, song and preset loads.

void SorvaneAudioProcessor::onBankChanged(unsigned bankId)
{
    const unsigned change = ++selectionChanges;
    presetManager.selectBank(bankId);
    const int mode = loadMode.load();
    if (mode == (int) LoadMode::Preset || mode == (int) LoadMode::All)
    {
        if (const auto preset = presetManager.currentPresetId(); preset != 0)
            presetManager.loadPreset(preset);
        return;
    }

    beginAudioPause();
    endAudioPause();
    const auto stamp = treeStamp();
    enqueueBackground(
        [this, bankId, generation = stamp.restores]
        {
            if (restoredSince(generation))
                return;
            clearChainAndCache();
            if (loadMode.load() == (int) LoadMode::Bank)
                preloadBankModules(bankId);
            else
                preloadSongModules(bankId, presetManager.currentSongId());
        },
        // A preset loaded meanwhile is the later choice, as are a restored project and a newer bank
        // or song change.
        [this, stamp, change]
        {
            if (treeReplacedSince(stamp) || change != selectionChanges)
                return;
            if (const auto preset = presetManager.currentPresetId(); preset != 0)
                presetManager.loadPreset(preset);
        },
        "bank");
}

void SorvaneAudioProcessor::onSongChanged(unsigned songId, unsigned presetId)
{
    const unsigned change = ++selectionChanges;
    const auto bankId = presetManager.currentBankId();
    presetManager.selectSong(songId);
    if (presetId == 0)
        presetId = presetManager.currentPresetId();

    const int mode = loadMode.load();
    if (mode == (int) LoadMode::Song || mode > (int) LoadMode::All)
    {
        beginAudioPause();
        endAudioPause();
        const auto stamp = treeStamp();
        enqueueBackground(
            [this, bankId, songId, generation = stamp.restores]
            {
                if (restoredSince(generation))
                    return;
                clearChainAndCache();
                preloadSongModules(bankId, songId);
            },
            [this, presetId, stamp, change]
            {
                if (presetId != 0 && !treeReplacedSince(stamp) && change == selectionChanges)
                    presetManager.loadPreset(presetId);
            },
            "song");
        return;
    }
    if (presetId != 0)
        presetManager.loadPreset(presetId);
}

void SorvaneAudioProcessor::handleBeforePresetLoad()
{
    presetLoading = true;
    ++presetLoads;
    HostWriteLog::beginOwnWrites();
    loadStartSerial = startupPresetLoad ? 0u : hostWrites.currentSerial();
    beginAudioPause();
}

// A load replaces the whole tree, so a value the host writes meanwhile (from its own thread) is
// overwritten with the one read before it, and the host is told so. What the load must not decide
// is put back here: the preset-excluded values written while it ran, and for the first preset of a
// new instance everything the host wrote since the instance was made.
void SorvaneAudioProcessor::restoreHostWrites()
{
    const auto& params = getParameters();
    for (int i = 0; i < params.size(); ++i)
    {
        float value = 0.0f;
        if (!hostWrites.writtenSince(i, loadStartSerial, value))
            continue;
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        if (ranged == nullptr)
            continue;
        if (!startupPresetLoad && !presetExcludedParamIds().contains(ranged->getParameterID()))
            continue;
        if (ranged->getValue() != value)
            ranged->setValueNotifyingHost(value);
    }
}

void SorvaneAudioProcessor::resetAbCompare()
{
    abSnapshots[0] = juce::ValueTree();
    abSnapshots[1] = juce::ValueTree();
    abSide = 0;
    if (onAbReset)
        onAbReset();
}

// True when the cached instances can serve the slots' new gear without preloading: for every id the
// free instances plus those the slots give up cover what the slots newly need. Only in the load
// modes that keep gear ahead; Preset mode always goes through a job.
bool SorvaneAudioProcessor::canCacheServe(const std::array<int, 8>& indices) const
{
    const int mode = loadMode.load();
    if (mode != (int) LoadMode::Bank && mode != (int) LoadMode::Song && mode != (int) LoadMode::All)
        return false;

    const auto& registry = ModuleIndexRegistry::getInstance();
    std::map<juce::String, int> released, needed;
    for (int n = 0; n < 8; ++n)
    {
        auto* active = slotChain.getSlot(n).getActiveModule();
        const auto current = active != nullptr ? active->getModuleId() : juce::String();
        // Gear that is not installed leaves its slot empty: no instance can serve it, none is needed.
        const int index = indices[(size_t) n];
        const auto wanted = index > 0 && registry.isPresent(index) ? registry.idForIndex(index) : juce::String();
        if (current == wanted)
            continue;
        if (active != nullptr && modulesInUse.count(active) > 0)
            ++released[current];
        if (wanted.isNotEmpty())
            ++needed[wanted];
    }

    for (const auto& [id, n] : needed)
    {
        int free = 0;
        if (const auto it = moduleCache.find(id); it != moduleCache.end())
            for (const auto& m : it->second)
                free += (m != nullptr && modulesInUse.count(m.get()) == 0) ? 1 : 0;
        const auto r = released.find(id);
        if (free + (r != released.end() ? r->second : 0) < n)
            return false;
    }
    return true;
}

void SorvaneAudioProcessor::handleAfterPresetLoad()
{
    // Still inside the load: module changes put back here are installed with the preset's gear below.
    restoreHostWrites();
    HostWriteLog::endOwnWrites();
    presetLoading = false;
    pushAllEqStores();

    // The library loads on the message thread; should it ever not, the message-thread state (undo
    // history, A/B snapshots, the editor's toggle) is reset there.
    if (onMessageThread())
    {
        clearUndoHistory();
        if (!applyingAbSide)
            resetAbCompare();
    }
    else
    {
        safeCallAsync(
            [this, ab = !applyingAbSide]
            {
                clearUndoHistory();
                if (ab)
                    resetAbCompare();
            });
    }

    const auto indices = slotModuleIndices();
    if (loader.isIdle() && canCacheServe(indices))
    {
        // Everything is cached and free: installed here, before the load returns.
        applySlotModules(indices, true);
    }
    else
    {
        // A running job may be changing the cache, so the job decides whether it still has to
        // preload; successive loads replace the waiting job with the newest preset's gear.
        enqueueBackground(
            [this, indices, generation = initGeneration.load()]
            {
                if (restoredSince(generation))
                    return;
                if (!canCacheServe(indices))
                    preloadForLoadMode();
                applySlotModules(indices, true);
                finishModuleLoad();
            },
            {}, "preset");
    }

    endAudioPause();
}

//==============================================================================
// Host state and A/B compare.

void SorvaneAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    juce::String problem;
    const auto xml = halvek::SafeXmlReader::parseStateChunk(data, sizeInBytes, &problem);
    if (xml == nullptr || !xml->hasTagName(apvts.state.getType()))
    {
        std::cerr << "[Sorvane] the host's saved state could not be read ("
                  << (xml == nullptr ? problem : "its root element is not " + apvts.state.getType().toString())
                  << "); nothing was restored" << std::endl;
        return;
    }

    // A start-up preset being applied on the message thread finishes first; this state then replaces
    // it, and the preset is not applied once this has begun.
    const std::lock_guard startupLock(startupStateMutex);
    // The restored values are the host's own choice, made through its state rather than parameters.
    const HostWriteLog::OwnWrites ownWrites;
    const bool onMessage = onMessageThread();
    if (onMessage)
    {
        beginAudioPause();
        engineReady.store(false);
        endAudioPause();
    }
    else
    {
        engineReady.store(false);
    }

    restoringState = true;
    auto tree = juce::ValueTree::fromXml(*xml);
    halvek::keepKnownParameters(tree, [this](const juce::String& id) { return apvts.getParameter(id) != nullptr; });
    dropValuesThatAreNoNumber(tree);
    halvek::migrateLegacyEqState(tree);
    {
        const juce::ScopedLock lock(undoLock);
        apvts.replaceState(tree);
    }

    // The library, the undo history, the A/B snapshots and the editor belong to the message thread;
    // a host restoring on another thread has them reset there (before the "init" job is queued,
    // which from this thread also goes through the message thread).
    const bool hasSelection = tree.hasProperty("currentBankId");
    const auto bank = PresetManager::parseHexId(tree.getProperty("currentBankId").toString());
    const auto song = PresetManager::parseHexId(tree.getProperty("currentSongId").toString());
    const auto preset = PresetManager::parseHexId(tree.getProperty("currentPresetId").toString());
    unsigned selectionRestore = 0;
    if (hasSelection)
    {
        const std::lock_guard lock(selectionLock);
        selectionRestore = ++selectionRestores;
        // What the library's hexadecimal getters give once restoreSelection has taken these ids: a
        // level below one that is none is none.
        selectionOnItsWay = std::array<unsigned, 3> { bank, bank != 0 ? song : 0u,
                                                      bank != 0 && song != 0 ? preset : 0u };
    }
    const auto resetMessageThreadState = [this, hasSelection, bank, song, preset, selectionRestore]
    {
        if (hasSelection)
        {
            bool newest = false;
            {
                const std::lock_guard lock(selectionLock);
                newest = selectionRestore == selectionRestores;
                if (newest)
                    selectionOnItsWay.reset();
            }
            // A later restore's selection is applied by its own turn here.
            if (newest)
                presetManager.restoreSelection(bank, song, preset);
        }
        else
        {
            presetManager.clearSavedSnapshot();
        }
        clearUndoHistory();
        resetAbCompare();
    };

    pushAllEqStores();
    if (onMessage)
        resetMessageThreadState();
    else
        safeCallAsync(resetMessageThreadState);

    stateRestored.store(true);
    ++initGeneration;
    restoringState = false;
    runBackgroundInit();
}

void SorvaneAudioProcessor::toggleAbCompare()
{
    const int a = abSide;
    abSnapshots[(size_t) a] = apvts.copyState().createCopy();
    abSide = 1 - a;
    auto& other = abSnapshots[(size_t) (1 - a)];
    if (other.isValid())
    {
        applyingAbSide = true;
        presetManager.applyState(other.createCopy());
        applyingAbSide = false;
    }
    else
    {
        other = abSnapshots[(size_t) a].createCopy();
    }
}

//==============================================================================
// Gain matching.

void SorvaneAudioProcessor::applyGainMatch()
{
    auto& store = GainMatchStore::instance();
    const int count = slotChain.getActiveCount();
    for (int n = 0; n < count; ++n)
    {
        auto& slot = slotChain.getSlot(n);
        float factor = 1.0f;
        if (auto* m = slot.getActiveModule())
        {
            const auto id = m->getModuleId();
            if (isGainMatched(id))
                factor = store.linearGain(gainMatchKey(id, engineSampleRate));
        }
        slot.makeupGainTarget.store(factor);
    }
}

juce::StringArray SorvaneAudioProcessor::gainMatchIdsToMeasure(double rate) const
{
    auto& store = GainMatchStore::instance();
    juce::StringArray ids;
    const int count = slotChain.getActiveCount();
    for (int n = 0; n < count; ++n)
        if (auto* m = slotChain.getSlot(n).getActiveModule())
        {
            const auto id = m->getModuleId();
            if (isGainMatched(id) && !ids.contains(id) && !store.contains(gainMatchKey(id, rate)))
                ids.add(id);
        }
    return ids;
}

void SorvaneAudioProcessor::scheduleGainMatchWarm()
{
    const double engineRate = engineSampleRate.load();
    const double rate = engineRate > 0.0 ? engineRate : 96000.0;
    const auto ids = gainMatchIdsToMeasure(rate);
    if (ids.isEmpty())
        return;

    const auto pending = gearWork.hold();
    gainMatchLoader.runAsync(
        [ids, rate, block = modelBlock.load(), quality = qualityMode.load(), pending]
        {
            auto& matches = GainMatchStore::instance();
            for (const auto& id : ids)
            {
                const auto key = gainMatchKey(id, rate);
                if (matches.contains(key))
                    continue;
                auto module = createModuleForId(id);
                if (module == nullptr)
                    continue;
                module->setQualityMode(quality);
                module->prepare(block, rate);
                if (module->getLoadStatus() == 0 && module->isReady())
                    matches.setDb(key, measureGainMatchDb(*module, block, rate, gainMatchSettleSamples(rate)));
            }
        },
        linked([this, pending]
        {
            if (!loader.isIdle())
                gainMatchPending.store(true);
            else
                applyGainMatch();
        }),
        {});
}

void SorvaneAudioProcessor::kickGainMatch()
{
    safeCallAsync(
        [this, pending = gearWork.hold()]
        {
            if (!loader.isIdle())
            {
                gainMatchPending.store(true);
                return;
            }
            applyGainMatch();
            scheduleGainMatchWarm();
        });
}
