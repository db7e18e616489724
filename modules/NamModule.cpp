/*
 * Runs stereo audio through a capture engine as one mono signal, with a gain before and after it.
 * Preparing loads the capture, compares its rate with the host's and sizes the buffers. When the
 * rates match, each block goes straight through the engine. Otherwise it passes through three
 * queues (host-rate input, model-rate output, host-rate output) with an interpolator between the
 * rates on either side of the engine, and leftovers wait in the queues for the next block.
 */
#include "modules/NamModule.h"

#include "core/GainMatchStore.h"
#include "modules/WarmUpStop.h"

#include <algorithm>
#include <cmath>

namespace halvek
{
namespace
{
std::vector<FxParamSpec> namSpecs()
{
    FxParamSpec input;
    input.id = "input";
    input.label = "Input";
    input.kind = "knob";
    input.min = -20.0f;
    input.max = 20.0f;
    input.defaultValue = 0.0f;
    input.unit = "dB";
    // Copies the input knob, so the range, default and unit stay the same for both; a later change
    // to the input's range also moves the output's.
    FxParamSpec output = input;
    output.id = "output";
    output.label = "Output";
    return {input, output};
}

// The knob's minimum mutes.
float namGain(float dB)
{
    // The bottom of the range is a jump and not a fade: -20 dB gives 0, while -19.9 dB still gives
    // about 0.101. At 0 dB the gain is exactly 1.
    return dB <= -20.0f ? 0.0f : std::pow(10.0f, dB / 20.0f);
}

void append(std::vector<float>& queue, const float* samples, size_t count)
{
    queue.insert(queue.end(), samples, samples + count);
}
} // namespace

// Just stores the file; the capture is not read until prepareFx(), so making a module stays cheap.
NamModule::NamModule(juce::String moduleId, juce::String displayName, juce::File captureFile)
    : FxModule(std::move(moduleId), std::move(displayName), "nam", 9, namSpecs()), file(std::move(captureFile))
{
}

NamModule::~NamModule() = default;

void NamModule::prepareFx(int maxBlockSize, double sampleRate)
{
    hostRate = sampleRate;
    const int block = std::max(1, maxBlockSize);
    if (engine == nullptr)
        engine = std::make_unique<NamEngine>();
    // Loaded once per module; a failed load is tried again at the next prepare.
    if (!engine->isLoaded() && file.existsAsFile())
        engine->load(file.getFullPathName().toStdString(), NamEngine::LoadSettings{}, WarmUpStop::current());

    // Without a loaded capture or a usable rate from it, the model rate falls back to the host
    // rate, which turns resampling off.
    const double engineRate = engine->isLoaded() ? engine->getSampleRate() : 0.0;
    modelRate = engineRate > 0.0 ? engineRate : hostRate;
    // Keeps the division below, and the 1.0 / ratio further down, away from zero.
    if (hostRate <= 0.0 || modelRate <= 0.0)
    {
        ratio = 1.0;
        resampling = false;
    }
    else
    {
        // Host samples per model sample: 96000 / 48000 gives 2, 48000 / 96000 gives 0.5. Rates
        // within 1 Hz of each other count as equal and skip the queues.
        ratio = hostRate / modelRate;
        resampling = std::abs(hostRate - modelRate) > 1.0;
    }
    // A capture at a higher rate than the engine is handed about ratio × block samples per call.
    engine->setMaxBlockSize(static_cast<int>(std::ceil(block * std::max(1.0, 1.0 / ratio))) + 16);

    // Without a loudness of its own the capture is left to the gain-match probe: a seed of 0 dB
    // would stand for a measurement that never happened and keep the probe from making one.
    if (engine->isLoaded() && engine->hasRecommendedOutput())
    {
        // The key includes the sample rate, so each rate has its own value. A value already in the
        // store is left alone; a new one is limited to the store's range.
        const auto key = gainMatchKey(getModuleId(), sampleRate);
        auto& store = GainMatchStore::instance();
        if (!store.contains(key))
            store.setDb(key, juce::jlimit(GainMatchStore::minMakeUpDb, GainMatchStore::maxMakeUpDb,
                                          engine->getRecommendedOutputDb()));
    }

    const auto withPad = static_cast<size_t>(block) + 16;
    monoBuffer.assign(static_cast<size_t>(block), 0.0f);
    modelIn.assign(withPad, 0.0f);
    modelOut.assign(withPad, 0.0f);
    hostOut.assign(withPad, 0.0f);
    for (auto* queue : {&inputQueue, &modelQueue, &outputQueue})
    {
        queue->clear();
        queue->reserve(2 * static_cast<size_t>(block) + 16);
    }
    // The interpolators remember past samples and a fractional position, which must not carry over
    // from the stream before this prepare, just as the queues were emptied above.
    toModel.reset();
    fromModel.reset();
    // Set even when the capture failed to load, which is why processFx() and isReady() also ask
    // the engine.
    prepared = true;
}

void NamModule::processFx(float* left, float* right, int numSamples)
{
    // Leaves the buffers as they are, so the dry signal passes through until a capture is loaded.
    if (!prepared || engine == nullptr || !engine->isLoaded() || numSamples < 1)
        return;
    const auto n = static_cast<size_t>(numSamples);

    // Only a block larger than the one prepared for grows anything here; the engine itself takes
    // any size.
    if (monoBuffer.size() < n)
        monoBuffer.resize(n, 0.0f);
    if (modelIn.size() < n + 16)
        modelIn.resize(n + 16, 0.0f);
    if (modelOut.size() < n + 16)
        modelOut.resize(n + 16, 0.0f);
    if (hostOut.size() < n + 16)
        hostOut.resize(n + 16, 0.0f);

    const float inGain = namInputGain.load(std::memory_order_relaxed);
    // Averages the two channels before the gain: 1.0 and 0.5 become 0.75 at 0 dB.
    for (size_t i = 0; i < n; ++i)
        monoBuffer[i] = (left[i] + right[i]) * 0.5f * inGain;

    if (!resampling)
    {
        engine->process(monoBuffer.data(), modelOut.data(), numSamples);
        lastEngineCall.store(numSamples, std::memory_order_relaxed);
        std::copy_n(modelOut.data(), n, monoBuffer.data());
    }
    else
    {
        append(inputQueue, monoBuffer.data(), n);
        // Rounded down so that no more model samples are asked for than the queued input covers.
        // With a ratio of 2, 513 queued samples give 256.
        const auto m = static_cast<int>(std::floor(static_cast<double>(inputQueue.size()) / ratio));
        if (m > 0)
        {
            if (modelIn.size() < static_cast<size_t>(m))
                modelIn.resize(static_cast<size_t>(m), 0.0f);
            if (modelOut.size() < static_cast<size_t>(m))
                modelOut.resize(static_cast<size_t>(m), 0.0f);
            const int used =
                toModel.process(ratio, inputQueue.data(), modelIn.data(), m, static_cast<int>(inputQueue.size()), 0);
            engine->process(modelIn.data(), modelOut.data(), m);
            lastEngineCall.store(m, std::memory_order_relaxed);
            append(modelQueue, modelOut.data(), static_cast<size_t>(m));
            // Drops just what the interpolator reports as consumed; the rest stays at the front,
            // so the next block continues without a gap.
            take(inputQueue, static_cast<size_t>(std::max(0, used)));
        }
        // The way back multiplies by the ratio, so 256 model samples at a ratio of 2 give 512 host
        // samples. The interpolator takes input samples per output sample, hence 1.0 / ratio
        // below.
        const auto t = static_cast<int>(std::floor(static_cast<double>(modelQueue.size()) * ratio));
        if (t > 0)
        {
            if (hostOut.size() < static_cast<size_t>(t))
                hostOut.resize(static_cast<size_t>(t), 0.0f);
            const int used = fromModel.process(1.0 / ratio, modelQueue.data(), hostOut.data(), t,
                                               static_cast<int>(modelQueue.size()), 0);
            append(outputQueue, hostOut.data(), static_cast<size_t>(t));
            take(modelQueue, static_cast<size_t>(std::max(0, used)));
        }
        // Rounding can leave the queue short. At a ratio of 2, a first block of 513 yields 256
        // model samples and 512 host samples, so the whole block is silent and the 512 stay queued
        // to open the next one.
        if (outputQueue.size() < n)
            std::fill_n(monoBuffer.data(), n, 0.0f);
        else
        {
            std::copy_n(outputQueue.data(), n, monoBuffer.data());
            take(outputQueue, n);
        }
    }

    const float outGain = namOutputGain.load(std::memory_order_relaxed);
    for (size_t i = 0; i < n; ++i)
    {
        const float y = monoBuffer[i] * outGain;
        left[i] = y;
        right[i] = y;
    }
}

// Removes the oldest samples and shifts the rest to the front, so data() points at the next sample
// due. The count is limited to the queue's size; taking 300 from 256 empties it.
void NamModule::take(std::vector<float>& queue, size_t count)
{
    count = std::min(count, queue.size());
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
}

// Queues and interpolators are cleared together, since old samples in one would be joined to new
// audio in another. The engine's own state is untouched, and clear() keeps the reserved capacity.
void NamModule::resetFx()
{
    toModel.reset();
    fromModel.reset();
    inputQueue.clear();
    modelQueue.clear();
    outputQueue.clear();
}

void NamModule::clearState()
{
    resetFx();
    // Null until the first prepareFx() has made the engine.
    if (engine != nullptr)
        engine->resetAndPrewarm(WarmUpStop::current());
}

// Converts to linear gain here so that the audio thread just loads a float. Relaxed order is
// enough because no other data depends on these values; an unknown id is ignored.
void NamModule::applyParam(const FxParamSpec& spec, float plainValue)
{
    if (spec.id == "input")
        namInputGain.store(namGain(plainValue), std::memory_order_relaxed);
    else if (spec.id == "output")
        namOutputGain.store(namGain(plainValue), std::memory_order_relaxed);
}

bool NamModule::isReady() const
{
    return prepared && engine != nullptr && engine->isLoaded();
}
} // namespace halvek
