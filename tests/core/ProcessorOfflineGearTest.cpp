#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"
#include "modules/ModuleIndexRegistry.h"
#include "support/GearSlots.h"
#include "support/TestSupport.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using sorvane::test::pumpUntil;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

using sorvane::test::settle;

std::vector<float> guitarLikeInput(int numSamples)
{
    std::vector<float> x((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] = 0.3f * (float) std::sin(2.0 * juce::MathConstants<double>::pi * 196.0 * i / rate) +
                        0.1f * (float) std::sin(2.0 * juce::MathConstants<double>::pi * 1230.0 * i / rate);
    return x;
}

// An export as a DAW runs it: a fresh instance with empty slots, rendered flat out on the host's
// own thread while its message thread runs; at block `changeAt` the host's automation puts
// `gearId` into the first slot from the rendering thread. Channel 0 of the result.
std::vector<float> exportWithGearChange(const juce::String& gearId, int changeAt, int numBlocks)
{
    SorvaneAudioProcessor p;
    p.prepareToPlay(rate, block);
    EXPECT_TRUE(settle(p));
    for (int s = 0; s < 8; ++s)
        p.apvts.getParameter(slotModuleParamId(s))->setValueNotifyingHost(0.0f);
    EXPECT_TRUE(settle(p));
    p.setNonRealtime(true);

    auto* module = p.apvts.getParameter(slotModuleParamId(0));
    const float chosen =
        module->getNormalisableRange().convertTo0to1((float) ModuleIndexRegistry::getInstance().indexForId(gearId));
    const auto input = guitarLikeInput(numBlocks * block);
    std::vector<float> out(input.size());
    std::atomic<bool> finished{false};
    std::thread host(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, block);
            juce::MidiBuffer midi;
            for (int k = 0; k < numBlocks; ++k)
            {
                if (k == changeAt)
                    module->setValueNotifyingHost(chosen);
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom(ch, 0, input.data() + (size_t) k * block, block);
                p.processBlock(buffer, midi);
                std::copy(buffer.getReadPointer(0), buffer.getReadPointer(0) + block, out.begin() + (long) k * block);
            }
            finished = true;
        });
    EXPECT_TRUE(pumpUntil([&] { return finished.load(); }, 120000));
    host.join();
    EXPECT_TRUE(settle(p));
    return out;
}

// The RMS of a - b over [from, to).
double rmsDifference(const std::vector<float>& a, const std::vector<float>& b, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += juce::square((double) a[(size_t) i] - b[(size_t) i]);
    return std::sqrt(sum / juce::jmax(1, to - from));
}
} // namespace

// Three exports of one project whose automation changes the gear at the same sample give the same
// samples, and the new gear is heard as soon after the change as in real time (the restart's short
// mute and fade), not whenever loading it happened to end.
TEST(OfflineRender, ExportsWithAGearChangeAreEqualEveryTime)
{
    const int changeAt = 40; // about 0.21 s in
    const int numBlocks = 160;
    const int change = changeAt * block;
    const auto dry = exportWithGearChange("builtin.tremolo", numBlocks, numBlocks);
    for (const char* gear : {"builtin.tremolo", "builtin.cab.412x212"})
    {
        SCOPED_TRACE(gear);
        ASSERT_GT(ModuleIndexRegistry::getInstance().indexForId(gear), 0);
        const auto first = exportWithGearChange(gear, changeAt, numBlocks);
        // The empty chain before the change, the gear 0.2 s after it.
        EXPECT_EQ(rmsDifference(first, dry, 0, change), 0.0);
        EXPECT_GT(rmsDifference(first, dry, change + 9600, numBlocks * block), 0.01);
        for (int run = 1; run < 3; ++run)
        {
            const auto again = exportWithGearChange(gear, changeAt, numBlocks);
            ASSERT_EQ(again.size(), first.size());
            float worst = 0.0f;
            size_t at = 0;
            for (size_t i = 0; i < first.size(); ++i)
                if (std::abs(again[i] - first[i]) > worst)
                {
                    worst = std::abs(again[i] - first[i]);
                    at = i;
                }
            EXPECT_LE(worst, 1.0e-6f) << "export " << run + 1 << " differs at " << (double) at / rate << " s";
        }
    }
}
