#include "core/SorvaneAudioProcessor.h"

#include "core/DynamicNameFloatParameter.h"
#include "core/ModuleSelectParameter.h"
#include "core/ParameterIds.h"
#include "core/TypedNumber.h"
#include "gearpack/OrtApi.h"
#include "gearpack/ZolxModuleRegistry.h"
#include "modules/BuiltinModuleList.h"
#include "modules/ModuleIndexRegistry.h"
#include "modules/UserModuleFiles.h"
#include "modules/fx/EqModule.h"
#include "ui/shell/SorvaneAudioProcessorEditor.h"

#include <cmath>
#include <limits>
#include <string_view>

namespace
{
constexpr float eqFreqSkew = 0.22990455f; // centre 1000 Hz on 20..20000
constexpr float eqQSkew = 0.27553090f;    // centre 0.9 on 0.1..10
constexpr float eqBandDefaultFreqs[6] = { 80.0f, 240.0f, 800.0f, 2500.0f, 6000.0f, 12000.0f };
constexpr int eqBandDefaultTypes[6] = { 0, 2, 2, 2, 2, 4 };

// Far above anything a pickup and preamp deliver, and far enough below the largest float that no
// gear overflows on it.
constexpr float inputLimit = 1.0e6f;

// A plug-in before this one that breaks down hands over NaN, infinity or absurd levels. Gear with
// feedback or recursive filters keeps such a value for good (an echo of NaN never dies away, a
// float near its largest overflows in the first filter), so the guitar would stay silent after the
// input is clean again. What no instrument makes is taken as silence or held at the limit, before
// anything measures or processes it.
void sanitiseInput(float* x, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        x[i] = std::isfinite(x[i]) ? juce::jlimit(-inputLimit, inputLimit, x[i]) : 0.0f;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout SorvaneAudioProcessor::createParameterLayout()
{
    using Range = juce::NormalisableRange<float>;
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;
    params.reserve(454);

    // JUCE's own text reading lets "nan" from a host's value entry into the parameter.
    const auto plain = juce::AudioParameterFloatAttributes().withValueFromStringFunction(
        [](const juce::String& text) { return (float) typedNumber(text); });
    const auto dB = plain.withLabel("dB");
    params.push_back(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "inputGain", 1 }, "Input Gain",
                                                                 Range(-100.0f, 30.0f, 0.1f, 1.0f), 0.0f, dB));
    params.push_back(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "outputGain", 1 }, "Output Gain",
                                                                 Range(-100.0f, 30.0f, 0.1f, 1.0f), 0.0f, dB));
    params.push_back(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID { "qualityMode", 1 },
                                                                  "Quality Mode", juce::StringArray { "LITE", "PRO" }, 0));
    params.push_back(std::make_unique<juce::AudioParameterChoice>(
        juce::ParameterID { "loadMode", 1 }, "Load Mode", juce::StringArray { "Bank", "Song", "Preset", "All" }, 1));
    params.push_back(std::make_unique<DynamicNameFloatParameter>(juce::ParameterID { "activeSlotCount", 2 },
                                                                 "Active Slots", Range(1.0f, 8.0f, 1.0f, 1.0f), 6.0f));
    params.push_back(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "manualBpm", 2 }, "Manual BPM",
                                                                 Range(20.0f, 300.0f, 0.1f, 1.0f), 120.0f, plain));

    for (int n = 0; n < 8; ++n)
    {
        const auto prefix = "S" + juce::String(n) + ": ";
        const Range unit(0.0f, 1.0f, 0.01f, 1.0f);
        const auto dyn = [&](const juce::String& id, const juce::String& name, float def)
        {
            params.push_back(std::make_unique<DynamicNameFloatParameter>(juce::ParameterID { id, 2 }, prefix + name,
                                                                         unit, def));
        };
        params.push_back(std::make_unique<ModuleSelectParameter>(juce::ParameterID { slotModuleParamId(n), 2 },
                                                                 prefix + "Module"));
        params.push_back(std::make_unique<juce::AudioParameterBool>(juce::ParameterID { slotEnableParamId(n), 2 },
                                                                    prefix + "Enable", true));
        dyn(slotInGainParamId(n), "In Gain", 0.5f);
        dyn(slotOutGainParamId(n), "Out Gain", 0.5f);
        for (int i = 0; i < 5; ++i)
            dyn(slotKnobParamId(n, i), "Knob " + juce::String(i), 0.5f);
        for (int i = 0; i < 5; ++i)
            dyn(slotButtonParamId(n, i), "Button " + juce::String(i), 0.0f);
        for (int i = 0; i < 5; ++i)
            dyn(slotSwitchParamId(n, i), "Switch " + juce::String(i), 0.0f);
    }

    for (int n = 0; n < 8; ++n)
    {
        const auto prefix = eqParamPrefix(n);
        for (int b = 0; b < 6; ++b)
        {
            const auto stem = prefix + "b" + juce::String(b);
            const auto name = "S" + juce::String(n) + ": EQ B" + juce::String(b + 1) + " ";
            params.push_back(std::make_unique<juce::AudioParameterFloat>(
                juce::ParameterID { stem + "_freq", 3 }, name + "Freq", Range(20.0f, 20000.0f, 1.0f, eqFreqSkew),
                eqBandDefaultFreqs[b], plain));
            params.push_back(std::make_unique<juce::AudioParameterFloat>(
                juce::ParameterID { stem + "_gain", 3 }, name + "Gain", Range(-24.0f, 24.0f, 0.1f, 1.0f), 0.0f, plain));
            params.push_back(std::make_unique<juce::AudioParameterFloat>(
                juce::ParameterID { stem + "_q", 3 }, name + "Q", Range(0.1f, 10.0f, 0.001f, eqQSkew), 0.707f, plain));
            params.push_back(std::make_unique<juce::AudioParameterChoice>(
                juce::ParameterID { stem + "_type", 3 }, name + "Type", eqBandTypeNames(), eqBandDefaultTypes[b]));
            params.push_back(std::make_unique<juce::AudioParameterBool>(juce::ParameterID { stem + "_on", 3 },
                                                                        name + "On", false));
            params.push_back(std::make_unique<juce::AudioParameterBool>(juce::ParameterID { stem + "_used", 3 },
                                                                        name + "Used", false));
        }
        params.push_back(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID { prefix + "output", 3 }, "S" + juce::String(n) + ": EQ Output",
            Range(-12.0f, 12.0f, 0.1f, 1.0f), 0.0f, plain));
    }

    return { params.begin(), params.end() };
}

//==============================================================================
void refreshModuleIndex()
{
    std::vector<ModuleIndexRegistry::InstalledModule> installed;
    for (const auto& info : halvek::ZolxModuleRegistry::getInstance().getModuleList({}))
    {
        // A made-up id changes at every start: indexing it would burn a new index each time.
        if (info.idGenerated)
            continue;
        installed.push_back({ info.id, info.name, info.type });
    }
    for (const auto& b : builtinModuleList())
        installed.push_back({ b.id, b.name, b.category });
    scanUserModuleFolders();
    for (const auto& f : userModuleFiles())
        installed.push_back({ f.id, f.name, f.type == 9 ? "nam" : "ir" });
    ModuleIndexRegistry::getInstance().sync(installed);
}

//==============================================================================
SorvaneAudioProcessor::SorvaneAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::mono(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, &undoManager, "Parameters", createParameterLayout()),
      hostWrites((int) getParameters().size()),
      slotParamMapper(apvts, slotChain),
      presetManager(apvts, presetExcludedParamIds())
{
    treeBuilding.release();
    addListener(&hostWrites);
    noteMessageThread();

    if (wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        standaloneMidiManager = std::make_unique<halvek::StandaloneMidiManager>(midiActionQueue);

    manualBpmValue = apvts.getRawParameterValue("manualBpm");

    halvek::ort::initialiseApi();

    halvek::ZolxModuleRegistry::getInstance().acquireProcessor();
    halvek::ZolxModuleRegistry::getInstance().scanAllPackages();
    refreshModuleIndex();
    presetManager.installFactoryLibrary();
    // Every slot is empty until the start-up loads its gear: a host that lists the parameters right
    // after loading the plug-in (and many never ask again) sees the names of empty slots.
    for (int n = 0; n < 8; ++n)
        slotParamMapper.renameSlotParameters(n, nullptr);

    if (auto* q = apvts.getRawParameterValue("qualityMode"))
        qualityMode = (int) q->load();
    if (auto* n = apvts.getRawParameterValue("activeSlotCount"))
        slotChain.setActiveCount(juce::jlimit(1, 8, (int) n->load()));
    slotChain.monoInput = true; // renderBlock copies the mono input to every side
    slotChain.timedChanges = this;

    for (const auto& id : listenedParamIds())
        apvts.addParameterListener(id, this);

    pushAllEqStores();

    loader.onIdle = linked([this] { handleLoaderIdle(); });

    presetManager.onBeforeLoad = [this] { handleBeforePresetLoad(); };
    presetManager.onAfterLoad = [this] { handleAfterPresetLoad(); };

    if (auto* m = apvts.getRawParameterValue("loadMode"))
        loadMode = (int) m->load();

    midiActions = std::make_unique<halvek::MidiActionHandler>(*this);

    // A host without a run loop of its own builds the instance on its thread while the plug-in's
    // message thread already runs: a timer started above would tick there against the undo history,
    // the tree and the library that this thread is still filling. So the timers start only now that
    // the processor is whole, and work posted meanwhile waits for the link to open.
    using Runs = LinkedTimer::Runs;
    undoTicker = std::make_unique<LinkedTimer>(hostLink, Runs::whileAlive, [this] { beginUndoTransaction(); });
    latencyWatch = std::make_unique<LinkedTimer>(hostLink, Runs::whileOpen, [this] { publishStageLatency(); });
    automationPoll = std::make_unique<LinkedTimer>(hostLink, Runs::whileOpen, [this] { handleAutomatedChanges(); });
    // MIDI the host sent before it deactivated the instance is dropped, not acted on when it comes
    // back: a program change then would be a surprise long after the foot switch was pressed.
    midiActionPoll = std::make_unique<LinkedTimer>(hostLink, Runs::whileAlive,
                                                   [this]
                                                   {
                                                       if (hostLink->isOpen())
                                                           midiActions->drain();
                                                       else
                                                           midiActions->discard();
                                                   });
    undoTicker->start(500);
    latencyWatch->start(100);
    automationPoll->start(10);
    midiActionPoll->start(10);
    hostLink->reopen();
}

SorvaneAudioProcessor::~SorvaneAudioProcessor()
{
    stopTreeFlushes();
    stopParamModelThread();

    // Waits for a timer or posted call in flight; none runs after this, and the jobs still running
    // below find their completions dropped.
    hostLink->end();
    LinkedTimer::dispose(std::move(midiActionPoll));
    LinkedTimer::dispose(std::move(automationPoll));
    LinkedTimer::dispose(std::move(latencyWatch));
    LinkedTimer::dispose(std::move(undoTicker));

    // A large capture's prewarm or a gear model's settling in a job still to finish would hold the
    // host's teardown for seconds; cut short, it leaves gear that nothing will play.
    loader.stopWarmUps();
    gainMatchLoader.stopWarmUps();
    loader.waitUntilIdle();
    gainMatchLoader.waitUntilIdle();

    for (const auto& id : listenedParamIds())
        apvts.removeParameterListener(id, this);
    removeListener(&hostWrites);

    halvek::ZolxModuleRegistry::getInstance().releaseProcessor();
}

void SorvaneAudioProcessor::stopTreeFlushes()
{
    // The tree's Timer base is private; a C-style cast is the one conversion that may name it.
    ((juce::Timer&) apvts).stopTimer();
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr || manager->isThisTheMessageThread() || manager->currentThreadHasLockedMessageManager())
        return;
    // The message thread runs one message at a time: once it has run this one, a flush that was in
    // flight has returned. A message thread that does not dispatch runs no flush either; the wait is
    // bounded for it.
    auto passed = std::make_shared<juce::WaitableEvent>();
    if (juce::MessageManager::callAsync([passed] { passed->signal(); }))
        passed->wait(2000);
}

//==============================================================================
const juce::String SorvaneAudioProcessor::getName() const { return "Sorvane"; }

void SorvaneAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    hostLink->reopen();
    const double previousRate = hostSampleRate.load();
    const int previousBlock = hostMaxBlock.load();
    hostSampleRate.store(sampleRate);
    hostMaxBlock.store(maximumExpectedSamplesPerBlock);
    preparedInputChannels.store(getTotalNumInputChannels());
    preparedOutputChannels.store(getTotalNumOutputChannels());

    metronomeRestart.store(true);
    clickRemaining = 0;
    clickAmplitude = 0.0f;

    const auto config = engineConfigForRate(sampleRate, qualityMode);
    // A new block size at a rate the engine runs without resampling is announced with the latency it
    // brings, once that latency is known.
    const bool rebufferNoticeDue =
        config.supported && !config.resampling && maximumExpectedSamplesPerBlock != previousBlock;

    int latency = 0;
    int prepareBlock = -1;
    {
        std::unique_lock lock(chainMutex, std::try_to_lock);
        if (lock.owns_lock())
        {
            latency = computeEngineConfig();
            prepareBlock = preparationBlockSize();
        }
        else
        {
            // The chain is busy: the loader configures the engine once it is free, and only then is the
            // latency known, so the rebuffering notice comes from there.
            enqueueBackground(
                [this, rebufferNoticeDue, sampleRate, block = maximumExpectedSamplesPerBlock]
                {
                    const int deferredLatency = computeEngineConfig();
                    pendingLatency.store(deferredLatency);
                    reprepareCachedModules();
                    if (rebufferNoticeDue && deferredLatency > 0)
                        postRebufferingNotice(block, deferredLatency, sampleRate);
                },
                {}, "engineio");
            latency = getLatencySamples();
        }
    }

    restartMuteLength = (int) (0.05 * sampleRate);
    restartFadeLength = (int) (0.1 * sampleRate);
    tailFadeLength = juce::jmax(32, (int) (0.01 * sampleRate));
    silentInputSamples = longSilence;
    restartPrimed = false;
    restartMuteRemaining = 0;
    restartFadeRemaining = 0;

    pauseFadeLength = juce::jmax(32, (int) (0.005 * sampleRate));
    pauseState.store((int) PauseState::Running);
    pauseFadeGain = 1.0f;
    streamPosition.store(0, std::memory_order_relaxed);
    blockStart = 0;
    timedHead = timedCount = 0;
    inputPointsTaken = outputPointsTaken = false;
    jumpLevels(-1);

    const bool latencyKnown = prepareBlock >= 0;
    const auto rebufferNotice = [&]
    {
        if (rebufferNoticeDue && latencyKnown && latency > 0)
            postRebufferingNotice(maximumExpectedSamplesPerBlock, latency, sampleRate);
    };

    if (sampleRate != previousRate)
    {
        runBackgroundInit();
        if (config.supported && config.resampling)
            safeCallAsync([this, sampleRate, engineRate = config.engineSampleRate]
                          {
                              if (onResamplingActive)
                                  onResamplingActive(sampleRate, engineRate);
                          });
        else if (config.supported)
            rebufferNotice();
        else
            safeCallAsync([this, sampleRate]
                          {
                              if (onUnsupportedSampleRate)
                                  onUnsupportedSampleRate(sampleRate);
                          });
    }
    else
    {
        if (!engineReady.load() || (prepareBlock >= 0 && prepareBlock != lastPreparedBlockSize))
            runBackgroundInit();
        if (config.supported && !config.resampling)
            rebufferNotice();
    }

    stageLatencyReport.store(-1);
    hostLink->whileOpen([this, latency] { setLatencySamples(latency); });
    startParamModelThread(200, [this] { updateParamModels(); });
}

void SorvaneAudioProcessor::postRebufferingNotice(int block, int latency, double sampleRate)
{
    safeCallAsync([this, block, latency, ms = latency * 1000.0 / sampleRate]
                  {
                      if (onRebufferingActive)
                          onRebufferingActive(block, latency, ms);
                  });
}

void SorvaneAudioProcessor::releaseResources()
{
    // A plug-in host's teardown starts here (JUCE's wrapper calls this from the component's
    // terminate and from setActive(false), before any host terminates the edit controller): from
    // now on nothing of the processor calls into the host's objects until it is prepared again. The
    // standalone program's host objects are its own and live as long as the processor.
    if (wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        hostLink->close();
    stopParamModelThread();
    inputLevel.store(0.0f);
    outputLevel.store(0.0f);
}

void SorvaneAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // Under the standalone wrapper the MIDI input manager fills the queue itself.
    if (wrapperType != juce::AudioProcessor::wrapperType_Standalone)
    {
        for (const auto event : midi)
        {
            const auto* data = event.data;
            if (event.numBytes < 1)
                continue;
            const juce::uint8 status = data[0];
            const bool wanted = (status & 0xE0) == 0x80 || (status & 0xF0) == 0xB0 || (status & 0xF0) == 0xC0;
            if (!wanted)
                continue;
            midiActionQueue.push(status, event.numBytes > 1 ? data[1] : 0, event.numBytes > 2 ? data[2] : 0);
        }
    }

    // A block without samples (hosts send them to flush parameters) leaves meters, restart, pause
    // and tuner state alone.
    if (numSamples <= 0)
        return;

    lastBlockTime.store(juce::Time::getMillisecondCounter(), std::memory_order_relaxed);

    // A host that hands one value per block hands the value at the block's last sample.
    blockStart = streamPosition.load(std::memory_order_relaxed);
    streamPosition.store(blockStart + numSamples, std::memory_order_relaxed);
    pointsTakenId.store(nullptr, std::memory_order_relaxed);
    if (!inputPointsTaken)
        inputGlide.addPoint(blockStart + numSamples - 1, slotChain.inputGain.load(std::memory_order_relaxed));
    if (!outputPointsTaken)
        outputGlide.addPoint(blockStart + numSamples - 1, slotChain.outputGain.load(std::memory_order_relaxed));
    inputPointsTaken = outputPointsTaken = false;

    const bool nonRealtime = isNonRealtime();
    if (nonRealtime && !offlineRendering)
        offlineWorker.start();
    offlineRendering = nonRealtime;
    if (nonRealtime)
        waitForGearOffline();

    if (tunerActive.load(std::memory_order_relaxed) && numChannels >= 1)
        pitchDetector.push(buffer.getReadPointer(0), numSamples);

    if (engineReady.load() && numChannels >= 1)
    {
        std::unique_lock lock(chainMutex, std::try_to_lock);
        if (lock.owns_lock() && engineReady.load() && rateSupported)
        {
            renderBlock(buffer);
            runPauseFade(buffer);
            return;
        }
    }

    buffer.clear();
    restartPrimed = false;
    jumpLevels(blockStart + numSamples - 1);
    applyAllTimedChanges();
    runPauseFade(buffer);
}

void SorvaneAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // What JUCE's own does: the input passes, an output without an input is silent. JUCE's also
    // reads the reported latency for a debug check, on the host's audio thread, while the message
    // thread sets it once the loader has configured the engine.
    for (int ch = juce::jmax(0, preparedInputChannels.load()); ch < buffer.getNumChannels(); ++ch)
        buffer.clear(ch, 0, buffer.getNumSamples());
}

void SorvaneAudioProcessor::waitForGearOffline()
{
    // An export renders flat out: played on while gear loads, it would hear the old gear (or
    // silence) for as long as loading took this time, and no two exports would be the same. The
    // host lets an offline render block, so the block waits for the gear it is meant to play.
    // engineReady is read before the count: the idle step that sets it holds the count meanwhile.
    if (onMessageThread())
        return;
    constexpr juce::uint32 giveUpMs = 30000;
    const auto start = juce::Time::getMillisecondCounter();
    while (!(engineReady.load() && gearWork.isSettled()))
    {
        // A deactivated instance runs no posted work; a message thread that never comes back must
        // not hang the export for good.
        if (!hostLink->isOpen() || juce::Time::getMillisecondCounter() - start > giveUpMs)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void SorvaneAudioProcessor::jumpLevels(juce::int64 position) noexcept
{
    inputGlide.jumpTo(slotChain.inputGain.load(std::memory_order_relaxed), position);
    outputGlide.jumpTo(slotChain.outputGain.load(std::memory_order_relaxed), position);
}

bool SorvaneAudioProcessor::takeParameterPoints(juce::AudioProcessorParameter& parameter, const int* offsets,
                                                const float* values, int numPoints) noexcept
{
    auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(&parameter);
    if (ranged == nullptr || numPoints <= 0)
        return false;
    const auto& id = ranged->paramID;
    const juce::int64 start = streamPosition.load(std::memory_order_relaxed);
    const auto placeOf = [start](int offset) { return start + juce::jmax(0, offset); };

    const bool input = id == "inputGain";
    if (input || id == "outputGain")
    {
        auto& glide = input ? inputGlide : outputGlide;
        // The gains' ranges are straight in dB. Their points are not snapped to the parameter's
        // steps: the host's line between two points then stays one line, wherever its blocks put
        // the points on it.
        const auto& range = ranged->getNormalisableRange();
        const auto dBOf = [&range](float v)
        { return range.start + (range.end - range.start) * juce::jlimit(0.0f, 1.0f, v); };
        // The first point ramps from where the previous block's level held.
        glide.holdUntil(start - 1);
        for (int i = 0; i < numPoints; ++i)
            glide.addPointInDb(placeOf(offsets[i]), dBOf(values[i]));
        (input ? inputPointsTaken : outputPointsTaken) = true;
        return true;
    }

    int slot = 0, index = 0;
    juce::juce_wchar kind = 0;
    if (!SlotParameterMapper::parseSlotParameterId(id, slot, kind, index)
        || !(kind == 'I' || kind == 'O' || kind == 'k' || kind == 'b' || kind == 's'))
        return false;
    for (int i = 0; i < numPoints; ++i)
    {
        if (timedCount == timedChangeCapacity)
        {
            // A host far ahead of the chain (a stage that does not run): the oldest change acts now.
            applyOldestTimedChange();
        }
        timedChanges[(size_t) ((timedHead + timedCount) % timedChangeCapacity)] = {
            placeOf(offsets[i]), &id, ranged->convertFrom0to1(values[i])
        };
        ++timedCount;
    }
    pointsTakenBy.store(juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
    pointsTakenId.store(&id, std::memory_order_release);
    return true;
}

juce::int64 SorvaneAudioProcessor::stagePositionOf(juce::int64 position) const noexcept
{
    const juce::int64 fromStart = position - stageOrigin;
    if (!resamplingActive || fromStart <= 0)
        return fromStart;
    // The engine runs 160 samples for every 147 of the host (44.1 -> 48 kHz, 88.2 -> 96 kHz).
    return (fromStart * 160 + 146) / 147;
}

void SorvaneAudioProcessor::applyDueChanges(std::int64_t stagePosition) noexcept
{
    while (timedCount > 0)
    {
        const auto& change = timedChanges[(size_t) timedHead];
        if (stagePositionOf(change.position) > stagePosition)
            return;
        applyOldestTimedChange();
    }
}

void SorvaneAudioProcessor::applyAllTimedChanges() noexcept
{
    // Every change waiting is due, so no stage position is worked out: this runs on blocks that
    // found the chain busy, while a loader job may be rewriting the engine's configuration (the
    // stage's origin and rate) under the chain lock this block does not hold.
    while (timedCount > 0)
        applyOldestTimedChange();
}

void SorvaneAudioProcessor::applyOldestTimedChange() noexcept
{
    applyTimedChange(timedChanges[(size_t) timedHead]);
    timedHead = (timedHead + 1) % timedChangeCapacity;
    --timedCount;
}

void SorvaneAudioProcessor::applyTimedChange(const TimedChange& change) noexcept
{
    if (!restoringState.load())
        slotParamMapper.forwardSlotParameter(*change.parameterId, change.value);
}

void SorvaneAudioProcessor::renderBlock(juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    float* const* channels = buffer.getArrayOfWritePointers(); // marks the buffer not clear

    if (restartRequested.exchange(false) || !restartPrimed)
    {
        restartMuteRemaining = restartMuteLength;
        restartFadeRemaining = restartFadeLength;
        restartPrimed = true;
    }

    const bool stereoInput = preparedInputChannels.load(std::memory_order_relaxed) >= 2 && numChannels >= 2;
    for (int ch = 0; ch < (stereoInput ? 2 : 1); ++ch)
        sanitiseInput(channels[ch], numSamples);

    const auto range = juce::FloatVectorOperations::findMinAndMax(channels[0], numSamples);
    const float inputPeak = juce::jmax(std::abs(range.getStart()), std::abs(range.getEnd()));
    // Digital silence is counted to the sample, so that where a pause ends and how long it lasted do
    // not depend on where the host's blocks begin.
    const auto silent = [](float x) { return std::abs(x) < 1.0e-9f; };
    int leadingSilent = numSamples, trailingSilent = numSamples;
    if (inputPeak >= 1.0e-9f)
    {
        leadingSilent = 0;
        while (silent(channels[0][leadingSilent]))
            ++leadingSilent;
        trailingSilent = 0;
        while (silent(channels[0][numSamples - 1 - trailingSilent]))
            ++trailingSilent;
    }
    const auto rms = [numSamples](const float* x)
    {
        double sum = 0.0;
        for (int i = 0; i < numSamples; ++i)
            sum += (double) x[i] * x[i];
        return (float) std::sqrt(sum / numSamples);
    };
    inputLevel.store(rms(channels[0]) * slotChain.inputGain.load(std::memory_order_relaxed),
                     std::memory_order_relaxed);

    if (stereoInput)
        for (int i = 0; i < numSamples; ++i)
            channels[0][i] = 0.5f * (channels[0][i] + channels[1][i]);
    inputGlide.apply(channels, 1, numSamples, blockStart, 0);
    for (int ch = 1; ch < numChannels; ++ch)
        juce::FloatVectorOperations::copy(channels[ch], channels[0], numSamples);

    double bpm = manualBpmValue != nullptr ? (double) manualBpmValue->load(std::memory_order_relaxed) : 120.0;
    hostPpqPosition = -1.0;
    hostIsPlaying = false;
    bool hostTempo = false;
    bool hasSignature = false;
    int numerator = 4, denominator = 4;
    if (auto* playHead = getPlayHead())
    {
        if (const auto position = playHead->getPosition())
        {
            hostIsPlaying = position->getIsPlaying();
            if (const auto ppq = position->getPpqPosition())
                hostPpqPosition = *ppq;
            if (const auto tempo = position->getBpm(); tempo && *tempo > 1.0)
            {
                hostTempo = true;
                bpm = *tempo;
            }
            if (const auto sig = position->getTimeSignature())
            {
                hasSignature = true;
                numerator = sig->numerator;
                denominator = sig->denominator;
            }
        }
    }
    hostTempoActive.store(hostTempo, std::memory_order_relaxed);
    currentBpm.store(bpm, std::memory_order_relaxed);
    blockTempo = bpm;
    blockBeatsPerBar = numerator;
    blockBeatUnit = denominator;
    metronomeBeatsPerBar.store(hasSignature ? numerator : manualBeatsPerBar.load(std::memory_order_relaxed),
                               std::memory_order_relaxed);
    metronomeBeatUnit.store(hasSignature ? denominator : manualBeatUnit.load(std::memory_order_relaxed),
                            std::memory_order_relaxed);

    // A module that throws must not take the host down: the block goes out silent, the stage starts
    // over (its rings may hold half a chunk) and the editor is told through chainFault.
    bool failed = false;
    try
    {
        slotChain.setTempo(numerator, denominator, bpm);
        // An idle chain (silent input that has outlasted everything the chain holds) plays exact
        // silence without running. The rate stage then starts afresh with the next sound, so that
        // what follows a pause never depends on how long the engine ran before it: from start-up
        // on, the same input after silence gives the same output, sample for sample. The resampler
        // starts again exactly at the first sound sample, not at the start of its block: its grid of
        // engine samples and model blocks is then the same however the host cut the stream.
        const juce::int64 idleAfter = silenceBeforeIdle(slotChain.getTailSeconds());
        const bool idle = leadingSilent == numSamples && silentInputSamples >= idleAfter;
        const int restartAt =
            resamplingActive && leadingSilent < numSamples && silentInputSamples + leadingSilent >= idleAfter
                ? leadingSilent
                : -1;
        if (idle)
        {
            rateStageHeld = true;
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::clear(channels[ch], numSamples);
        }
        else if (rateStageHeld && restartAt < 0)
        {
            rateStageHeld = false;
            resetRateStage(blockStart);
        }
        const auto step = [this, &buffer, numChannels, numSamples, restartAt]
        {
            if (restartAt < 0)
            {
                renderChain(buffer, numChannels, 0, numSamples);
                return;
            }
            // The silence before the sound is past the chain's tail: what the held stage would play
            // there is silence, and a running one plays the end of its fade.
            if (rateStageHeld)
                for (int ch = 0; ch < numChannels; ++ch)
                    juce::FloatVectorOperations::clear(buffer.getWritePointer(ch), restartAt);
            else
                renderChain(buffer, numChannels, 0, restartAt);
            rateStageHeld = false;
            resetRateStage(blockStart + restartAt);
            renderChain(buffer, numChannels, restartAt, numSamples - restartAt);
        };
        if (!idle && offlineRendering)
        {
            const std::function<void()> job = step;
            failed = offlineWorker.runAndWait(job) != nullptr;
        }
        else if (!idle)
        {
            step();
        }
    }
    catch (...)
    {
        failed = true;
    }

    if (failed)
    {
        chainFault.store(true);
        resetRateStage(blockStart + numSamples);
        jumpLevels(blockStart + numSamples - 1);
        buffer.clear();
        outputLevel.store(0.0f, std::memory_order_relaxed);
        restartPrimed = false;
        return;
    }

    // Behind the rate stage the level meets the audio it was drawn over, which the stage delays.
    outputGlide.apply(channels, numChannels, numSamples, blockStart, rateStageLatency());
    inputSilent = leadingSilent == numSamples;
    const double chainTail = slotChain.getTailSeconds();
    tailSeconds.store(chainTail, std::memory_order_relaxed);
    endTailOnSilence(channels, numChannels, numSamples, leadingSilent, trailingSilent, chainTail);

    int m = 0;
    if (restartMuteRemaining > 0)
    {
        m = juce::jmin(restartMuteRemaining, numSamples);
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::clear(channels[ch], m);
        restartMuteRemaining -= m;
    }
    if (m < numSamples && restartFadeRemaining > 0 && restartFadeLength > 0)
    {
        const int k = juce::jmin(restartFadeRemaining, numSamples - m);
        const int remainingBefore = restartFadeRemaining;
        for (int j = 0; j < k; ++j)
        {
            const float gain = 1.0f - (float) (remainingBefore - j) / (float) restartFadeLength;
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][m + j] *= gain;
        }
        restartFadeRemaining -= k;
    }

    if (tunerMute.load(std::memory_order_relaxed))
    {
        buffer.clear();
        outputLevel.store(0.0f, std::memory_order_relaxed);
        return;
    }

    outputLevel.store(rms(channels[0]), std::memory_order_relaxed);
    renderMetronome(buffer);
}

void SorvaneAudioProcessor::endTailOnSilence(float* const* channels, int numChannels, int numSamples,
                                             int leadingSilent, int trailingSilent, double chainTail) noexcept
{
    // Digital silence at the input lets what the chain still holds ring out: echoes, reverb, and the
    // audio the rebuffer or resampler delays. Once the silence has outlasted all of it the output
    // fades to nothing, so that an idle chain stays exactly silent whatever its gear makes of zero
    // input (hiss, DC, denormals). The silence runs on into this block's leading silent samples and
    // starts again with its trailing ones.
    const juce::int64 silentBefore = silentInputSamples;
    silentInputSamples = leadingSilent == numSamples ? juce::jmin(silentBefore + numSamples, longSilence)
                                                     : (juce::int64) trailingSilent;
    if (leadingSilent <= 0)
        return;

    const juce::int64 silentAfter = silenceBeforeIdle(chainTail);
    const juce::int64 ring = silentAfter - tailFadeLength;
    if (silentBefore >= silentAfter)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::clear(channels[ch], leadingSilent);
        return;
    }
    // Sample i follows silentBefore + i silent ones.
    for (int i = (int) juce::jmax((juce::int64) 0, ring - silentBefore); i < leadingSilent; ++i)
    {
        const float gain = (float) juce::jmax((juce::int64) 0, silentAfter - silentBefore - i) / (float) tailFadeLength;
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= gain;
    }
}

juce::int64 SorvaneAudioProcessor::silenceBeforeIdle(double chainTail) const noexcept
{
    const juce::int64 ring =
        (juce::int64) std::ceil(chainTail * hostSampleRate.load(std::memory_order_relaxed)) + rateStageLatency();
    return ring + tailFadeLength;
}

void SorvaneAudioProcessor::renderChain(juce::AudioBuffer<float>& buffer, int numChannels, int startSample,
                                        int numSamples)
{
    if (numSamples <= 0)
        return;
    float* channels[64];
    const int n = juce::jmin(numChannels, 64);
    for (int ch = 0; ch < n; ++ch)
        channels[ch] = buffer.getWritePointer(ch) + startSample;
    const bool raised = resamplingActive ? resampler.render(channels, n, numSamples, slotChain)
                                         : rebuffer.process(channels, n, numSamples, slotChain);
    if (raised)
        stageLatencyReport.store(rateStageLatency());
}

void SorvaneAudioProcessor::resetRateStage(juce::int64 origin) noexcept
{
    stageOrigin = origin;
    if (resamplingActive)
        resampler.reset();
    else
        rebuffer.reset();
}

int SorvaneAudioProcessor::rateStageLatency() const noexcept
{
    return resamplingActive ? resampler.latency : rebuffer.latency;
}

double SorvaneAudioProcessor::getTailLengthSeconds() const
{
    return tailSeconds.load(std::memory_order_relaxed);
}
bool SorvaneAudioProcessor::acceptsMidi() const { return true; }
bool SorvaneAudioProcessor::producesMidi() const { return false; }
bool SorvaneAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* SorvaneAudioProcessor::createEditor()
{
    // An instance the host shows is not being torn down.
    hostLink->reopen();
    if (!initStarted)
        runBackgroundInit();
    return new SorvaneAudioProcessorEditor(*this);
}

bool SorvaneAudioProcessor::hasEditor() const { return true; }
int SorvaneAudioProcessor::getNumPrograms() { return 1; }
int SorvaneAudioProcessor::getCurrentProgram() { return 0; }
void SorvaneAudioProcessor::setCurrentProgram(int) {}
const juce::String SorvaneAudioProcessor::getProgramName(int) { return "Default"; }
void SorvaneAudioProcessor::changeProgramName(int, const juce::String&) {}

void SorvaneAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    std::optional<std::array<unsigned, 3>> onItsWay;
    {
        const std::lock_guard lock(selectionLock);
        onItsWay = selectionOnItsWay;
    }
    juce::ValueTree state;
    {
        const juce::ScopedLock lock(undoLock);
        state = apvts.copyState();
    }
    const auto sounding = presetManager.getSoundingSelectionHex();
    const auto id = [&](size_t level)
    { return onItsWay ? PresetManager::toHexId((*onItsWay)[level]) : sounding[level]; };
    state.setProperty("currentBankId", id(0), nullptr);
    state.setProperty("currentSongId", id(1), nullptr);
    state.setProperty("currentPresetId", id(2), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void SorvaneAudioProcessor::beginUndoTransaction()
{
    const juce::ScopedLock lock(undoLock);
    undoManager.beginNewTransaction();
}

void SorvaneAudioProcessor::undo()
{
    const juce::ScopedLock lock(undoLock);
    // Values still waiting for the tree's flush timer are the latest edit: recorded first, a key
    // pressed right after an edit undoes that edit, not the one before it.
    apvts.copyState();
    undoManager.undo();
}

void SorvaneAudioProcessor::redo()
{
    const juce::ScopedLock lock(undoLock);
    // An edit made since the undo, still waiting for the flush, ends the redo as any new edit does.
    apvts.copyState();
    undoManager.redo();
}

void SorvaneAudioProcessor::clearUndoHistory()
{
    const juce::ScopedLock lock(undoLock);
    undoManager.clearUndoHistory();
}

bool SorvaneAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo())
        && out == juce::AudioChannelSet::stereo();
}

//==============================================================================
void SorvaneAudioProcessor::applyEqParameter(const juce::String& id, float value)
{
    // Host automation of an EQ parameter lands here on the audio thread: the id is read in place,
    // without building strings.
    const std::string_view text(id.toRawUTF8(), id.getNumBytesAsUTF8());
    constexpr std::string_view eqInfix = "_eq_";
    if (text.size() < 9 || text.substr(0, 4) != "slot" || text.substr(5, 4) != eqInfix)
        return;
    const int slot = text[4] - '0';
    if (slot < 0 || slot > 7)
        return;
    auto& store = eqStores[(size_t) slot];
    const auto suffix = text.substr(9);

    if (suffix == "output")
    {
        store.outputDb.store(value, std::memory_order_relaxed);
        ++store.version;
        return;
    }
    if (suffix.size() < 3 || suffix[0] != 'b')
        return;

    const char digit = suffix[1];
    const int band = (digit >= '0' && digit <= '9') ? digit - '0' : 0;
    if (band < 0 || band > 5)
        return;
    auto& b = store.bands[(size_t) band];
    const auto field = suffix.substr(3);

    if (field == "freq")
        b.freq.store(value, std::memory_order_relaxed);
    else if (field == "gain")
        b.gainDb.store(value, std::memory_order_relaxed);
    else if (field == "q")
        b.q.store(value, std::memory_order_relaxed);
    else if (field == "type")
        b.type.store((int) std::round(value), std::memory_order_relaxed);
    else if (field == "on")
        b.on.store(value > 0.5f, std::memory_order_relaxed);
    else if (field == "used")
        b.used.store(value > 0.5f, std::memory_order_relaxed);
    else
        return;
    ++store.version;
}

void SorvaneAudioProcessor::pushAllEqStores()
{
    for (int slot = 0; slot < 8; ++slot)
        for (const auto& id : eqParameterIds(slot))
            if (auto* raw = apvts.getRawParameterValue(id))
                applyEqParameter(id, raw->load());
}

void SorvaneAudioProcessor::reprepareCachedModules()
{
    const int engineBlock = resamplingActive ? resampler.engineBlock : juce::jmax(1, hostMaxBlock.load());
    const int needed = juce::jmax(engineBlock, modelBlock.load());
    if (needed == lastPreparedBlockSize)
        return;
    prepareModulesParallel(allCachedModules(), needed, engineSampleRate, std::thread::hardware_concurrency());
    slotChain.prepare(needed, engineSampleRate);
    lastPreparedBlockSize = needed;
}

//==============================================================================
void SorvaneAudioProcessor::enqueueBackground(std::function<void()> work, std::function<void()> done,
                                              const juce::String& name)
{
    engineReady.store(false);
    auto pending = gearWork.hold();
    if (done != nullptr)
        done = [pending, done = std::move(done)] { done(); };
    loader.runAsync(
        [this, work = std::move(work), pending]
        {
            const std::lock_guard chainLock(chainMutex);
            const std::lock_guard swapLock(moduleSwapMutex);
            runningJobOwner = this;
            const juce::ScopeGuard notRunning { [] { runningJobOwner = nullptr; } };
            const HostWriteLog::OwnWrites ownWrites;
            // An exception leaving the worker thread would end the process; a failed job leaves the
            // chain as far as it got and the queue carries on.
            try
            {
                if (work)
                    work();
            }
            catch (const std::exception& e)
            {
                juce::Logger::writeToLog(juce::String("Background job failed: ") + e.what());
            }
            catch (...)
            {
                juce::Logger::writeToLog("Background job failed");
            }
            tailSeconds.store(slotChain.getTailSeconds(), std::memory_order_relaxed);
        },
        linked(std::move(done)), name);
}

void SorvaneAudioProcessor::safeCallAsync(std::function<void()> fn)
{
    jassert(fn != nullptr);
    juce::MessageManager::callAsync(linked(std::move(fn)));
}

std::function<void()> SorvaneAudioProcessor::linked(std::function<void()> work) const
{
    if (work == nullptr)
        return {};
    return [link = hostLink, work = std::move(work)] { link->run(work); };
}

void SorvaneAudioProcessor::postSlotModuleLoaded(int slot)
{
    safeCallAsync([this, slot]
                  {
                      if (onSlotModuleLoaded)
                          onSlotModuleLoaded(slot);
                  });
}

void SorvaneAudioProcessor::postAbReset()
{
    safeCallAsync([this]
                  {
                      if (onAbReset)
                          onAbReset();
                  });
}

void SorvaneAudioProcessor::handleLoaderIdle()
{
    // Counted until the gain matching it starts holds a count of its own.
    gearWork.add();
    const juce::ScopeGuard counted { [this] { gearWork.done(); } };
    engineReady.store(true);
    const int latency = pendingLatency.exchange(-1);
    if (latency >= 0 && !hostLink->whileOpen([this, latency] { setLatencySamples(latency); }))
        pendingLatency.store(latency);
    if (gainMatchPending.exchange(false) && loader.isIdle())
    {
        applyGainMatch();
        scheduleGainMatchWarm();
    }
    flushRetiredModules();
}

void SorvaneAudioProcessor::startAudioPause()
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
        return;
    if (pauseDepth++ == 0)
        pauseState.store((int) PauseState::FadingOut);
}

void SorvaneAudioProcessor::beginAudioPause()
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
        return;
    if (pauseDepth > 0)
    {
        ++pauseDepth;
        return;
    }
    startAudioPause();
    for (int i = 0; i < 30; ++i)
    {
        if (pauseState.load() == (int) PauseState::Paused)
            return;
        juce::Thread::sleep(1);
    }
}

void SorvaneAudioProcessor::endAudioPause()
{
    if (!juce::MessageManager::existsAndIsCurrentThread() || pauseDepth == 0)
        return;
    if (--pauseDepth == 0)
        pauseState.store((int) PauseState::FadingIn);
}

void SorvaneAudioProcessor::runPauseFade(juce::AudioBuffer<float>& buffer) noexcept
{
    const int state = pauseState.load();
    if (state == (int) PauseState::Running)
    {
        pauseFadeGain = 1.0f;
        return;
    }

    const float step = pauseFadeLength < 1 ? 1.0f : 1.0f / (float) pauseFadeLength;
    const int n = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if (state == (int) PauseState::Paused)
    {
        buffer.clear();
        pauseFadeGain = 0.0f;
        pausedSamples += n;
        const double rate = hostSampleRate.load();
        if (rate > 0.0 && pausedSamples > (juce::int64) (2.0 * rate))
        {
            // Nobody ended the pause: resume after 2 s of paused audio.
            int expected = (int) PauseState::Paused;
            pauseState.compare_exchange_strong(expected, (int) PauseState::FadingIn);
        }
        return;
    }

    const bool fadingOut = state == (int) PauseState::FadingOut;
    float gain = pauseFadeGain;
    float* const* channels = numChannels > 0 ? buffer.getArrayOfWritePointers() : nullptr;
    // Float steps of 1/length do not add up to exactly 1: the ends snap within half a step, so a fade
    // takes exactly `pauseFadeLength` samples.
    const float snap = 0.5f * step;
    for (int i = 0; i < n; ++i)
    {
        if (fadingOut)
            gain = gain - step < snap ? 0.0f : gain - step;
        else
            gain = gain + step > 1.0f - snap ? 1.0f : gain + step;
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= gain;
    }
    pauseFadeGain = gain;

    if (fadingOut && gain <= 0.0f)
    {
        pausedSamples = 0;
        int expected = (int) PauseState::FadingOut;
        pauseState.compare_exchange_strong(expected, (int) PauseState::Paused);
    }
    else if (!fadingOut && gain >= 1.0f)
    {
        int expected = state;
        pauseState.compare_exchange_strong(expected, (int) PauseState::Running);
    }
}

//==============================================================================
SorvaneAudioProcessor::EngineRateConfig SorvaneAudioProcessor::engineConfigForRate(double hostRate,
                                                                                   int quality) noexcept
{
    const auto near = [hostRate](double nominal) { return std::abs(hostRate - nominal) < 1.0; };
    const int lowRateBlock = quality == (int) halvek::QualityMode::Pro ? 256 : 128;
    if (near(44100.0))
        return { 48000.0, lowRateBlock, true, true };
    if (near(48000.0))
        return { 48000.0, lowRateBlock, false, true };
    if (near(88200.0))
        return { 96000.0, 256, true, true };
    if (near(96000.0))
        return { 96000.0, 256, false, true };
    return { 48000.0, 256, false, false };
}

int SorvaneAudioProcessor::computeEngineConfig()
{
    const double rate = hostSampleRate.load();
    const auto config = engineConfigForRate(rate, qualityMode);
    modelBlock = config.modelBlock;
    engineSampleRate = config.engineSampleRate;
    rateSupported = config.supported;
    resamplingActive = config.supported && config.resampling;

    const int channels = juce::jmax(1, preparedOutputChannels.load());
    const int hostBlock = juce::jmax(1, hostMaxBlock.load());
    // The stage starts afresh with the next block.
    stageOrigin = streamPosition.load(std::memory_order_relaxed);
    if (resamplingActive)
    {
        resampler.configure(channels, hostBlock, rate, engineSampleRate, modelBlock, true, true);
        return resampler.latency;
    }
    rebuffer.configure(channels, modelBlock, hostBlock);
    return rateSupported ? rebuffer.latency : 0;
}

int SorvaneAudioProcessor::preparationBlockSize() const noexcept
{
    const int engineBlock = resamplingActive ? resampler.engineBlock : juce::jmax(1, hostMaxBlock.load());
    return juce::jmax(modelBlock.load(), engineBlock);
}

void SorvaneAudioProcessor::startParamModelThread(int periodMs, std::function<void()> step)
{
    stopParamModelThread();
    paramModelThreadRun.store(true);
    paramModelThread = std::thread(
        [this, periodMs, step = std::move(step)]
        {
            while (paramModelThreadRun.load())
            {
                if (step)
                    step();
                if (periodMs > 0)
                {
                    std::unique_lock lock(paramModelWakeMutex);
                    paramModelWake.wait_for(lock, std::chrono::milliseconds(periodMs),
                                            [this] { return !paramModelThreadRun.load(); });
                }
            }
        });
}

void SorvaneAudioProcessor::stopParamModelThread()
{
    {
        const std::lock_guard lock(paramModelWakeMutex);
        paramModelThreadRun.store(false);
    }
    paramModelWake.notify_all();
    if (paramModelThread.joinable())
        paramModelThread.join();
}

void SorvaneAudioProcessor::updateParamModels()
{
    if (!engineReady.load())
        return;
    // A job replacing modules holds this lock; skip the pass rather than read a module it retires.
    std::unique_lock lock(moduleSwapMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    // A slot that silenced its gear's out-of-range output waits for its gear to be cleared.
    if (slotChain.hasSilencedSlot())
        queueSilencedGearReset();
    const int count = slotChain.getActiveCount();
    for (int i = 0; i < count; ++i)
        if (auto* m = slotChain.getSlot(i).getActiveModule())
        {
            if (m->hasParamModel())
                m->updateParamModel();
            // The audio thread only notes that an EQ ran without its bands; the line is written here.
            if (auto* eq = dynamic_cast<halvek::EqModule*>(m))
                eq->getKernel().emitPendingLog();
        }
}

void SorvaneAudioProcessor::queueSilencedGearReset()
{
    if (silencedResetQueued.exchange(true))
        return;
    loader.runAsync(
        [this]
        {
            silencedResetQueued.store(false);
            // Against a parameter-model pass on the gear being cleared; structural jobs run on this
            // same worker, so no module leaves meanwhile.
            const std::lock_guard swapLock(moduleSwapMutex);
            slotChain.resetSilencedSlots();
        },
        {}, "resetSilencedGear");
}

void SorvaneAudioProcessor::publishStageLatency()
{
    hostLink->whileOpen(
        [this]
        {
            const int latency = stageLatencyReport.exchange(-1);
            if (latency >= 0 && latency != getLatencySamples())
                setLatencySamples(latency);
        });
}

//==============================================================================
void SorvaneAudioProcessor::renderMetronome(juce::AudioBuffer<float>& buffer) noexcept
{
    const double rate = hostSampleRate.load(std::memory_order_relaxed);
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    if (!metronomeEnabled.load(std::memory_order_relaxed) || rate <= 0.0 || numChannels < 1 || numSamples < 1)
        return;

    const double bpm = juce::jlimit(20.0, 300.0, currentBpm.load(std::memory_order_relaxed));
    const int beats = juce::jmax(1, metronomeBeatsPerBar.load(std::memory_order_relaxed));
    const int unit = juce::jmax(1, metronomeBeatUnit.load(std::memory_order_relaxed));
    const double samplesPerBeat = (60.0 * rate / bpm) * (4.0 / unit);
    if (samplesPerBeat < 1.0)
        return;

    const int clickLength = juce::jmax(1, (int) (0.03 * rate));
    const double decay = std::exp(-1.0 / (0.01 * rate));
    const bool followHost = hostIsPlaying && hostPpqPosition >= 0.0;
    // Between two of the host's positions its music moves at its own tempo, whatever the range the
    // free-running click keeps to: a beat inside the block falls where the host will say it is.
    const double hostBpm = juce::jmax(1.0, currentBpm.load(std::memory_order_relaxed));
    const float volume = metronomeVolume.load(std::memory_order_relaxed);

    if (metronomeRestart.exchange(false))
    {
        samplesSinceBeat = samplesPerBeat;
        beatIndex = 0;
        lastHostBeat = -1;
        clickRemaining = 0;
        clickAmplitude = 0.0f;
    }

    const auto startClick = [&](bool accent)
    {
        constexpr double twoPi = juce::MathConstants<double>::twoPi;
        clickPhase = 0.0;
        clickPhaseStep = twoPi * (accent ? 1568.0 : 880.0) / rate;
        clickAmplitude = accent ? 1.0f : 0.62f;
        clickDecay = decay;
        clickRemaining = clickLength;
    };

    float* const* channels = buffer.getArrayOfWritePointers();
    for (int i = 0; i < numSamples; ++i)
    {
        if (followHost)
        {
            const auto beat = (juce::int64) std::floor((i / rate * hostBpm / 60.0 + hostPpqPosition) * unit / 4.0);
            if (beat != lastHostBeat)
            {
                lastHostBeat = beat;
                startClick(((beat % beats) + beats) % beats == 0);
            }
            else if (clickRemaining <= 0)
            {
                continue;
            }
        }
        else if (samplesSinceBeat >= samplesPerBeat)
        {
            startClick(beatIndex == 0);
            beatIndex = (beatIndex + 1) % beats;
            // Only the grid's fraction of a sample carries over: after a tempo raised well into a
            // beat the excess is not whole beats still due, one on each of the next samples.
            samplesSinceBeat = std::fmod(samplesSinceBeat - samplesPerBeat, 1.0) + 1.0;
        }
        else
        {
            samplesSinceBeat += 1.0;
            if (clickRemaining <= 0)
                continue;
        }

        const float v = (float) std::sin(clickPhase) * clickAmplitude * volume;
        clickPhase += clickPhaseStep;
        clickAmplitude = (float) (clickAmplitude * clickDecay);
        --clickRemaining;
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] += v;
    }
}

void SorvaneAudioProcessor::setManualBpm(double bpm)
{
    if (auto* p = dynamic_cast<juce::AudioParameterFloat*>(apvts.getParameter("manualBpm")))
        *p = (float) juce::jlimit(20.0, 300.0, bpm);
}

void SorvaneAudioProcessor::setMetronomeEnabled(bool on)
{
    if (!metronomeEnabled.exchange(on) && on)
        metronomeRestart.store(true);
}

void SorvaneAudioProcessor::setMetronomeTimeSignature(int beatsPerBar, int beatUnit)
{
    manualBeatsPerBar.store(juce::jlimit(1, 16, beatsPerBar));
    manualBeatUnit.store((beatUnit == 2 || beatUnit == 4 || beatUnit == 8 || beatUnit == 16) ? beatUnit : 4);
    metronomeRestart.store(true);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SorvaneAudioProcessor();
}

//==============================================================================
void SorvaneAudioProcessor::bindEqStore(int slot, EffectModule* module)
{
    if (auto* eq = dynamic_cast<halvek::EqModule*>(module))
        eq->getKernel().bindEqBankStore(slot >= 0 && slot < (int) eqStores.size() ? &eqStores[(size_t) slot] : nullptr);
}
