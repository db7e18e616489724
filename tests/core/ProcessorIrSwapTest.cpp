#include "core/SorvaneAudioProcessor.h"
#include "support/GearSlots.h"
#include "support/ProcessorBlocks.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <vector>

using namespace sorvane::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

int samples(double seconds)
{
    return (int) std::lround(seconds * rate);
}

std::vector<float> render(SorvaneAudioProcessor& p, const std::vector<float>& input)
{
    return renderChannel0(p, input, block);
}

std::vector<float> noise(double seconds, float level)
{
    std::vector<float> x((size_t) samples(seconds));
    juce::Random rng(3);
    for (auto& v : x)
        v = level * (2.0f * rng.nextFloat() - 1.0f);
    return x;
}

// A room with one echo 0.4 s after the direct sound, imported into the user's IR folder.
juce::String importEchoRoom()
{
    const auto file = makeScratchFolder("ir-swap").getChildFile("echo room.wav");
    juce::AudioBuffer<float> ir(1, samples(0.4) + 1);
    ir.clear();
    ir.setSample(0, 0, 1.0f);
    ir.setSample(0, samples(0.4), 1.0f);
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(file), rate, 1, 24, {}, 0));
        EXPECT_NE(writer, nullptr);
        writer->writeFromAudioSampleBuffer(ir, 0, ir.getNumSamples());
    }
    const auto id = importUserModuleFile(file);
    ModuleRegistry::getInstance().refreshUserModules();
    refreshModuleIndex();
    return id;
}
} // namespace

// An impulse response the user puts back into a slot plays the new signal only: what it was given
// before it left the slot must not come back as an echo once it is back.
TEST(ProcessorIrSwap, AnImpulseResponsePutBackPlaysNothingOfWhatItHeardBefore)
{
    ReadyProcessor r;
    auto& p = r.p;
    p.setLoadMode((int) SorvaneAudioProcessor::LoadMode::Song); // keeps gear that leaves a slot
    const auto id = importEchoRoom();
    ASSERT_TRUE(putGear(p, 0, id));
    auto* room = p.slotChain.getSlot(0).getActiveModule();

    render(p, noise(0.6, 0.5f)); // loud playing, the last 0.4 s still due as its echo
    ASSERT_TRUE(putGear(p, 0, "builtin.chorus"));
    ASSERT_TRUE(putGear(p, 0, id));
    ASSERT_EQ(p.slotChain.getSlot(0).getActiveModule(), room) << "the cached room is reused";

    // Barely audible playing after the swap: every output sample is far below the loud echo.
    const auto quiet = noise(0.6, 1.0e-4f);
    const auto out = render(p, quiet);
    float peak = 0.0f;
    for (float v : out)
        peak = std::max(peak, std::abs(v));
    EXPECT_LT(peak, 1.0e-3f);

    putGear(p, 0, {});
    for (const auto& f : userModuleFiles())
        if (f.id == id)
            f.file.deleteFile();
    ModuleRegistry::getInstance().refreshUserModules();
    refreshModuleIndex();
}
