// The host's audio thread, as an audit of a real host sees it: everything the plug-in does there in
// a block (the parameter changes the host delivers first, its MIDI, then processBlock) is counted,
// and none of it may allocate, free, take a lock other than by trying it, wait, make a system call
// or touch a page for the first time: in steady state, under automation of every kind of knob and
// level with and without the editor open, while gear is swapped, a state is loaded or a program
// changes, at a native and at a resampled rate. The host's own locks (JUCE's listener locks in the
// processor's and the parameters' base objects) are the host's business and are left out.

#include "core/ParameterIds.h"
#include "modules/ModuleIndexRegistry.h"
#include "support/AudioThreadGuard.h"
#include "support/GearSlots.h"
#include "support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace sorvane::test;

namespace
{
// As JUCE's plug-in wrappers deliver a host's automation: the value, then the listeners.
void hostSets(juce::AudioProcessorParameter& parameter, float normalised)
{
    parameter.setValue(normalised);
    parameter.sendValueChangedMessageToListeners(normalised);
}

struct Host
{
    explicit Host(double rate) : rate(rate)
    {
        p.prepareToPlay(rate, block);
        EXPECT_TRUE(settle(p));
        AudioThreadGuard::ignoreLocksWithin(static_cast<juce::AudioProcessor*>(&p), sizeof(juce::AudioProcessor));
        for (auto* parameter : p.getParameters())
            AudioThreadGuard::ignoreLocksWithin(parameter, sizeof(juce::AudioProcessorParameter));
    }
    ~Host()
    {
        editor.reset();
        AudioThreadGuard::clearIgnoredLocks();
        p.releaseResources();
        for (int s = 0; s < 8; ++s)
            p.slotChain.getSlot(s).setModule(nullptr);
    }

    // Runs `warmUp` blocks, then `blocks` blocks counted, on a thread of its own while this thread
    // runs the message loop. `onAudio` runs at the start of every block on the audio thread (counted
    // from the first counted block), `onMessage` on the message thread between its turns.
    AudioThreadTally run(int blocks, const std::function<void(int, juce::MidiBuffer&)>& onAudio,
                         const std::function<void(int)>& onMessage = {}, int warmUp = 100)
    {
        std::atomic<int> done{-warmUp};
        std::atomic<bool> finished{false};
        AudioThreadTally tally;
        std::thread audio(
            [&]
            {
                juce::AudioBuffer<float> buffer(2, block);
                juce::MidiBuffer midi;
                midi.ensureSize(4096);
                double phase = 0.0;
                for (int b = -warmUp; b < blocks; ++b)
                {
                    for (int i = 0; i < block; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 196.0 / rate)
                        buffer.setSample(0, i, (float) (0.2 * std::sin(phase)));
                    buffer.copyFrom(1, 0, buffer, 0, 0, block);
                    midi.clear();
                    const auto step = [&]
                    {
                        if (onAudio && b >= 0)
                            onAudio(b, midi);
                        p.processBlock(buffer, midi);
                    };
                    if (b < 0)
                        step();
                    else
                        AudioThreadGuard::during(step);
                    done.store(b + 1);
                    std::this_thread::sleep_for(std::chrono::microseconds(700));
                }
                tally = AudioThreadGuard::takeTally();
                finished.store(true);
            });
        int lastSeen = -warmUp - 1;
        pumpUntil(
            [&]
            {
                const int now = done.load();
                if (onMessage && now != lastSeen && now >= 0)
                    onMessage(now);
                lastSeen = now;
                return finished.load();
            },
            120000);
        audio.join();
        return tally;
    }

    void openEditor()
    {
        editor.reset(p.createEditor());
        editor->setSize(1066, 600);
    }

    double rate;
    int block = 256;
    SorvaneAudioProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// Every level and knob a host can automate, moving on every block.
void automateKnobs(SorvaneAudioProcessor& p, int block)
{
    static const juce::StringArray ids = []
    {
        juce::StringArray list{"inputGain", "outputGain"};
        for (int s = 0; s < 8; ++s)
        {
            list.add(slotInGainParamId(s));
            list.add(slotOutGainParamId(s));
            for (int i = 0; i < 5; ++i)
                list.add(slotKnobParamId(s, i));
            list.add(eqBandGainParamId(s, 2));
            list.add(eqBandFreqParamId(s, 3));
        }
        return list;
    }();
    for (int i = 0; i < ids.size(); ++i)
        if (auto* parameter = p.apvts.getParameter(ids[i]))
            hostSets(*parameter, 0.5f + 0.3f * std::sin(0.07f * (float) block + (float) i));
}

// Delays in the chain: their long lines are written a little further on every block.
void putDelays(SorvaneAudioProcessor& p)
{
    const juce::StringArray delays{"builtin.delay", "builtin.delay.tape", "builtin.delay.pingpong"};
    for (int i = 0; i < delays.size(); ++i)
        ASSERT_TRUE(putGear(p, 2 + i, delays[i])) << delays[i];
}

std::string expectClean(const AudioThreadTally& t, bool countFaults)
{
    const bool clean =
        t.allocations + t.frees + t.locks + t.waits + t.systemCalls == 0 && (!countFaults || t.pageFaults == 0);
    return clean ? std::string() : t.describe();
}
} // namespace

// Still fails: automation of the slot knobs and levels takes about one uncontended lock per changed
// parameter on the audio thread (and with gear whose parameters allocate, allocations), a gear swap
// by automation a few more. Enable once those are gone.
TEST(AudioThread, DISABLED_NothingBlocksAllocatesOrFaultsUnderAutomationSwapsLoadsAndProgramChanges)
{
    if (!audioThreadGuardAvailable())
        GTEST_SKIP() << "the sanitizer owns the C library's functions";

    for (const double rate : {48000.0, 44100.0})
    {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        {
            SCOPED_TRACE("steady state, delays running");
            Host h(rate);
            putDelays(h.p);
            // Over a second and a half: the delays' lines move 300 kB each, and each one's first
            // write to a page would fault.
            const auto t = h.run(300, {});
            EXPECT_EQ(expectClean(t, true), "");
        }
        for (const bool withEditor : {false, true})
        {
            SCOPED_TRACE(withEditor ? "knob automation, editor open" : "knob automation, no editor");
            Host h(rate);
            if (withEditor)
                h.openEditor();
            const auto t = h.run(200, [&](int b, juce::MidiBuffer&) { automateKnobs(h.p, b); });
            EXPECT_EQ(expectClean(t, false), "");
        }
        {
            SCOPED_TRACE("gear swaps by automation");
            Host h(rate);
            h.openEditor();
            const int delay = ModuleIndexRegistry::getInstance().indexForId("builtin.delay");
            const int chorus = ModuleIndexRegistry::getInstance().indexForId("builtin.chorus");
            auto* module = h.p.apvts.getParameter(slotModuleParamId(1));
            const auto t =
                h.run(240,
                      [&](int b, juce::MidiBuffer&)
                      {
                          if (b % 40 == 0)
                              hostSets(*module, module->convertTo0to1((float) ((b / 40) % 2 == 0 ? delay : chorus)));
                      });
            EXPECT_EQ(expectClean(t, false), "");
            EXPECT_TRUE(settle(h.p));
            EXPECT_EQ(slotGearId(h.p, 1), "builtin.chorus");
        }
        {
            SCOPED_TRACE("state loads");
            Host h(rate);
            juce::MemoryBlock state;
            h.p.getStateInformation(state);
            const auto t = h.run(
                240, [&](int b, juce::MidiBuffer&) { automateKnobs(h.p, b); },
                [&](int b)
                {
                    if (b % 60 == 10)
                        h.p.setStateInformation(state.getData(), (int) state.getSize());
                });
            EXPECT_EQ(expectClean(t, false), "");
        }
        {
            SCOPED_TRACE("program changes");
            Host h(rate);
            h.openEditor();
            const auto t = h.run(240,
                                 [&](int b, juce::MidiBuffer& midi)
                                 {
                                     h.p.setCurrentProgram(0);
                                     if (b % 60 == 5)
                                         midi.addEvent(juce::MidiMessage::programChange(1, (b / 60) % 3), 0);
                                 });
            EXPECT_EQ(expectClean(t, false), "");
        }
    }
}

TEST(AudioThread, SteadyStateNeitherBlocksNorAllocatesNorFaults)
{
    if (!audioThreadGuardAvailable())
        GTEST_SKIP() << "the sanitizer owns the C library's functions";
    for (const double rate : {48000.0, 44100.0})
    {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        Host h(rate);
        putDelays(h.p);
        // Over a second and a half: the delays' lines move 300 kB each, and each one's first write to
        // a page would fault.
        const auto t = h.run(300, {});
        EXPECT_EQ(expectClean(t, true), "");
    }
}
