// A host deactivates or tears down an instance from its own thread (the first step reaches the
// processor as releaseResources) while the plug-in's message thread may be in a timer or a posted
// call that reaches the host. From then on nothing of the processor may call into the host's
// objects until the host prepares it again: the call in flight is waited for, later ones are kept.

#include "core/SorvaneAudioProcessor.h"
#include "support/TestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace
{
// Stands in for the host's edit controller, which JUCE's wrapper registers as a listener.
struct HostSide : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.parameterInfoChanged)
            ++infoChanges;
        if (details.latencyChanged)
            ++latencyChanges;
        if (holdCalls.load())
        {
            inCall.signal();
            release.wait(5000);
        }
    }

    std::atomic<int> infoChanges { 0 };
    std::atomic<int> latencyChanges { 0 };
    std::atomic<bool> holdCalls { false };
    juce::WaitableEvent inCall, release;
};
} // namespace

TEST(ProcessorHostTeardown, NothingReachesTheHostBetweenReleaseAndTheNextPreparation)
{
    SorvaneAudioProcessor p;
    HostSide host;
    p.addListener(&host);
    p.prepareToPlay(48000.0, 512);
    p.releaseResources();
    const int latencyBefore = p.getLatencySamples();

    std::atomic<bool> posted { false };
    p.safeCallAsync([&] { posted = true; });
    p.parameterInfoDirty = true;
    p.handleAutomatedChanges();
    p.stageLatencyReport = latencyBefore + 100;
    p.publishStageLatency();
    EXPECT_FALSE(sorvane::test::pumpUntil([&] { return posted.load(); }, 200));
    EXPECT_EQ(host.infoChanges.load(), 0);
    EXPECT_EQ(p.getLatencySamples(), latencyBefore);

    // Prepared again: what was kept arrives (the renames from here or from the automation timer).
    p.prepareToPlay(48000.0, 512);
    EXPECT_TRUE(sorvane::test::pumpUntil([&] { return posted.load(); }));
    p.handleAutomatedChanges();
    EXPECT_GE(host.infoChanges.load(), 1);
    p.removeListener(&host);
}

TEST(ProcessorHostTeardown, ReleaseWaitsForTheHostCallInFlight)
{
    SorvaneAudioProcessor p;
    HostSide host;
    p.addListener(&host);
    host.holdCalls = true;

    // The message thread's part, here on a thread of its own: a rename reported to the host.
    p.parameterInfoDirty = true;
    std::thread poll([&] { p.handleAutomatedChanges(); });
    ASSERT_TRUE(host.inCall.wait(5000));

    std::atomic<bool> released { false };
    std::thread teardown(
        [&]
        {
            p.releaseResources();
            released = true;
        });
    juce::Thread::sleep(100);
    EXPECT_FALSE(released.load()) << "the host went on to free its objects under the call";
    host.holdCalls = false;
    host.release.signal();
    poll.join();
    teardown.join();
    EXPECT_TRUE(released.load());
    p.removeListener(&host);
}

TEST(ProcessorHostTeardown, WorkKeptWhileReleasedIsDroppedWithTheProcessor)
{
    std::atomic<bool> ran { false };
    {
        SorvaneAudioProcessor p;
        p.releaseResources();
        p.safeCallAsync([&] { ran = true; });
    }
    EXPECT_FALSE(sorvane::test::pumpUntil([&] { return ran.load(); }, 200));
}
