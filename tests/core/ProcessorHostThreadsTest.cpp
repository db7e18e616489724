// A host without a run loop of its own (Steinberg's validator, or any host that calls from a thread
// other than the plug-in's message thread) prepares, releases and lays out the plug-in on its thread
// while the plug-in's message thread and loader work from what preparation computed. Under
// ThreadSanitizer every value shared that way without being published safely is reported; the
// checks here hold what the last preparation must leave behind.

#include "core/SorvaneAudioProcessor.h"
#include "support/GearSlots.h"
#include "support/ManifestModule.h"
#include "support/TestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using sorvane::test::fakeManifest;
using sorvane::test::ManifestModule;
using sorvane::test::pumpUntil;
using sorvane::test::ReadyProcessor;
using sorvane::test::settle;

namespace
{
// The message thread's turn while the host works: posted calls and the loader's completions run.
void messageThreadTurn()
{
    pumpUntil([] { return false; }, 2);
}

void removeGear(SorvaneAudioProcessor& p, int slot)
{
    // As a job swaps gear: the parameter-model thread may be reading the module.
    const std::lock_guard swapping(p.moduleSwapMutex);
    p.slotChain.getSlot(slot).setModule(nullptr);
}
} // namespace

TEST(ProcessorHostThreads, GainMatchingReadsTheEngineConfigurationAHostThreadPrepares)
{
    ReadyProcessor r;
    auto& p = r.p;
    // Gear still to be measured: scheduling the measurement reads the engine's rate and block.
    ManifestModule amp(fakeManifest("test.amp.hostthread", "Host Thread"));
    p.slotChain.getSlot(0).setModule(&amp);

    std::atomic<bool> done { false };
    std::thread host(
        [&]
        {
            const double rates[] = { 44100.0, 96000.0, 88200.0, 48000.0 };
            for (int i = 0; i < 12; ++i)
            {
                p.releaseResources();
                p.prepareToPlay(rates[i % 4], 256);
            }
            done = true;
        });
    while (!done.load())
    {
        p.scheduleGainMatchWarm();
        p.applyGainMatch();
        messageThreadTurn();
    }
    host.join();
    ASSERT_TRUE(settle(p));

    const auto expected = SorvaneAudioProcessor::engineConfigForRate(48000.0, p.qualityMode.load());
    EXPECT_EQ(p.engineSampleRate.load(), expected.engineSampleRate);
    EXPECT_EQ(p.modelBlock.load(), expected.modelBlock);
    EXPECT_FALSE(p.resamplingActive.load());
    removeGear(p, 0);
}

TEST(ProcessorHostThreads, JobsRunningWhileAHostThreadChangesTheLayoutUseTheLayoutPrepared)
{
    ReadyProcessor r;
    auto& p = r.p;

    std::atomic<bool> done { false };
    std::thread host(
        [&]
        {
            for (int i = 0; i < 24; ++i)
            {
                p.releaseResources();
                juce::AudioProcessor::BusesLayout layout;
                layout.inputBuses.add(i % 2 == 0 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono());
                layout.outputBuses.add(juce::AudioChannelSet::stereo());
                p.setBusesLayout(layout);
                p.prepareToPlay(48000.0, 256);
            }
            done = true;
        });
    // Each change of quality changes the engine's block at 48 kHz: a job reconfigures the engine.
    int quality = 0;
    while (!done.load())
    {
        p.setQualityMode(quality ^= 1);
        messageThreadTurn();
    }
    host.join();
    ASSERT_TRUE(settle(p));

    EXPECT_EQ(p.preparedInputChannels.load(), 1);
    EXPECT_EQ(p.preparedOutputChannels.load(), 2);
    EXPECT_EQ(p.rebuffer.numChannels, 2);
}
