#include "FuzzTarget.h"

#include "core/SorvaneAudioProcessor.h"

// A host's saved state: the chunk goes to a live instance as a host restoring a project hands it
// over, and the instance then renders a block once its background work has settled.
namespace
{
SorvaneAudioProcessor& processor()
{
    static SorvaneAudioProcessor* instance = []
    {
        auto* p = new SorvaneAudioProcessor();
        p->setRateAndBufferSizeDetails(48000.0, 256);
        p->prepareToPlay(48000.0, 256);
        return p;
    }();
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
