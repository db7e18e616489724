/*
 * Turns an impulse response on disk into a trimmed, resampled and normalised mono vector, and
 * convolves the incoming audio with it in place. prepareFx() has to run before processFx(), which
 * leaves the audio untouched until then; it sets the block size, the dry buffer and the
 * convolution that processFx() works with. Settings reach the audio through two atomics, which
 * applyParam() fills with a wet fraction and a linear gain.
 */
#include "modules/IrModule.h"

#include "modules/IrFileReader.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>

namespace halvek
{
namespace
{
// The ids must match the strings applyParam() compares. Both defaults convert to 1.0 there, the
// value the atomics start with.
std::vector<FxParamSpec> irSpecs()
{
    FxParamSpec mixSpec;
    mixSpec.id = "mix";
    mixSpec.label = "Mix";
    mixSpec.kind = "knob";
    mixSpec.min = 0.0f;
    mixSpec.max = 100.0f;
    mixSpec.defaultValue = 100.0f;
    mixSpec.unit = "%";
    FxParamSpec levelSpec;
    levelSpec.id = "level";
    levelSpec.label = "Level";
    levelSpec.kind = "knob";
    levelSpec.min = -24.0f;
    levelSpec.max = 24.0f;
    levelSpec.defaultValue = 0.0f;
    levelSpec.unit = "dB";
    return {mixSpec, levelSpec};
}
} // namespace

IrModule::IrModule(juce::String moduleId, juce::String displayName, juce::File responseFile)
    : FxModule(std::move(moduleId), std::move(displayName), "ir", 10, irSpecs()), file(std::move(responseFile))
{
}

IrModule::~IrModule()
{
    dryBuffer.setSize(0, 0);
}

// The result always holds at least one sample, so prepareFx() can pass it on without an empty
// check.
std::vector<float> IrModule::readResponse(const juce::File& file, double sampleRate)
{
    // Through the checked reader: JUCE's own readers size their allocations from the header, so a
    // file of a few bytes could take gigabytes or minutes here, and deleting the module waits for it.
    IrFileReader::Response read;
    if (const auto result = IrFileReader::read(file, 1, read); result.failed())
    {
        // A missing file gets no message here; isReady() reports that case.
        if (file.existsAsFile())
            std::cerr << "[Sorvane] impulse response " << file.getFullPathName()
                      << " is not played: " << result.getErrorMessage() << std::endl;
        // Returned ahead of the normalisation, which would turn this 1 into 0.125.
        return {1.0f};
    }
    const auto& buffer = read.samples;

    // Trim both ends below -80 dBFS; a response with nothing above it is one silent sample.
    const float threshold = juce::Decibels::decibelsToGain(-80.0f);
    const float* samples = buffer.getReadPointer(0);
    const int total = buffer.getNumSamples();
    const auto loud = [threshold](float x) { return std::abs(x) >= threshold; };
    const int first = (int) (std::find_if(samples, samples + total, loud) - samples);
    if (first == total)
        return {0.0f};
    // Counts the quiet samples back from the end: with 10 samples and the last loud one at 7, two
    // are skipped and last is 10 - 1 - 2 = 7. Quiet stretches between first and last are kept.
    const int last = total - 1 - (int) (std::find_if(std::make_reverse_iterator(samples + total),
                                                     std::make_reverse_iterator(samples), loud)
                                        - std::make_reverse_iterator(samples + total));
    juce::AudioBuffer<float> trimmed(1, last - first + 1);
    trimmed.copyFrom(0, 0, samples + first, trimmed.getNumSamples());

    // A float file may lie far above full scale; its energy (and the resampler's filter) would
    // overflow to infinity and scale the room to nothing. A power of two brings it down exactly,
    // and the normalisation below makes the level the same either way.
    const auto peak = trimmed.getMagnitude(0, 0, trimmed.getNumSamples());
    if (peak > 1.0f)
    {
        // In double: the factor for the largest floats lies below float's normal range.
        const double down = std::ldexp(1.0, -std::ilogb(peak) - 1);
        float* x = trimmed.getWritePointer(0);
        for (int i = 0; i < trimmed.getNumSamples(); ++i)
            x[i] = (float) (x[i] * down);
    }

    if (read.sampleRate != sampleRate && sampleRate > 0.0)
    {
        const double ratio = read.sampleRate / sampleRate;
        // The source refers to the samples of trimmed without copying them, so trimmed may be
        // replaced only after the resampler has run.
        juce::MemoryAudioSource source(trimmed, false);
        juce::ResamplingAudioSource resampler(&source, false, 1);
        // From 96 kHz to 48 kHz the ratio is 2 and 4800 samples become 2400; a very short response
        // keeps at least one.
        const int length = juce::roundToInt(juce::jmax(1.0, trimmed.getNumSamples() / ratio));
        resampler.setResamplingRatio(ratio);
        resampler.prepareToPlay(length, read.sampleRate);
        juce::AudioBuffer<float> resampled(1, length);
        resampler.getNextAudioBlock({&resampled, 0, length});
        trimmed = std::move(resampled);
    }

    std::vector<float> response(trimmed.getReadPointer(0), trimmed.getReadPointer(0) + trimmed.getNumSamples());
    const float energy = std::accumulate(response.begin(), response.end(), 0.0f,
                                         [](float sum, float x) { return sum + x * x; });
    // A near-zero energy is left unscaled, as dividing by its root would give a huge or infinite
    // factor.
    if (energy >= 1e-8f)
        juce::FloatVectorOperations::multiply(response.data(), 0.125f / std::sqrt(energy), (int) response.size());
    return response;
}

void IrModule::prepareFx(int maxBlockSize, double sampleRate)
{
    blockSize = std::max(1, maxBlockSize);
    const auto response = readResponse(file, sampleRate);
    convolution.prepare(response.data(), (int) response.size(), blockSize, 2);
    rightBehind = false;
    dryBuffer.setSize(2, blockSize, false, false, true);
    prepared = true;
}

void IrModule::processFx(float* left, float* right, int numSamples)
{
    if (numSamples <= 0 || !prepared)
        return;
    const float wet = mix.load(std::memory_order_relaxed);
    const float gain = level.load(std::memory_order_relaxed);
    const bool mono = left == right;
    // Has to precede the first two-channel process() call, which continues from the right side's
    // history.
    if (!mono && rightBehind)
        convolution.copyChannel(0, 1);
    rightBehind = mono;

    // Splits a call longer than the prepared block: 600 samples at a block size of 256 run as 256,
    // 256 and 88.
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int c = std::min(blockSize, numSamples - start);
        float* l = left + start;
        float* r = right + start;
        // Stays within the capacity prepareFx() reserved, so nothing is allocated on the audio
        // thread.
        dryBuffer.setSize(2, c, false, false, true);
        // The dry signal is saved first because the convolution overwrites l and r.
        dryBuffer.copyFrom(0, 0, l, c);
        dryBuffer.copyFrom(1, 0, r, c);

        float* channels[2] = {l, r};
        convolution.process(channels, mono ? 1 : 2, c);

        const float* dryL = dryBuffer.getReadPointer(0);
        const float* dryR = dryBuffer.getReadPointer(1);
        for (int i = 0; i < c; ++i)
        {
            l[i] = (dryL[i] * (1.0f - wet) + l[i] * wet) * gain;
            // In a mono call r is l, and a second pass would blend and apply the gain twice.
            if (!mono)
                r[i] = (dryR[i] * (1.0f - wet) + r[i] * wet) * gain;
        }
    }
}

void IrModule::resetFx()
{
    convolution.reset();
}

void IrModule::applyParam(const FxParamSpec& spec, float plainValue)
{
    // A mix of 50 gives 0.5. A level of -6 dB gives about 0.5, while the bottom of the range, -24
    // dB, mutes completely.
    if (spec.id == "mix")
        mix.store(juce::jlimit(0.0f, 1.0f, plainValue * 0.01f), std::memory_order_relaxed);
    else if (spec.id == "level")
        level.store(plainValue <= -24.0f ? 0.0f : std::pow(10.0f, plainValue / 20.0f), std::memory_order_relaxed);
}

bool IrModule::isReady() const
{
    return prepared && file.existsAsFile();
}

double IrModule::getTailSeconds() const
{
    // A response of 48000 samples at 48 kHz gives 1.05 seconds; very short ones report 0.1.
    return juce::jmax(0.1, getCurrentIrSize() / getSampleRate() + 0.05);
}

int IrModule::getCurrentIrSize() const
{
    return convolution.getResponseLength();
}
} // namespace halvek
