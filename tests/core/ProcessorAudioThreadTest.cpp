// The host's audio thread, as an audit of a real host sees it: everything the plug-in does there in
// a block (the parameter changes the host delivers first, its MIDI, then processBlock) is counted,
// and none of it may allocate, free, take a lock other than by trying it, wait, make a system call
// or touch a page for the first time: in steady state, under automation of every kind of knob and
// level with and without the editor open, while gear is swapped, a state is loaded or a program
// changes, at a native and at a resampled rate. The host's own locks (JUCE's listener locks in the
// processor's and the parameters' base objects, and the one JUCE's parameter tree takes to pass a
// change on to its listeners) are JUCE's business and are left out.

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

const juce::StringArray& automatedIds();

struct Host
{
    explicit Host(double rate) : rate(rate)
    {
        automatedIds();
        p.prepareToPlay(rate, block);
        EXPECT_TRUE(settle(p));
        AudioThreadGuard::ignoreLocksWithin(static_cast<juce::AudioProcessor*>(&p), sizeof(juce::AudioProcessor));
        for (auto* parameter : p.getParameters())
        {
            AudioThreadGuard::ignoreLocksWithin(parameter, sizeof(juce::AudioProcessorParameter));
            // JUCE's parameter tree passes every change on through a listener list of its own,
            // under a lock that sits just before the value it keeps for the parameter (the pointer
            // getRawParameterValue gives): the same kind of JUCE listener lock as the parameter's.
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
                if (auto* value = p.apvts.getRawParameterValue(ranged->paramID))
                    AudioThreadGuard::ignoreLocksWithin(reinterpret_cast<const char*>(value) - 64, 64);
        }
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

// Every level and knob a host can automate. Built before the counted blocks: the host's list is
// not the plug-in's allocation.
const juce::StringArray& automatedIds()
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
    return ids;
}

// The levels and knobs moving on every block; `atOffsets` hands each one's points inside the block
// first, as the VST3 wrapper does for a host that draws lines.
void automateKnobs(SorvaneAudioProcessor& p, int block, bool atOffsets = false)
{
    const auto& ids = automatedIds();
    for (int i = 0; i < ids.size(); ++i)
        if (auto* parameter = p.apvts.getParameter(ids[i]))
        {
            const auto valueAt = [&](float b) { return 0.5f + 0.3f * std::sin(0.07f * b + (float) i); };
            if (atOffsets)
            {
                const int offsets[] = {100, 255};
                const float values[] = {valueAt((float) block - 0.6f), valueAt((float) block)};
                p.takeParameterPoints(*parameter, offsets, values, 2);
            }
            hostSets(*parameter, valueAt((float) block));
        }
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

TEST(AudioThread, NothingBlocksAllocatesOrFaultsUnderAutomationSwapsLoadsAndProgramChanges)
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
            SCOPED_TRACE("knob automation at sample offsets, delays in the slots");
            Host h(rate);
            putDelays(h.p);
            const auto t = h.run(200, [&](int b, juce::MidiBuffer&) { automateKnobs(h.p, b, true); });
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
