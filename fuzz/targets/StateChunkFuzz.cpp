#include "core/SorvaneAudioProcessor.h"
#include "fuzz/FuzzTarget.h"

// A host's saved state: the chunk goes to a live instance as a host restoring a project hands it
// over, and the instance then renders a block once its background work has settled.
namespace
{
SorvaneAudioProcessor& processor()
{
    static std::unique_ptr<SorvaneAudioProcessor> instance;
    if (instance == nullptr)
    {
        instance = std::make_unique<SorvaneAudioProcessor>();
        instance->setRateAndBufferSizeDetails(48000.0, 256);
        instance->prepareToPlay(48000.0, 256);
        sorvane::fuzz::onTeardown([] { instance.reset(); });
    }
    return *instance;
}
} // namespace

SORVANE_FUZZ_TARGET(state_chunk)
{
    auto& p = processor();
    p.setStateInformation(data, (int) juce::jmin(size, (std::size_t) std::numeric_limits<int>::max()));
    sorvane::fuzz::pumpUntil([&] { return p.loader.isIdle() && p.engineReady.load(); }, 3000);

    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < 256; ++i)
        buffer.setSample(0, i, 0.25f * std::sin(0.05f * (float) i));
    buffer.copyFrom(1, 0, buffer, 0, 0, 256);
    p.processBlock(buffer, midi);
}
