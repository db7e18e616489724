#include "core/SorvaneAudioProcessor.h"

#include "core/DynamicNameFloatParameter.h"
#include "core/ModuleSelectParameter.h"
#include "core/ParameterIds.h"
#include "gearpack/OrtApi.h"
#include "gearpack/ZolxModuleRegistry.h"
#include "modules/BuiltinModuleList.h"
#include "modules/ModuleIndexRegistry.h"
#include "modules/UserModuleFiles.h"
#include "modules/fx/EqModule.h"
#include "ui/shell/SorvaneAudioProcessorEditor.h"

namespace
{
constexpr float eqFreqSkew = 0.22990455f; // centre 1000 Hz on 20..20000
constexpr float eqQSkew = 0.27553090f;    // centre 0.9 on 0.1..10
constexpr float eqBandDefaultFreqs[6] = { 80.0f, 240.0f, 800.0f, 2500.0f, 6000.0f, 12000.0f };
constexpr int eqBandDefaultTypes[6] = { 0, 2, 2, 2, 2, 4 };
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout SorvaneAudioProcessor::createParameterLayout()
{
    using Range = juce::NormalisableRange<float>;
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;
    params.reserve(454);

    const auto dB = juce::AudioParameterFloatAttributes().withLabel("dB");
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
                                                                 Range(20.0f, 300.0f, 0.1f, 1.0f), 120.0f));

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
                eqBandDefaultFreqs[b]));
            params.push_back(std::make_unique<juce::AudioParameterFloat>(
                juce::ParameterID { stem + "_gain", 3 }, name + "Gain", Range(-24.0f, 24.0f, 0.1f, 1.0f), 0.0f));
            params.push_back(std::make_unique<juce::AudioParameterFloat>(
                juce::ParameterID { stem + "_q", 3 }, name + "Q", Range(0.1f, 10.0f, 0.001f, eqQSkew), 0.707f));
            params.push_back(std::make_unique<juce::AudioParameterChoice>(
                juce::ParameterID { stem + "_type", 3 }, name + "Type", eqBandTypeNames(), eqBandDefaultTypes[b]));
            params.push_back(std::make_unique<juce::AudioParameterBool>(juce::ParameterID { stem + "_on", 3 },
                                                                        name + "On", false));
            params.push_back(std::make_unique<juce::AudioParameterBool>(juce::ParameterID { stem + "_used", 3 },
                                                                        name + "Used", false));
        }
        params.push_back(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID { prefix + "output", 3 }, "S" + juce::String(n) + ": EQ Output",
            Range(-12.0f, 12.0f, 0.1f, 1.0f), 0.0f));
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
      slotParamMapper(apvts, slotChain),
      presetManager(apvts, presetExcludedParamIds()),
      aliveFlag(std::make_shared<std::atomic<bool>>(true))
{
    undoTicker.startTimer(500);

    if (wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        standaloneMidiManager = std::make_unique<halvek::StandaloneMidiManager>(midiActionQueue);

    manualBpmValue = apvts.getRawParameterValue("manualBpm");

    halvek::ort::initialiseApi();

    halvek::ZolxModuleRegistry::getInstance().scanAllPackages();
    refreshModuleIndex();
    presetManager.installFactoryLibrary();

    if (auto* q = apvts.getRawParameterValue("qualityMode"))
        qualityMode = (int) q->load();
    if (auto* n = apvts.getRawParameterValue("activeSlotCount"))
        slotChain.setActiveCount(juce::jlimit(1, 8, (int) n->load()));

    for (const auto& id : listenedParamIds())
        apvts.addParameterListener(id, this);

    pushAllEqStores();

    loader.onIdle = [this] { engineReady.store(true); };

    presetManager.onBeforeLoad = [] {};
    presetManager.onAfterLoad = [this] { pushAllEqStores(); };

    if (auto* m = apvts.getRawParameterValue("loadMode"))
        loadMode = (int) m->load();
}

SorvaneAudioProcessor::~SorvaneAudioProcessor()
{
    paramModelThreadRun.store(false);
    if (paramModelThread.joinable())
        paramModelThread.join();

    aliveFlag->store(false);
    loader.waitUntilIdle();
    gainMatchLoader.waitUntilIdle();

    for (const auto& id : listenedParamIds())
        apvts.removeParameterListener(id, this);

    halvek::ZolxModuleRegistry::getInstance().shutdown();
}

//==============================================================================
const juce::String SorvaneAudioProcessor::getName() const { return "Sorvane"; }

void SorvaneAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    hostSampleRate.store(sampleRate);
    hostMaxBlock = juce::jmax(1, maximumExpectedSamplesPerBlock);
    rateSupported = sampleRate > 0.0;
    {
        const std::lock_guard lock(chainMutex);
        slotChain.prepare(juce::jmax(hostMaxBlock, modelBlock), sampleRate);
    }
    if (!initStarted)
        runBackgroundInit();
}

void SorvaneAudioProcessor::releaseResources() {}

void SorvaneAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    lastBlockTime.store(juce::Time::getMillisecondCounter(), std::memory_order_relaxed);

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    if (numSamples <= 0 || numChannels <= 0)
        return;

    std::unique_lock lock(chainMutex, std::try_to_lock);
    if (!lock.owns_lock() || !rateSupported)
    {
        buffer.clear();
        return;
    }

    inputLevel.store(buffer.getMagnitude(0, 0, numSamples), std::memory_order_relaxed);
    for (int ch = 1; ch < numChannels; ++ch)
        buffer.copyFrom(ch, 0, buffer, 0, 0, numSamples);

    slotChain.process(const_cast<float**>(buffer.getArrayOfWritePointers()), numChannels, numSamples);
    outputLevel.store(buffer.getMagnitude(0, 0, numSamples), std::memory_order_relaxed);
}

double SorvaneAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool SorvaneAudioProcessor::acceptsMidi() const { return true; }
bool SorvaneAudioProcessor::producesMidi() const { return false; }
bool SorvaneAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* SorvaneAudioProcessor::createEditor()
{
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
    auto state = apvts.copyState();
    state.setProperty("currentBankId", presetManager.getCurrentBankIdHex(), nullptr);
    state.setProperty("currentSongId", presetManager.getCurrentSongIdHex(), nullptr);
    state.setProperty("currentPresetId", presetManager.getCurrentPresetIdHex(), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void SorvaneAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(apvts.state.getType()))
        return;
    apvts.replaceState(juce::ValueTree::fromXml(*xml));
    pushAllEqStores();
    stateRestored.store(true);
    if (!initStarted)
        runBackgroundInit();
}

bool SorvaneAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo())
        && out == juce::AudioChannelSet::stereo();
}

void SorvaneAudioProcessor::parameterChanged(const juce::String& parameterID, float newValue)
{
    if (parameterID.contains("_eq_"))
    {
        applyEqParameter(parameterID, newValue);
        return;
    }
    if (parameterID == "activeSlotCount")
        slotChain.setActiveCount(juce::jlimit(1, 8, (int) newValue));
}

//==============================================================================
void SorvaneAudioProcessor::applyEqParameter(const juce::String& id, float value)
{
    if (!id.startsWith("slot") || !id.contains("_eq_"))
        return;
    const int slot = (int) id[4] - '0';
    if (slot < 0 || slot > 7)
        return;
    auto& store = eqStores[(size_t) slot];
    const auto suffix = id.substring(eqParamPrefix(slot).length());

    if (suffix == "output")
    {
        store.outputDb.store(value, std::memory_order_relaxed);
        ++store.version;
        return;
    }
    if (!suffix.startsWith("b"))
        return;

    const auto digit = suffix[1];
    const int band = (digit >= '0' && digit <= '9') ? (int) (digit - '0') : 0;
    if (band < 0 || band > 5)
        return;
    auto& b = store.bands[(size_t) band];
    const auto field = suffix.substring(3);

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

void SorvaneAudioProcessor::runBackgroundInit()
{
    initStarted = true;
    loader.runAsync([] {}, {}, "init");
}

void SorvaneAudioProcessor::reprepareCachedModules()
{
    const int engineBlock = juce::jmax(1, hostMaxBlock);
    const int needed = juce::jmax(engineBlock, modelBlock);
    if (needed == lastPreparedBlockSize)
        return;
    for (auto& [id, instances] : moduleCache)
        for (auto& m : instances)
            if (m != nullptr)
                m->prepare(needed, engineSampleRate);
    slotChain.prepare(needed, engineSampleRate);
    lastPreparedBlockSize = needed;
}

void SorvaneAudioProcessor::safeCallAsync(std::function<void()> fn)
{
    jassert(fn != nullptr);
    juce::MessageManager::callAsync([alive = aliveFlag, fn = std::move(fn)]
    {
        if (alive->load())
            fn();
    });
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
