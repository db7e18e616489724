#include "modules/IrModule.h"

#include "modules/IrFileReader.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace halvek
{
namespace
{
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

void IrModule::prepareFx(int maxBlockSize, double sampleRate)
{
    blockSize = std::max(1, maxBlockSize);
    convolution.prepare({sampleRate, static_cast<juce::uint32>(blockSize), 2});
    convolution.reset();
    if (file.existsAsFile())
    {
        // Read here, within limits, rather than by JUCE's loader thread: a hostile header would have
        // that thread allocate gigabytes or decode for minutes, and deleting the module waits for it.
        IrFileReader::Response response;
        if (const auto read = IrFileReader::read(file, 1, response); read.wasOk())
            convolution.loadImpulseResponse(std::move(response.samples), response.sampleRate,
                                            juce::dsp::Convolution::Stereo::no, juce::dsp::Convolution::Trim::yes,
                                            juce::dsp::Convolution::Normalise::yes);
        else
            std::cerr << "[Sorvane] impulse response " << file.getFullPathName()
                      << " is not played: " << read.getErrorMessage() << std::endl;
    }
    dryBuffer.setSize(2, blockSize, false, false, true);
    prepared = true;
}

void IrModule::processFx(float* left, float* right, int numSamples)
{
    if (numSamples <= 0 || !prepared)
        return;
    const float wet = mix.load(std::memory_order_relaxed);
    const float gain = level.load(std::memory_order_relaxed);
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int c = std::min(blockSize, numSamples - start);
        float* l = left + start;
        float* r = right + start;
        dryBuffer.setSize(2, c, false, false, true);
        dryBuffer.copyFrom(0, 0, l, c);
        dryBuffer.copyFrom(1, 0, r, c);

        // A mono call hands the same array as both sides: convolve it once.
        float* channels[2] = {l, r};
        juce::dsp::AudioBlock<float> block(channels, l == r ? 1u : 2u, static_cast<size_t>(c));
        convolution.process(juce::dsp::ProcessContextReplacing<float>(block));

        const float* dryL = dryBuffer.getReadPointer(0);
        const float* dryR = dryBuffer.getReadPointer(1);
        for (int i = 0; i < c; ++i)
        {
            l[i] = (dryL[i] * (1.0f - wet) + l[i] * wet) * gain;
            if (r != l)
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
    if (spec.id == "mix")
        mix.store(juce::jlimit(0.0f, 1.0f, plainValue * 0.01f), std::memory_order_relaxed);
    else if (spec.id == "level")
        level.store(plainValue <= -24.0f ? 0.0f : std::pow(10.0f, plainValue / 20.0f), std::memory_order_relaxed);
}

bool IrModule::isReady() const
{
    return prepared && file.existsAsFile();
}

int IrModule::getCurrentIrSize() const
{
    return convolution.getCurrentIRSize();
}
} // namespace halvek
