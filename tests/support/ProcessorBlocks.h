#pragma once

#include "core/SorvaneAudioProcessor.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace sorvane::test
{
// Channel 0 of what the processor makes of a mono input fed to both channels, block by block (the
// last block shorter when the input ends within it).
inline std::vector<float> renderChannel0(SorvaneAudioProcessor& p, const std::vector<float>& input, int block)
{
    std::vector<float> out(input.size());
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer(2, block);
    for (size_t start = 0; start < input.size(); start += (size_t) block)
    {
        const int n = (int) std::min<size_t>((size_t) block, input.size() - start);
        buffer.setSize(2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::copy(buffer.getWritePointer(ch), input.data() + start, n);
        p.processBlock(buffer, midi);
        juce::FloatVectorOperations::copy(out.data() + start, buffer.getReadPointer(0), n);
    }
    return out;
}

// A processor prepared and past its initialisation, its slots as the factory preset left them. Gear
// a test gives to its slots must be made before it and outlive it: the processor's parameter-model
// thread reads the slots' modules until the processor is gone, so the slots are emptied first.
struct StartedProcessor
{
    StartedProcessor(double rate, int block)
    {
        p.prepareToPlay(rate, block);
        EXPECT_TRUE(pumpUntil([&] { return p.loader.isIdle() && p.engineReady.load(); }, 10000));
    }
    ~StartedProcessor()
    {
        for (int s = 0; s < 8; ++s)
            p.slotChain.getSlot(s).setModule(nullptr);
    }
    SorvaneAudioProcessor p;
};
} // namespace sorvane::test
