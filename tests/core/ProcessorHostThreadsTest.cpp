// A host without a run loop of its own (Steinberg's validator, or any host that calls from a thread
// other than the plug-in's message thread) prepares, releases and lays out the plug-in on its thread
// while the plug-in's message thread and loader work from what preparation computed. Under
// ThreadSanitizer every value shared that way without being published safely is reported; the
// checks here hold what the last preparation must leave behind.

#include "core/ParameterIds.h"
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

    // A host that negotiates buses, as Steinberg's validator does, tries many arrangements in a row
    // while the plug-in is inactive, with nothing in between that the loader's jobs synchronise
    // with: a job that reads the layout itself during such a run reads it while it is written. Each
    // round of arrangements lasts until a whole job has run inside it, however fast either side is.
    constexpr int rounds = 20;
    std::atomic<int> jobs { 0 };
    std::atomic<bool> done { false };
    std::atomic<bool> stalled { false };
    std::thread host(
        [&]
        {
            const auto arrange = [&p](const juce::AudioChannelSet& input)
            {
                juce::AudioProcessor::BusesLayout layout;
                layout.inputBuses.add(input);
                layout.outputBuses.add(juce::AudioChannelSet::stereo());
                p.setBusesLayout(layout);
            };
            for (int round = 0; round < rounds && !stalled.load(); ++round)
            {
                p.releaseResources();
                const int jobsBefore = jobs.load();
                const auto giveUp = juce::Time::getMillisecondCounter() + 20000;
                // The job counted second started after the first arrangement.
                while (jobs.load() < jobsBefore + 2 && !stalled.load())
                {
                    arrange(juce::AudioChannelSet::stereo());
                    arrange(juce::AudioChannelSet::mono());
                    stalled = juce::Time::getMillisecondCounter() > giveUp;
                }
                p.prepareToPlay(48000.0, 256);
            }
            done = true;
        });

    // No block plays while the host lays the plug-in out: one pause held for the whole time lets each
    // change of quality go to the loader at once instead of waiting for a fade that no block runs.
    p.startAudioPause();
    // Each change of quality changes the engine's block at 48 kHz: a job reconfigures the engine.
    // The next change waits for that job, so that every job finds a block to change.
    int quality = 0;
    while (!done.load())
    {
        p.setQualityMode(quality ^= 1);
        while (!p.loader.isIdle() && !done.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        ++jobs;
    }
    host.join();
    p.endAudioPause();
    ASSERT_TRUE(settle(p));

    EXPECT_FALSE(stalled.load()) << "the loader ran no job while the host changed the layout";
    EXPECT_EQ(p.preparedInputChannels.load(), 1);
    EXPECT_EQ(p.preparedOutputChannels.load(), 2);
    EXPECT_EQ(p.rebuffer.numChannels, 2);
}

// When the host prepares while a job holds the chain, the loader configures the engine once it
// may; the audio thread meanwhile plays blocks that find the chain busy and hands the host's
// automation on without the stage's timing. Such a block must not read what the configuration is
// rewriting (the validator's process calls did, on its own thread, inside a deferred configuration).
TEST(ProcessorHostThreads, BlocksThatFindTheChainBusyApplyAutomationWithoutTheEngineBeingConfigured)
{
    ReadyProcessor r;
    auto& p = r.p;
    auto* knob = p.apvts.getParameter(slotKnobParamId(0, 0));
    ASSERT_NE(knob, nullptr);

    std::atomic<bool> done { false }, hold { false }, held { false };
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            while (!done.load())
            {
                // No block while the host prepares, as the plug-in's rules ask of hosts.
                if (hold.load())
                {
                    held = true;
                    while (hold.load())
                        std::this_thread::yield();
                    held = false;
                    continue;
                }
                const int offsets[] = { 10, 200 };
                const float values[] = { 0.3f, 0.7f };
                p.takeParameterPoints(*knob, offsets, values, 2);
                buffer.clear();
                p.processBlock(buffer, midi);
            }
        });

    const double rates[] = { 44100.0, 48000.0 };
    for (int round = 0; round < 20; ++round)
    {
        hold = true;
        while (!held.load())
            std::this_thread::yield();
        {
            // A job holds the chain: the configuration goes to the loader.
            const std::lock_guard busy(p.chainMutex);
            p.prepareToPlay(rates[round % 2], 256);
        }
        hold = false;
        const auto giveUp = juce::Time::getMillisecondCounter() + 20000;
        while (!p.loader.isIdle() && juce::Time::getMillisecondCounter() < giveUp)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    done = true;
    audio.join();
    ASSERT_TRUE(settle(p));

    // The last preparation's configuration is the one in force.
    EXPECT_EQ(p.engineSampleRate.load(), SorvaneAudioProcessor::engineConfigForRate(48000.0, p.qualityMode.load()).engineSampleRate);
    EXPECT_FALSE(p.resamplingActive.load());
}

// A host that bypasses the plug-in keeps calling it on its audio thread while the message thread
// reports the latency the loader's configuration gave (JUCE's own bypass read it for a debug check).
TEST(ProcessorHostThreads, TheHostsBypassPassesTheInputWhileTheLatencyIsReported)
{
    ReadyProcessor r;
    auto& p = r.p;
    std::atomic<bool> done { false };
    std::atomic<int> wrong { 0 };
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            while (!done.load())
            {
                buffer.clear();
                buffer.setSample(0, 7, 0.5f);
                buffer.setSample(1, 9, 0.25f);
                p.processBlockBypassed(buffer, midi);
                // Mono in, stereo out: the input passes as it is, the second output is silent.
                if (buffer.getSample(0, 7) != 0.5f || buffer.getMagnitude(1, 0, 256) != 0.0f)
                    ++wrong;
            }
        });
    for (int i = 0; i < 2000; ++i)
        p.setLatencySamples(64 + i % 512);
    done = true;
    audio.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Such a host also makes and deletes the plug-in on its own thread while the plug-in's message
// thread runs. With every timer of the processor ticking each millisecond, a tick that fell while
// the host's thread is still building the processor (its factory presets load into the parameter
// tree and its undo history) or already taking it apart would touch that state from the message
// thread unguarded; under ThreadSanitizer such a tick is reported.
TEST(ProcessorHostThreads, NothingTheProcessorStartsRunsWhileAHostThreadBuildsOrDeletesIt)
{
    struct FastTicks
    {
        FastTicks() { LinkedTimer::tickEveryMsForTests = 1; }
        ~FastTicks() { LinkedTimer::tickEveryMsForTests = 0; }
    } fastTicks;

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        std::unique_ptr<SorvaneAudioProcessor> p;
        std::atomic<bool> built { false };
        std::thread maker(
            [&]
            {
                p = std::make_unique<SorvaneAudioProcessor>();
                built = true;
            });
        ASSERT_TRUE(pumpUntil([&] { return built.load(); }, 120000));
        maker.join();

        // Whole once its constructor has returned: the timers tick from here on.
        std::atomic<bool> gone { false };
        messageThreadTurn();
        std::thread deleter(
            [&]
            {
                p.reset();
                gone = true;
            });
        ASSERT_TRUE(pumpUntil([&] { return gone.load(); }, 120000));
        deleter.join();
        messageThreadTurn();
    }
}
