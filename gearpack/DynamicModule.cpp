/*
 * Plays a gear package's ONNX models on audio blocks. Setters store values in atomics; a param
 * model turns them into conditioning, written to the idle one of two buffers and then made active.
 * The audio path goes from process through processWet to runInference, which feeds the effect
 * model its states, the conditioning and the samples, and keeps the returned states for the next
 * block. Loading, quality changes and clearing reset the states and warm the model up with
 * silence; until ready is set, process passes its input through. Where locks nest, the order is
 * processLock, paramMutex, sessionLock.
 */
#include "gearpack/DynamicModule.h"

#include "gearpack/ZolxModuleRegistry.h"
#include "modules/WarmUpStop.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace halvek
{
namespace
{
constexpr int warmUpBlockSize = 512;

bool isModelRate(double rate)
{
    // An exact comparison: at any other rate, 44100 for example, prepare loads nothing and the
    // module passes audio through.
    return rate == 48000.0 || rate == 96000.0;
}

// -20 dB .. +20 dB over 0..1, 0 dB at 0.5; exactly 0 (or below) mutes.
float gainFromValue(float v)
{
    // The test for zero is needed because the formula alone gives -20 dB there, a factor of 0.1
    // and not silence. A value of 0.75 gives 10 dB, about 3.16.
    return v > 0.0f ? std::pow(10.0f, (40.0f * v - 20.0f) / 20.0f) : 0.0f;
}

float peakOf(const float* samples, int n)
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max(peak, std::abs(samples[i]));
    return peak;
}

size_t elementCount(const std::vector<int64_t>& shape)
{
    size_t count = 1;
    // Dimensions left open in a model are not positive and count as one: {-1, 2, 64} gives 128
    // elements, and an empty shape gives 1.
    for (auto d : shape)
        count *= (size_t) std::max<int64_t>(d, 1);
    return count;
}

void copyToOtherChannels(float** channels, int numChannels, int numSamples)
{
    for (int c = 1; c < numChannels; ++c)
        if (channels[c] != nullptr && channels[c] != channels[0])
            std::copy(channels[0], channels[0] + numSamples, channels[c]);
}
} // namespace

const std::map<juce::String, DynamicModule::CompMeterConstants>& DynamicModule::compMeterTable()
{
    static const std::map<juce::String, CompMeterConstants> table {
        { "Rinsk", { 1.89f, 0.03f, 0.16f } },
        { "Lumbrel", { 1.05f, 0.02f, 0.15f } },
    };
    return table;
}

//==============================================================================
DynamicModule::DynamicModule(const ZolxFile& m, const juce::MemoryBlock& el, const juce::MemoryBlock& ep,
                             const juce::MemoryBlock& pl, const juce::MemoryBlock& pp, bool makeSessions)
    : manifest(m), effectLite(el), effectPro(ep), paramLite(pl), paramPro(pp)
{
    if (manifest.type == "comp")
    {
        // The lookup is by exact manifest name. A compressor that is not in the table keeps a null
        // pointer here and has no meter; the table is static, so the pointer stays valid.
        const auto& table = compMeterTable();
        if (const auto it = table.find(manifest.name); it != table.end())
            meterConstants = &it->second;
    }

    // Atomics cannot be copied or moved, so the entry is made in place and then stored to. With a
    // repeated id the later default wins.
    const auto insert = [](std::map<juce::String, std::atomic<float>>& values, const ZolxFile::Parameter& p) {
        values.try_emplace(p.id, 0.0f).first->second.store(p.default_value);
    };
    for (const auto& p : manifest.model_parameters)
        insert(modelValues, p);
    for (const auto& p : manifest.logic_parameters)
        insert(logicValues, p);
    // Knobs go into the same map as the model parameters, and last: a knob that shares an id with
    // one shares its value too, and the knob's default is the one that stays.
    for (const auto& p : manifest.parameters)
        insert(modelValues, p);

    numKnobs = manifest.parameters.size();
    knobValues = std::make_unique<std::atomic<float>[]>((size_t) std::max(numKnobs, 1));
    for (int i = 0; i < numKnobs; ++i)
        knobValues[(size_t) i].store(manifest.parameters.getReference(i).default_value);

    // The slots point into the maps. A std::map does not move its elements when others are
    // inserted, but erasing an entry would leave its slot dangling.
    for (const auto& p : manifest.model_parameters)
        modelIdSlots.push_back({ fullParameterId(manifest, p.id), &modelValues.at(p.id) });
    for (const auto& p : manifest.logic_parameters)
        logicIdSlots.push_back({ fullParameterId(manifest, p.id), &logicValues.at(p.id) });

    const auto logicSlot = [this](const char* id) -> std::atomic<float>* {
        const auto it = logicValues.find(id);
        // A null pointer means that the manifest does not declare this control, and processWet
        // then leaves that step out.
        return it == logicValues.end() ? nullptr : &it->second;
    };
    inputGainValue = logicSlot("input_gain");
    outputGainValue = logicSlot("output_gain");
    phaseValue = logicSlot("phase");

    // createSessions refuses to work when these two rates differ, so they are made equal before it
    // is called.
    sampleRate = loadedRateHz;
    {
        const std::lock_guard<std::mutex> guard(paramMutex);
        buildModelInput();
    }

    if (makeSessions)
    {
        try
        {
            createSessions(0);
            createSessions(1);
            sessionsReady.store(effectSessionLite != nullptr || effectSessionPro != nullptr);
        }
        catch (...)
        {
            sessionsReady.store(false);
        }
    }
    else
    {
        sessionsReady.store(effectSessionLite != nullptr || effectSessionPro != nullptr);
    }

    // This zeroes the states and sizes the buffers but does not warm up, so ready is still false
    // when the constructor returns.
    if (sessionsReady.load())
        resetInferenceState();
}

DynamicModule::~DynamicModule()
{
    releaseResources();
}

//==============================================================================
OnnxModel* DynamicModule::effectSession(int quality) const
{
    return quality == 0 ? effectSessionLite.get() : effectSessionPro.get();
}

OnnxModel* DynamicModule::paramSession(int quality) const
{
    return quality == 0 ? paramSessionLite.get() : paramSessionPro.get();
}

int DynamicModule::weightCountFor(int quality) const
{
    int count = manifest.weight_count;
    if (quality == 0)
        count = manifest.weight_count_lite;
    else if (quality == 1)
        count = manifest.weight_count_pro;
    // A negative count for one quality means that the manifest's general count applies: with -1
    // for lite and 10 in general, lite uses 10.
    return count < 0 || (quality != 0 && quality != 1) ? manifest.weight_count : count;
}

void DynamicModule::createSessions(int quality)
{
    if (quality != 0 && quality != 1)
        return;
    // The model bytes belong to loadedRateHz; at any other rate sessions made from them would play
    // at the wrong speed.
    if (sampleRate != (double) loadedRateHz)
        return;

    const bool lite = quality == 0;
    auto& effect = lite ? effectSessionLite : effectSessionPro;
    auto& param = lite ? paramSessionLite : paramSessionPro;
    const auto& effectBytes = lite ? effectLite : effectPro;
    const auto& paramBytes = lite ? paramLite : paramPro;

    // A model ONNX Runtime could not load is no session: keeping it would report the gear as ready
    // while every block it plays is silent.
    const auto makeSession = [this](const juce::MemoryBlock& bytes, const char* suffix) {
        auto model = std::make_unique<OnnxModel>(bytes.getData(), bytes.getSize(), manifest.name + suffix);
        if (!model->hasSession())
            model.reset();
        return model;
    };

    if (effect == nullptr)
    {
        if (effectBytes.isEmpty())
            return;
        // The session is built before the spin lock is taken, since loading a model is far too
        // long to spin on; the lock covers just the second check and the move.
        auto made = makeSession(effectBytes, lite ? "_LITE_Effect" : "_PRO_Effect");
        // Leaving here also skips the param model, which has no use without its effect.
        if (made == nullptr)
            return;
        const juce::SpinLock::ScopedLockType sl(sessionLock);
        if (effect == nullptr)
            effect = std::move(made);
    }

    if (manifest.has_param_model && param == nullptr && !paramBytes.isEmpty())
    {
        auto made = makeSession(paramBytes, lite ? "_LITE_Param" : "_PRO_Param");
        if (made == nullptr)
            return;
        const std::lock_guard<std::mutex> guard(paramMutex);
        const juce::SpinLock::ScopedLockType sl(sessionLock);
        if (param == nullptr)
            param = std::move(made);
    }
}

//==============================================================================
void DynamicModule::prepare(int maxBlockSize, double rate)
{
    // Never below the warm-up length, because warm-up runs blocks of 512 samples even when the
    // host asks for 64.
    maxBlock = std::max(warmUpBlockSize, maxBlockSize);
    processBlockSize = std::max(1, maxBlockSize);

    if (!isModelRate(rate))
    {
        // A rate without models is not reported as an error. Setting the loaded rate to 0 makes a
        // later return to 48000 or 96000 miss the shortcut below and load afresh.
        ready.store(false);
        loadedSampleRate.store(0.0);
        loadStatus.store((int) LoadStatus::Ok);
        sampleRate = rate;
        return;
    }

    // Nothing to load when the models for this rate are in place. A missing model for the chosen
    // quality counts as settled too, since loading the same package again would not supply it.
    // Only a new block length still needs its buffers.
    if (loadedSampleRate.load() == rate && sessionsReady.load()
        && (ready.load() || loadStatus.load() == (int) LoadStatus::NoModelForQuality))
    {
        sampleRate = rate;
        if (auto* effect = effectSession(qualityMode.load()); effect != nullptr
            && !effect->hasPreparedBlockRun(processBlockSize))
        {
            const std::lock_guard<std::mutex> guard(processLock);
            reserveRunBuffers();
        }
        return;
    }

    sampleRate = rate;
    reloadForRate(rate, warmUpBlocks(rate, WarmUpAfter::load));
}

int DynamicModule::warmUpBlocks(double rate, WarmUpAfter after) const noexcept
{
    // With no preinference time in the manifest this gives 0 blocks, so a quality change makes the
    // module ready at once.
    if (after == WarmUpAfter::qualityChange)
        return (int) ((float) rate * manifest.preinference_seconds * (1.0f / (float) warmUpBlockSize));
    // 2 seconds at 48000 are 187.5 blocks of 512, cut to 187. When the manifest yields none, 375
    // blocks are used, which is 4 seconds at 48000.
    const auto blocks = (int) ((double) manifest.preinference_seconds * rate / (double) warmUpBlockSize);
    return blocks > 0 ? blocks : 375;
}

bool DynamicModule::reloadForRate(double rate, int warmUpBlocks)
{
    // Cleared before anything is taken apart, so that blocks arriving during the load are passed
    // through, and so that each early return leaves the module unready.
    ready.store(false);
    loadedSampleRate.store(0.0);
    if (!isModelRate(rate))
        return false;

    unloadModels();

    auto set = ZolxModuleRegistry::getInstance().modelsForRate(manifest.id, rate);
    if (set == nullptr)
    {
        loadStatus.store((int) LoadStatus::NoModelForRate);
        return false;
    }

    effectLite = std::move(set->effectLite);
    effectPro = std::move(set->effectPro);
    paramLite = std::move(set->paramLite);
    paramPro = std::move(set->paramPro);
    loadedRateHz = (int) std::lround(set->sampleRate);
    // Set before createSessions, which compares it with loadedRateHz and would otherwise return
    // without a session.
    sampleRate = loadedRateHz;
    set.reset();

    // Both qualities are made now, so that setQualityMode later only has to switch and warm up.
    createSessions(0);
    createSessions(1);
    sessionsReady.store(effectSessionLite != nullptr || effectSessionPro != nullptr);
    if (!sessionsReady.load())
    {
        loadStatus.store((int) LoadStatus::NoModelForRate);
        return false;
    }

    resetInferenceState();
    // Sized here so that the crossfade in process does not allocate for blocks up to maxBlock.
    if (dryBuffer.size() < (size_t) maxBlock)
        dryBuffer.resize((size_t) maxBlock);

    if (effectSession(qualityMode.load()) != nullptr)
    {
        loadStatus.store((int) LoadStatus::Ok);
        warmUp(warmUpBlocks);
    }
    else
    {
        loadStatus.store((int) LoadStatus::NoModelForQuality);
    }

    // Stored even when the chosen quality has no model, which lets prepare recognise this rate as
    // loaded. The result is still false in that case, as it is when the warm-up was stopped.
    loadedSampleRate.store(rate);
    return ready.load();
}

void DynamicModule::unloadModels()
{
    // All three locks are held, in the order used wherever they nest; taking them in another order
    // could deadlock with a param run or a session being installed.
    const std::lock_guard<std::mutex> processGuard(processLock);
    const std::lock_guard<std::mutex> paramGuard(paramMutex);
    const juce::SpinLock::ScopedLockType sl(sessionLock);
    sessionsReady.store(false);
    effectSessionLite.reset();
    effectSessionPro.reset();
    paramSessionLite.reset();
    paramSessionPro.reset();
    effectLite.reset();
    effectPro.reset();
    paramLite.reset();
    paramPro.reset();
    // States and conditioning have the shapes of the models just dropped and would not fit the
    // next ones.
    stateTensors.clear();
    conditioning[0].clear();
    conditioning[1].clear();
    activeConditioning.store(0);
    ready.store(false);
}

void DynamicModule::releaseResources()
{
    // Only the sessions go here; the model bytes and states stay, unlike in unloadModels.
    const std::lock_guard<std::mutex> paramGuard(paramMutex);
    const juce::SpinLock::ScopedLockType sl(sessionLock);
    effectSessionLite.reset();
    effectSessionPro.reset();
    paramSessionLite.reset();
    paramSessionPro.reset();
    sessionsReady.store(false);
}

//==============================================================================
void DynamicModule::setQualityMode(int mode)
{
    // Asking again for the current mode must not restart the warm-up or interrupt playing. The
    // mode counts as settled when it is ready, or when it is known to have no model.
    if (mode == qualityMode.load() && sessionsReady.load()
        && (ready.load() || loadStatus.load() == (int) LoadStatus::NoModelForQuality))
        return;

    ready.store(false);
    // Stored even when no session exists yet, because the next load reads it to choose which
    // effect to warm up.
    qualityMode.store(mode);
    if (!sessionsReady.load())
        return;

    if (effectSession(mode) != nullptr)
    {
        loadStatus.store((int) LoadStatus::Ok);
        resetInferenceState();
        warmUp(warmUpBlocks(loadedRateHz, WarmUpAfter::qualityChange));
    }
    else
    {
        ready.store(false);
        loadStatus.store((int) LoadStatus::NoModelForQuality);
    }
}

void DynamicModule::clearState()
{
    if (!sessionsReady.load() || effectSession(qualityMode.load()) == nullptr)
        return;
    // Zeroed states alone are not what the model holds after a long silence, so the reset is
    // followed by a full warm-up of the length used after loading.
    resetInferenceState();
    warmUp(warmUpBlocks(loadedRateHz, WarmUpAfter::load));
}

void DynamicModule::warmUp(int maxBlocks)
{
    if (!sessionsReady.load() || effectSession(qualityMode.load()) == nullptr)
        return;

    ready.store(false);
    // Makes the next processed block start a crossfade from dry to wet instead of jumping to the
    // model's output.
    restartPending.store(true);
    const std::lock_guard<std::mutex> guard(processLock);

    std::vector<float> current((size_t) warmUpBlockSize, 0.0f), previous((size_t) warmUpBlockSize, 0.0f);
    int settled = 0;
    for (int b = 0; b < maxBlocks; ++b)
    {
        // A plug-in closing does not wait for the model to settle; unsettled, it is not ready.
        if (WarmUpStop::requested())
            return;
        std::fill(current.begin(), current.end(), 0.0f);
        runInference(current.data(), warmUpBlockSize);
        float d = 0.0f;
        for (int i = 0; i < warmUpBlockSize; ++i)
            d = std::max(d, std::abs(current[(size_t) i] - previous[(size_t) i]));
        previous = current;
        // The first block has only zeros to compare with, so it does not count. A louder change
        // starts the count again. The loop ends on the eighth quiet block in a row, but not before
        // block index 19: quiet from index 1 gives 20 blocks, quiet from index 30 ends at 37.
        if (b >= 1 && d < 1e-5f)
        {
            if (settled >= 7 && b >= 19)
                break;
            ++settled;
        }
        else
        {
            settled = 0;
        }
    }
    // Also reached when maxBlocks ran out before the output settled, so a model that never grows
    // still is played nevertheless.
    ready.store(true);
}

//==============================================================================
void DynamicModule::process(float** channels, int numChannels, int numSamples)
{
    if (numSamples < 1 || numChannels < 1 || channels == nullptr || channels[0] == nullptr)
        return;

    if (!ready.load())
    {
        // The model path is mono: channel 0 is the input and the other channels get a copy, here
        // of the unprocessed signal so that both paths have the same layout.
        copyToOtherChannels(channels, numChannels, numSamples);
        return;
    }

    float* samples = channels[0];
    const auto now = clock();
    const auto gap = now - lastProcessMs;
    lastProcessMs = now;
    const bool restart = restartPending.exchange(false);

    // A pause of 151 ms or more between calls is treated like a restart, since the states date
    // from before the pause.
    if (restart || gap >= 151)
    {
        const double rate = loadedSampleRate.load() > 0.0 ? loadedSampleRate.load() : 48000.0;
        // About 30 ms. The float 0.03 lies just below its decimal value, so the cast gives 1439
        // samples at 48000, not 1440.
        crossfadeLength = std::max(1, (int) (rate * (double) 0.03f));
        crossfadeRemaining = crossfadeLength;
    }

    if (crossfadeRemaining < 1)
    {
        processWet(samples, numSamples);
    }
    else
    {
        if (dryBuffer.size() < (size_t) numSamples)
            dryBuffer.resize((size_t) numSamples);
        // processWet works in place, so the dry signal has to be saved first; it is the input
        // before any input gain.
        std::copy(samples, samples + numSamples, dryBuffer.begin());
        processWet(samples, numSamples);
        for (int i = 0; i < numSamples && crossfadeRemaining > 0; ++i)
        {
            // Starts at 0, wholly dry, and rises with each sample. The remaining count is kept
            // between calls, so with blocks of 256 a fade of 1439 samples ends within the sixth
            // block.
            const float g = 1.0f - (float) crossfadeRemaining / (float) crossfadeLength;
            samples[i] = g * samples[i] + (1.0f - g) * dryBuffer[(size_t) i];
            --crossfadeRemaining;
        }
    }

    copyToOtherChannels(channels, numChannels, numSamples);
}

void DynamicModule::processWet(float* samples, int n)
{
    if (inputGainValue != nullptr)
        juce::FloatVectorOperations::multiply(samples, gainFromValue(inputGainValue->load()), n);

    // Measured after the input gain, so an input gain of zero counts as silence for the meter and
    // the gate below.
    const float inPeak = peakOf(samples, n);
    runInference(samples, n);

    if (meterConstants != nullptr)
    {
        const auto& c = *meterConstants;
        if (inPeak < 1e-7f)
        {
            meterSmoothed = 1.0f;
        }
        else
        {
            const float outPeak = peakOf(samples, n);
            const float expected = c.scale * inPeak;
            // How far the output peak falls short of what the input peak leads one to expect,
            // never above 1. An expected 0.8 and a measured 0.4 give 0.5, which the meter shows as
            // about -6 dB once smoothed. Below the threshold it reads as no reduction.
            const float ratio = (c.threshold < expected && outPeak > 1e-9f) ? std::min(outPeak / expected, 1.0f) : 1.0f;
            // The block's length in seconds goes into the exponent, so the meter moves at the same
            // speed whatever block size the host uses.
            const double t = sampleRate > 0.0 ? -((double) n / sampleRate) : -0.01;
            const auto a = (float) std::exp(t / (double) c.tau);
            meterSmoothed = a * meterSmoothed + (1.0f - a) * ratio;
        }
        meterValue.store(meterSmoothed, std::memory_order_relaxed);
        meterStampMs.store(clock(), std::memory_order_relaxed);
    }

    if (inPeak >= 1e-7f)
    {
        silenceEnvelope = 1.0f;
    }
    else if (silenceEnvelope > 0.0f)
    {
        // The first silent block fades the model's output to zero in a straight line and later
        // ones are filled with zeros, so hiss or a tail does not go on. With 4 samples the factors
        // are 0.75, 0.5, 0.25 and 0. The model still runs during silence, which keeps its states
        // moving.
        const float step = silenceEnvelope / (float) n;
        for (int i = 0; i < n; ++i)
        {
            silenceEnvelope -= step;
            samples[i] *= std::max(silenceEnvelope, 0.0f);
        }
        silenceEnvelope = 0.0f;
    }
    else
    {
        std::fill(samples, samples + n, 0.0f);
    }

    if (outputGainValue != nullptr)
        juce::FloatVectorOperations::multiply(samples, gainFromValue(outputGainValue->load()), n);

    if (phaseValue != nullptr && phaseValue->load() > 0.5f)
        juce::FloatVectorOperations::negate(samples, samples, n);
}

//==============================================================================
void DynamicModule::reserveRunBuffers()
{
    // The callers hold processLock, as the run buffers are shared with the warm-up.
    auto* effect = effectSession(qualityMode.load());
    if (effect == nullptr)
        return;

    const auto& inShapes = effect->getInputShapes();
    runInputs.resize(inShapes.size());
    // The last input is the audio and varies with the block, so it gets maxBlock; the others have
    // the size of their shape.
    for (size_t i = 0; i < inShapes.size(); ++i)
        runInputs[i].reserve(i + 1 == inShapes.size() ? (size_t) maxBlock : elementCount(inShapes[i]));

    const auto& outShapes = effect->getOutputShapes();
    runOutputs.resize(outShapes.size());
    for (size_t i = 0; i < outShapes.size(); ++i)
        runOutputs[i].reserve(i + 1 == outShapes.size() ? (size_t) maxBlock : elementCount(outShapes[i]));

    // Runs at the warm-up length and at the host's block length then make no tensors of their own
    // on the audio thread.
    effect->prepareBlockRun(warmUpBlockSize);
    effect->prepareBlockRun(processBlockSize);
}

void DynamicModule::resetInferenceState()
{
    const std::lock_guard<std::mutex> guard(processLock);
    ready.store(false);

    const int quality = qualityMode.load();
    if (auto* effect = effectSession(quality))
    {
        int w = 0;
        if (manifest.has_param_model)
        {
            auto* param = paramSession(quality);
            w = param != nullptr ? (int) param->getNumOutputs() : weightCountFor(quality);
        }
        const int numInputs = (int) effect->getNumInputs();
        // The effect's inputs are the states, then the weights, then one audio input. With 12
        // inputs and 3 weights, 8 are states.
        const int s = std::max(0, numInputs - w - 1);
        const auto& shapes = effect->getInputShapes();
        stateTensors.clear();
        for (int i = 0; i < s && i < numInputs; ++i)
            stateTensors.emplace_back(elementCount(shapes[(size_t) i]), 0.0f);
    }
    reserveRunBuffers();

    // Whenever a param session exists, whatever weight count the manifest declares: an effect
    // model that expects conditioning would otherwise play silence until the first knob change.
    if (manifest.has_param_model && paramSession(quality) != nullptr)
        runParamModel();
}

void DynamicModule::runInference(float* samples, int n)
{
    if (samples == nullptr || n < 1)
        return;
    auto* effect = effectSession(qualityMode.load());
    if (effect == nullptr)
        return;

    int buffer = -1;
    size_t c = 0;
    if (manifest.has_param_model)
    {
        // Announce the buffer before copying it; a param run never writes an announced buffer.
        do
        {
            // The second read catches a param run that switched buffers between the load and the
            // announcement; without it the announced buffer could be the one about to be
            // rewritten.
            buffer = activeConditioning.load();
            conditioningReader.store(buffer);
        } while (activeConditioning.load() != buffer);
        c = conditioning[(size_t) buffer].size();
    }

    const auto s = stateTensors.size();
    const auto numInputs = effect->getNumInputs();
    // The states and conditioning must fill exactly the inputs the model has, or the block is
    // silent. The first comparison comes first because the unsigned subtraction would wrap around.
    if (numInputs < c + 1 || numInputs - c - 1 != s)
    {
        // Each way out has to withdraw the announcement, or a param run waiting for this buffer
        // would spin without end.
        conditioningReader.store(-1);
        std::fill(samples, samples + n, 0.0f);
        return;
    }

    if (runInputs.size() != numInputs)
        runInputs.resize(numInputs);
    for (size_t i = 0; i < s; ++i)
        runInputs[i].assign(stateTensors[i].begin(), stateTensors[i].end());
    for (size_t k = 0; k < c; ++k)
    {
        const auto& v = conditioning[(size_t) buffer][k];
        runInputs[s + k].assign(v.begin(), v.end());
    }
    // Withdrawn as soon as the values are copied, so a param run waits for the copy and not for
    // the whole model run.
    conditioningReader.store(-1);
    runInputs[s + c].assign(samples, samples + n);

    const auto numOutputs = effect->getNumOutputs();
    if (runOutputs.size() != numOutputs)
        runOutputs.resize(numOutputs);
    // Emptied so that an empty last output after the run shows that it failed; clear keeps the
    // reserved memory.
    for (auto& out : runOutputs)
        out.clear();

    effect->run(runInputs, runOutputs);

    // A failed run fills nothing: the block and the states keep their values.
    if (runOutputs.empty() || runOutputs.back().empty())
        return;

    // Outputs come in the order of the states with the audio last, hence the bound. Swapping hands
    // the new states over without copying and leaves the old vectors as space for the next run.
    for (size_t i = 0; i < s && i + 1 < runOutputs.size(); ++i)
        std::swap(stateTensors[i], runOutputs[i]);

    const auto& audio = runOutputs.back();
    // A model that returns fewer samples than the block has leaves the rest as zeros, and surplus
    // samples are dropped.
    const auto m = std::min((size_t) n, audio.size());
    std::copy(audio.begin(), audio.begin() + (std::ptrdiff_t) m, samples);
    std::fill(samples + m, samples + n, 0.0f);
}

//==============================================================================
void DynamicModule::buildModelInput()
{
    // Callers hold paramMutex, which guards modelInput. The order of the manifest's model
    // parameters is the order of the values the param model receives.
    modelInput.clear();
    for (const auto& p : manifest.model_parameters)
    {
        const auto it = modelValues.find(p.id);
        const float v = it != modelValues.end() ? it->second.load() : p.default_value;
        if ((p.type == "button" || p.type == "switch") && p.onehot_num >= 1)
        {
            // The value of a button or switch is an index into its options: 1.0 picks the second
            // option and appends that option's vector. The range is tested on the double, so a NaN
            // or a huge value fails before the cast. An option without a vector adds onehot_num
            // zeros, which keeps later values in their places.
            const double k = std::trunc((double) v);
            const std::vector<float>* vec = nullptr;
            if (k >= 0.0 && k < (double) p.options.size())
                if (const auto found = p.onehot_map.find(p.options[(int) k]); found != p.onehot_map.end())
                    vec = &found->second;
            if (vec != nullptr)
                modelInput.insert(modelInput.end(), vec->begin(), vec->end());
            else
                modelInput.insert(modelInput.end(), (size_t) p.onehot_num, 0.0f);
        }
        else
        {
            modelInput.push_back(v);
        }
    }
}

void DynamicModule::runParamModel()
{
    const std::lock_guard<std::mutex> guard(paramMutex);
    runParamModelLocked();
}

void DynamicModule::runParamModelLocked()
{
    auto* param = paramSession(qualityMode.load());
    if (!manifest.has_param_model || param == nullptr)
        return;

    // Setters only store values; the input is built here, off the audio thread.
    buildModelInput();
    paramRunInput.resize(1);
    if (!modelInput.empty())
    {
        paramRunInput[0] = modelInput;
    }
    else
    {
        // A manifest without model parameters feeds its knobs to the param model directly, in knob
        // order.
        paramRunInput[0].resize((size_t) numKnobs);
        for (int i = 0; i < numKnobs; ++i)
            paramRunInput[0][(size_t) i] = knobValues[(size_t) i].load();
    }

    // Writes go to the buffer that is not active. The audio thread may still be copying from it
    // after an earlier switch, so this side waits, and the audio side does not.
    const int target = 1 - activeConditioning.load();
    while (conditioningReader.load() == target)
        std::this_thread::yield();
    conditioning[(size_t) target].clear();
    param->run(paramRunInput, conditioning[(size_t) target]);
    // Switched only after the run has filled the buffer, so a reader does not meet a half-written
    // set.
    activeConditioning.store(target);
}

void DynamicModule::updateParamModel()
{
    // The flag is cleared before the values are read, so a change that arrives during the run sets
    // it again and is picked up by the next call.
    if (!paramsDirty.exchange(false))
        return;
    rebuildModelParameters();
    runParamModel();
}

void DynamicModule::rebuildModelParameters()
{
    const std::lock_guard<std::mutex> guard(paramMutex);
    buildModelInput();
    // setParameterById writes to the map alone, while getParameter reads the knob array; copying
    // back brings the knobs into step.
    if (numKnobs > 0)
        for (int i = 0; i < numKnobs; ++i)
            if (const auto it = modelValues.find(manifest.parameters.getReference(i).id); it != modelValues.end())
                knobValues[(size_t) i].store(it->second.load());
}

float DynamicModule::getConditioningSum() const
{
    // Param runs hold the same mutex, so the active buffer can be neither switched nor rewritten
    // during the sum.
    const std::lock_guard<std::mutex> guard(paramMutex);
    double sum = 0.0;
    for (const auto& v : conditioning[(size_t) activeConditioning.load()])
        for (auto x : v)
            sum += x;
    return (float) sum;
}

//==============================================================================
juce::StringArray DynamicModule::getParameterNames() const
{
    juce::StringArray names;
    for (const auto& p : manifest.parameters)
        names.add(p.name);
    return names;
}

int DynamicModule::getNumParameters() const
{
    return numKnobs;
}

void DynamicModule::setParameter(int index, float value)
{
    if (index < 0 || index >= numKnobs)
        return;
    const auto& p = manifest.parameters.getReference(index);
    // jlimit needs its lower bound first, so a manifest with min and max the wrong way round is
    // put in order here.
    const float v = juce::jlimit(std::min(p.min, p.max), std::max(p.min, p.max), value);
    if (const auto it = modelValues.find(p.id); it != modelValues.end())
        it->second.store(v);
    knobValues[(size_t) index].store(v);
}

float DynamicModule::getParameter(int index) const
{
    return index >= 0 && index < numKnobs ? knobValues[(size_t) index].load() : 0.0f;
}

void DynamicModule::setParameterById(const juce::String& fullId, float value)
{
    for (const auto& slot : modelIdSlots)
        if (slot.fullId == fullId)
        {
            // Stored as given, without clamping. A model value takes effect through the next param
            // run, hence the flag; the logic values below are read by processWet in each block and
            // need none. An unknown id is ignored.
            slot.value->store(value);
            paramsDirty.store(true);
            return;
        }
    for (const auto& slot : logicIdSlots)
        if (slot.fullId == fullId)
        {
            slot.value->store(value);
            return;
        }
}

juce::StringArray DynamicModule::getParameterIds() const
{
    juce::StringArray ids;
    for (const auto& slot : modelIdSlots)
        ids.add(slot.fullId);
    for (const auto& slot : logicIdSlots)
        ids.add(slot.fullId);
    return ids;
}

juce::String DynamicModule::getName() const
{
    return manifest.name;
}

juce::String DynamicModule::getModuleId() const
{
    return manifest.id;
}

int DynamicModule::getModuleType() const
{
    if (manifest.type == "booster")
        return (int) Category::Booster;
    if (manifest.type == "comp")
        return (int) Category::Comp;
    if (manifest.type == "cab")
        return (int) Category::Cab;
    // Any other type string, including an empty one, is treated as an amp.
    return (int) Category::Amp;
}

const ZolxFile* DynamicModule::getManifest() const
{
    return &manifest;
}

bool DynamicModule::hasDisplayMapping() const
{
    return false;
}

bool DynamicModule::hasParamModel() const
{
    return manifest.has_param_model;
}

int DynamicModule::getLoadStatus() const
{
    return loadStatus.load();
}

double DynamicModule::getLoadedSampleRate() const
{
    return loadedSampleRate.load();
}

bool DynamicModule::isReady() const
{
    return ready.load();
}

float DynamicModule::gainReductionDb() const
{
    // When no block has updated the meter for more than 300 ms it reads 0 dB, so the display does
    // not hang on the last value after playing stops.
    if (clock() - meterStampMs.load(std::memory_order_relaxed) > 300)
        return 0.0f;
    const float v = meterValue.load(std::memory_order_relaxed);
    // The logarithm of zero is minus infinity, so this returns the same floor of -60 dB that
    // limits small values. A reading of 0.5 gives about -6 dB.
    if (v <= 0.0f)
        return -60.0f;
    return std::max(20.0f * std::log10(v), -60.0f);
}

bool DynamicModule::hasGainReductionMeter() const
{
    return meterConstants != nullptr;
}
} // namespace halvek
