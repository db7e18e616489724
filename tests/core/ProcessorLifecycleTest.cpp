/*
 * Exercises one processor from construction through editor windows, saved state and undo to its
 * first rendered blocks, reading its public fields directly. Construction leaves the background
 * initialisation unstarted; creating an editor or restoring a state chunk starts it, and its
 * completion shows in engineReady once the message loop has been pumped. Editors register with
 * state held by the processor and withdraw from it when destroyed, so each processor is declared
 * before its editors and outlives them. State travels between instances as a binary chunk, which
 * can also be saved from a host thread.
 */
#include "core/SorvaneAudioProcessor.h"
#include "storage/Folders.h"
#include "support/TestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

// The first start on an empty library writes the factory presets and loads the current one (three
// active slots) into the tree before the constructor reads it; a later start finds the library in
// place and reads the layout's defaults. Each case sets up its own library, whatever ran before.
TEST(ProcessorLifecycle, ConstructionReadsModesAndCountFromTheTree)
{
    struct Case
    {
        const char* start;
        bool emptyLibrary;
        int activeCount;
    };
    const Case cases[] = { { "first start", true, 3 }, { "later start", false, 6 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.start);
        // Must happen before the constructor below, which fills an empty library. The second case
        // deletes nothing and finds the presets the first case's constructor wrote, so the order
        // of the table matters.
        if (c.emptyLibrary)
            halvek::folders::presetsFolder().deleteRecursively();

        SorvaneAudioProcessor p;
        EXPECT_EQ(p.getName(), "Sorvane");
        auto* count = p.apvts.getParameter("activeSlotCount");
        // getValue is normalised to 0..1, so it is converted back to a slot count before the
        // comparison with 3 or 6.
        EXPECT_FLOAT_EQ(count->convertFrom0to1(count->getValue()), (float) c.activeCount);
        EXPECT_EQ(p.slotChain.getActiveCount(), c.activeCount);
        EXPECT_EQ(p.qualityMode, 0);
        EXPECT_EQ(p.loadMode, 1);
        EXPECT_EQ(p.standaloneMidiManager, nullptr);
        EXPECT_FALSE(p.engineReady.load());
        EXPECT_FALSE(p.initStarted);
        EXPECT_NE(p.manualBpmValue, nullptr);

        EXPECT_EQ(p.getTotalNumInputChannels(), 1);
        EXPECT_EQ(p.getTotalNumOutputChannels(), 2);
        EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
        EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
        EXPECT_TRUE(p.acceptsMidi());
        EXPECT_FALSE(p.producesMidi());
        EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    }
}

TEST(ProcessorLifecycle, ProgramsAreASingleDefault)
{
    SorvaneAudioProcessor p;
    EXPECT_EQ(p.getNumPrograms(), 1);
    // -1 and 57 lie outside the single program: the name must still come back and the selection
    // must stay at 0.
    for (int i : { -1, 0, 1, 57 })
    {
        EXPECT_EQ(p.getProgramName(i), "Default");
        p.setCurrentProgram(i);
        EXPECT_EQ(p.getCurrentProgram(), 0);
    }
}

TEST(ProcessorLifecycle, BackgroundInitStartsOnceWhicheverComesFirst)
{
    {
        SorvaneAudioProcessor p;
        std::unique_ptr<juce::AudioProcessorEditor> editor(p.createEditor());
        EXPECT_TRUE(p.initStarted);
        editor.reset();
        ASSERT_TRUE(sorvane::test::pumpUntil([&] { return p.engineReady.load(); }));
        // Cleared by hand so that a second initialisation would betray itself by setting the flag
        // again; initStarted alone could not show it, being true already.
        p.engineReady = false;
        editor.reset(p.createEditor());
        sorvane::test::pumpUntil([] { return false; }, 50);
        EXPECT_FALSE(p.engineReady.load()) << "a second init ran";
    }
    {
        // The other trigger: restoring state starts the initialisation with no editor ever
        // created.
        SorvaneAudioProcessor source;
        juce::MemoryBlock chunk;
        source.getStateInformation(chunk);

        SorvaneAudioProcessor p;
        p.setStateInformation(chunk.getData(), (int) chunk.getSize());
        EXPECT_TRUE(p.initStarted);
        EXPECT_TRUE(p.stateRestored.load());
    }
}

TEST(ProcessorLifecycle, EditorClearsWhatItSetWhenItGoes)
{
    SorvaneAudioProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor(p.createEditor());
    p.tunerUsers.set(editor.get(), true, true);
    p.onAbReset = [] {};
    p.onSlotModuleLoaded = [](int) {};
    editor.reset();
    EXPECT_FALSE(p.tunerActive.load());
    EXPECT_FALSE(p.tunerMute.load());
    EXPECT_FALSE(p.onAbReset);
    EXPECT_FALSE(p.onSlotModuleLoaded);
}

TEST(ProcessorLifecycle, ClosingOneEditorLeavesTheOtherEditorsTunerRunning)
{
    SorvaneAudioProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> first(p.createEditor());
    std::unique_ptr<juce::AudioProcessorEditor> second(p.createEditor());
    // The first editor asks for the tuner only, the second for tuner and mute. Closing the first
    // must drop its own entry alone, so both flags hold until the second goes.
    p.tunerUsers.set(first.get(), true, false);
    p.tunerUsers.set(second.get(), true, true);
    first.reset();
    EXPECT_TRUE(p.tunerActive.load());
    EXPECT_TRUE(p.tunerMute.load());
    second.reset();
    EXPECT_FALSE(p.tunerActive.load());
    EXPECT_FALSE(p.tunerMute.load());
}

TEST(ProcessorLifecycle, StateChunkRoundTripsAndCarriesTheSelection)
{
    SorvaneAudioProcessor a;
    a.apvts.getParameter("inputGain")->setValueNotifyingHost(0.25f);
    a.apvts.getParameter("slot2_eq_b1_gain")->setValueNotifyingHost(0.9f);
    juce::MemoryBlock chunk;
    a.getStateInformation(chunk);

    auto xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), (int) chunk.getSize());
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("Parameters"));
    EXPECT_TRUE(xml->hasAttribute("currentBankId"));
    EXPECT_EQ(xml->getStringAttribute("currentSongId").length(), 4);

    SorvaneAudioProcessor b;
    b.setStateInformation(chunk.getData(), (int) chunk.getSize());
    EXPECT_FLOAT_EQ(b.apvts.getParameter("inputGain")->getValue(), 0.25f);
    // The equaliser store is separate from the parameter tree, so this shows that restoring also
    // reached the values derived from it. Its indices match the ID: slot2 and b1 are eqStores[2]
    // and bands[1].
    EXPECT_NEAR(b.eqStores[2].bands[1].gainDb, a.eqStores[2].bands[1].gainDb.load(), 1e-4f);

    juce::MemoryBlock again;
    b.getStateInformation(again);
    // Compared byte for byte: anything that restoring drops, adds or rounds differently fails
    // here.
    EXPECT_EQ(again, chunk);
}

// A host that saves on its own thread, after automating a parameter from there, has the tree's
// flush record the change in the undo history while the window's transaction timer and undo keys use
// the same history on the message thread (ThreadSanitizer reports any use not shared one at a time).
TEST(ProcessorLifecycle, AHostSavingOnItsOwnThreadSharesTheUndoHistoryWithTheWindow)
{
    SorvaneAudioProcessor p;
    auto* gain = p.apvts.getParameter("inputGain");
    std::atomic<bool> done { false };
    std::thread host(
        [&]
        {
            for (int i = 0; i < 400; ++i)
            {
                // Steps through 0.0 to 0.9 and wraps, so consecutive values always differ and each
                // pass has a change to record before the save.
                gain->setValueNotifyingHost((float) (i % 10) / 10.0f);
                juce::MemoryBlock chunk;
                p.getStateInformation(chunk);
            }
            done = true;
        });
    int turns = 0;
    while (!done.load())
    {
        p.beginUndoTransaction();
        p.undo();
        p.redo();
        ++turns;
    }
    host.join();
    p.beginUndoTransaction();
    p.clearUndoHistory();
    EXPECT_FALSE(p.undoManager.canUndo());
    // With no turns the host thread would have finished before this loop began, and nothing would
    // have been shared.
    EXPECT_GT(turns, 0);
}

TEST(ProcessorLifecycle, EmptyChainRendersWithoutNaN)
{
    SorvaneAudioProcessor p;
    // prepareToPlay does not store the rate and block size in the JUCE base class; a host's
    // wrapper sets them first, as here.
    p.setRateAndBufferSizeDetails(48000.0, 512);
    p.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 40; ++block)
    {
        // The phase runs on across blocks: block 0 ends at 5.11 radians and block 1 starts at
        // 5.12, so the input has no jump at the boundary.
        for (int i = 0; i < 512; ++i)
            buffer.setSample(0, i, 0.5f * std::sin(0.01f * (float) (block * 512 + i)));
        buffer.copyFrom(1, 0, buffer, 0, 0, 512);
        p.processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(ch, i)));
        // Lets posted calls run between blocks, so the rendering also spans whatever they change.
        sorvane::test::pumpUntil([] { return false; }, 1);
    }
    // A block without samples is legal, and a level averaged over it would be 0/0, so both meters
    // are checked afterwards.
    juce::AudioBuffer<float> empty(2, 0);
    p.processBlock(empty, midi);
    EXPECT_TRUE(std::isfinite(p.inputLevel.load()));
    EXPECT_TRUE(std::isfinite(p.outputLevel.load()));
    p.releaseResources();
}
