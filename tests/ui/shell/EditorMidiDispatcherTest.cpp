/*
 * Checks how MIDI turns into editor actions, first on a bare router whose callbacks record what
 * ran, then through a dispatcher working on a real processor. In the dispatcher tests a message
 * goes as raw bytes into the processor's queue, and a tick drains it, offers it to MIDI learn and
 * otherwise runs the bound action or selects a preset by program. The bindings live in one
 * process-wide store, which the fixtures reset before and after each test. Preset loads finish in
 * the background, so a test ticks, lets the chain settle and only then reads the selection. The
 * last tests count ticks to check the sample-rate card and the displays.
 */
#include "ui/shell/EditorMidiDispatcher.h"

#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"
#include "storage/MidiBindings.h"
#include "support/AllocationCounter.h"
#include "support/FakeCommandTarget.h"
#include "support/TestSupport.h"
#include "ui/chain/ChainTestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using halvek::EditorMidiDispatcher;
using sorvane::test::FakeCommandTarget;
using sorvane::test::pumpUntil;

namespace
{
// Channels count from 1, as JUCE does. Velocity 0 makes a message that counts as a note-off, so a
// test that wants a key press must keep it above 0.
juce::MidiMessage noteOn(int channel, int note, int velocity = 100)
{
    return juce::MidiMessage::noteOn(channel, note, (juce::uint8) velocity);
}
juce::MidiMessage cc(int channel, int number, int value)
{
    return juce::MidiMessage::controllerEvent(channel, number, value);
}
juce::MidiMessage pc(int channel, int program)
{
    return juce::MidiMessage::programChange(channel, program);
}

// A router whose callbacks write one line per call.
struct RecordingRouter
{
    // The callbacks capture this, so a recorder has to stay where it was built; a copy would go on
    // writing into the original's lists.
    RecordingRouter()
    {
        router.onPresetStep = [this](int d) { calls.add("preset " + juce::String(d)); };
        router.onSongStep = [this](int d) { calls.add("song " + juce::String(d)); };
        router.onBankStep = [this](int d) { calls.add("bank " + juce::String(d)); };
        router.onToggleTuner = [this] { calls.add("tuner"); };
        router.onToggleSlot = [this](int s) { calls.add("slot " + juce::String(s)); };
        router.onGoToPreset = [this](int i) { calls.add("goto " + juce::String(i)); };
        router.onProgramChange = [this](int i) { calls.add("program " + juce::String(i)); };
        router.onMonitorText = [this](const juce::String& t) { monitor.add(t); };
    }
    MidiActionRouter router;
    juce::StringArray calls, monitor;
};

// The binding store outlives a single test, so it is reset on both sides: before, against
// leftovers from earlier tests, and after, so that nothing bound here reaches later ones.
class MidiDispatch : public ::testing::Test
{
protected:
    void SetUp() override { MidiBindings::instance().resetAll(); }
    void TearDown() override { MidiBindings::instance().resetAll(); }
};
} // namespace

TEST(MidiActionRouter, DescribesMessagesForTheMonitor)
{
    // Note 36 with velocity 0 must read as NoteOff, because running-status keyboards release keys
    // that way. Pitch wheel and clock fall through to the plain "MIDI" text, which carries no
    // channel.
    const struct
    {
        juce::MidiMessage message;
        const char* text;
    } cases[] = {
        {noteOn(1, 60), "Note 60 ch1"},
        {noteOn(16, 36, 0), "NoteOff 36 ch16"},
        {juce::MidiMessage::noteOff(2, 61), "NoteOff 61 ch2"},
        {cc(10, 64, 127), "CC 64 v127 ch10"},
        {cc(1, 7, 0), "CC 7 v0 ch1"},
        {pc(1, 5), "PC 5 ch1"},
        {juce::MidiMessage::pitchWheel(1, 9000), "MIDI"},
        {juce::MidiMessage::midiClock(), "MIDI"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MidiActionRouter::describeMessage(c.message), c.text);
}

// Every one of the 23 actions bound at once to a trigger of its own (notes, controllers and
// program changes mixed): each message runs exactly its action and says so in the monitor.
TEST_F(MidiDispatch, EachBoundActionRunsItsCallback)
{
    // Indexed by action id, so the order must match the ids of the binding store: id 6 is the
    // tuner, 7 to 14 are the slots and 15 to 22 the direct presets.
    const char* expected[23] = {"preset 1", "preset -1", "song 1", "song -1", "bank 1", "bank -1", "tuner",  "slot 0",
                                "slot 1",   "slot 2",    "slot 3", "slot 4",  "slot 5", "slot 6",  "slot 7", "goto 0",
                                "goto 1",   "goto 2",    "goto 3", "goto 4",  "goto 5", "goto 6",  "goto 7"};
    auto& bindings = MidiBindings::instance();
    const auto messageFor = [](int id)
    {
        // The id picks both the kind of message and its number, so no two ids share a trigger: id
        // 0 gives note 40, id 1 gives CC 21 and id 2 gives program 102. The highest program is
        // 120, for id 20, which stays within MIDI's limit of 127.
        switch (id % 3)
        {
        case 0:
            return noteOn(1, 40 + id);
        case 1:
            return cc(2, 20 + id, 127);
        default:
            return pc(3, 100 + id);
        }
    };
    // All bindings are in place before the first message is sent, so a message that also matched
    // another action's trigger would show up as an extra or wrong call.
    for (int id = 0; id < 23; ++id)
        bindings.setBinding(id, MidiTrigger::learnFrom(messageFor(id)));

    for (int id = 0; id < 23; ++id)
    {
        // A new recorder for each message keeps the calls of one action from hiding those of
        // another, and lets the monitor be checked for exactly one line.
        RecordingRouter r;
        r.router.dispatchMidiAction(messageFor(id));
        EXPECT_EQ(r.calls.joinIntoString("|"), expected[id]) << id;
        ASSERT_EQ(r.monitor.size(), 1) << id;
        EXPECT_EQ(r.monitor[0],
                  MidiActionRouter::describeMessage(messageFor(id)) + "  ->" + MidiBindings::labelFor(id));
    }

    // Ids just below and above the valid range of 0 to 22, and one far outside it, must run no
    // callback.
    RecordingRouter r;
    for (const int ignored : {-1, 23, 99})
        r.router.performAction(ignored);
    EXPECT_TRUE(r.calls.isEmpty());
}

TEST_F(MidiDispatch, UnboundMessagesSelectPresetsByProgramOrStayUnmapped)
{
    // The offset is subtracted from the program number: program 5 with offset 1 becomes index 4.
    // The router does not clamp the result, so program 0 with offset 1 passes on -1, and whoever
    // receives the callback has to cope with an index outside the library.
    const struct
    {
        juce::MidiMessage message;
        bool pcSelects;
        int offset;
        const char* call; // "" when no callback runs
        const char* monitor;
    } cases[] = {
        {pc(1, 5), true, 1, "program 4", "PC 5 ch1  ->Preset 4"},
        {pc(1, 5), true, 0, "program 5", "PC 5 ch1  ->Preset 5"},
        {pc(2, 0), true, 1, "program -1", "PC 0 ch2  ->Preset -1"},
        {pc(1, 5), false, 0, "", "PC 5 ch1  (unmapped)"},
        {noteOn(1, 60), true, 0, "", "Note 60 ch1  (unmapped)"},
        {juce::MidiMessage::noteOff(1, 60), true, 0, "", "NoteOff 60 ch1  (unmapped)"},
    };
    for (const auto& c : cases)
    {
        MidiBindings::instance().setPcSelectsPreset(c.pcSelects);
        MidiBindings::instance().setPcOffset(c.offset);
        RecordingRouter r;
        r.router.dispatchMidiAction(c.message);
        EXPECT_EQ(r.calls.joinIntoString("|"), c.call) << c.monitor;
        EXPECT_EQ(r.monitor.joinIntoString("|"), c.monitor);
    }

    // A binding wins over program-change selection; a released foot switch does nothing.
    MidiBindings::instance().setBinding(MidiBindings::SongNext, MidiTrigger::parse("cc:64@omni"));
    // Both messages go through one recorder to show the pair in order. The omni trigger accepts
    // channel 2, value 127 runs the action, and value 0 matches nothing and is reported as
    // unmapped.
    RecordingRouter r;
    r.router.dispatchMidiAction(cc(2, 64, 127));
    r.router.dispatchMidiAction(cc(2, 64, 0));
    EXPECT_EQ(r.calls.joinIntoString("|"), "song 1");
    EXPECT_EQ(r.monitor.joinIntoString("|"), "CC 64 v127 ch2  ->Next song|CC 64 v0 ch2  (unmapped)");
}

//==============================================================================
// The dispatcher on a real processor and its preset library (the factory bank: three songs of
// four presets).
namespace
{
// Each test starts on the first preset of the first song. The positions used below are places in
// the id lists, not ids, so the tests do not depend on how the library numbers its entries.
class MidiDispatcherTest : public MidiDispatch
{
protected:
    void SetUp() override
    {
        // This override hides the base version, so the binding reset has to be called by hand.
        MidiDispatch::SetUp();
        ASSERT_TRUE(chain.settle());
        auto& presets = chain.p.presetManager;
        songs = presets.getSongIds(presets.currentBankId());
        // Later tests index up to the third song, so setup stops here if the bank has another
        // shape.
        ASSERT_EQ(songs.size(), 3);
        presets.selectSong(songs[0]);
        ASSERT_TRUE(presets.loadPreset(presetsOf(0)[0]));
    }

    // Takes a song position, not a song id. The ids in songs come from the bank that was current
    // during setup, so the result is meaningful only while that bank is selected.
    juce::Array<unsigned> presetsOf(int songPosition)
    {
        auto& presets = chain.p.presetManager;
        return presets.getPresetIds(presets.currentBankId(), songs[songPosition]);
    }

    // The queue takes three bytes for each message. A program change has only two, so the missing
    // third is sent as 0 instead of being read past the end of the raw data.
    void push(const juce::MidiMessage& m)
    {
        const auto* data = m.getRawData();
        chain.p.midiActionQueue.push(data[0], m.getRawDataSize() > 1 ? data[1] : 0,
                                     m.getRawDataSize() > 2 ? data[2] : 0);
    }

    // One tick, then the loads it queued are done.
    void tickAndSettle()
    {
        // The tick may only start a load, so the selection is read after settling. A failed ASSERT
        // in this helper leaves the helper, not the test that called it.
        dispatcher.tick();
        ASSERT_TRUE(chain.settle());
    }

    // Song position and preset position within it of the current selection.
    std::pair<int, int> where()
    {
        // When the current song is not in the list, as after a bank change, the song position is
        // -1 and the preset lookup is skipped, since it would index the list with -1.
        auto& presets = chain.p.presetManager;
        const int song = songs.indexOf(presets.currentSongId());
        return {song, song < 0 ? -1 : presetsOf(song).indexOf(presets.currentPresetId())};
    }

    // The order of these members matters: the dispatcher is built on the processor and the target,
    // so it must come after them and is destroyed before them.
    sorvane::test::ChainProcessor chain;
    FakeCommandTarget target;
    EditorMidiDispatcher dispatcher{chain.p, target};
    juce::Array<unsigned> songs;
};
} // namespace

TEST_F(MidiDispatcherTest, OneTickHandlesEveryQueuedMessageInArrivalOrder)
{
    for (const auto& m : {noteOn(1, 60), cc(2, 7, 99), pc(3, 9)})
        push(m);
    // With program selection off, PC 9 stays unmapped instead of loading a preset. Setting this
    // after the pushes is early enough, because they only queued bytes.
    MidiBindings::instance().setPcSelectsPreset(false);
    dispatcher.tick();
    EXPECT_EQ(target.monitor.joinIntoString("|"),
              "Note 60 ch1  (unmapped)|CC 7 v99 ch2  (unmapped)|PC 9 ch3  (unmapped)");
    // The first tick emptied the queue, so a second one must not report the same messages again.
    dispatcher.tick();
    EXPECT_EQ(target.monitor.size(), 3);
}

TEST_F(MidiDispatcherTest, MidiLearnTakesEveryMessageBeforeTheBindings)
{
    MidiBindings::instance().setBinding(MidiBindings::Tuner, MidiTrigger::parse("note:60@omni"));
    // While learning is on, both the note and its release go to the learner, although the note is
    // bound. Neither the monitor nor the tuner sees them.
    target.learning = true;
    push(noteOn(1, 60));
    push(juce::MidiMessage::noteOff(1, 60));
    dispatcher.tick();
    EXPECT_EQ(target.learned.size(), 2);
    EXPECT_TRUE(target.monitor.isEmpty());
    EXPECT_FALSE(target.tunerShown);

    target.learning = false;
    push(noteOn(1, 60));
    dispatcher.tick();
    EXPECT_TRUE(target.tunerShown);
    EXPECT_EQ(target.monitor.joinIntoString("|"), "Note 60 ch1  ->Tuner on/off");
}

// With two windows of one processor open, whichever window's timer drains the queue first, the
// message reaches the learning row of the other window and the monitor of both; a window of
// another processor hears nothing.
TEST_F(MidiDispatcherTest, MidiLearnWorksInEitherWindowOfTheProcessor)
{
    MidiBindings::instance().setBinding(MidiBindings::Tuner, MidiTrigger::parse("note:60@omni"));
    FakeCommandTarget second;
    EditorMidiDispatcher secondWindow{chain.p, second};
    // A second processor has its own queue. Its window stays in learn mode for the whole test, so
    // a message leaking across processors would land in its learned list.
    SorvaneAudioProcessor otherProcessor;
    FakeCommandTarget other;
    other.learning = true;
    EditorMidiDispatcher otherWindow{otherProcessor, other};

    second.learning = true;
    push(noteOn(1, 60));
    dispatcher.tick(); // the first window drains
    EXPECT_EQ(second.learned.size(), 1);
    EXPECT_FALSE(target.tunerShown);
    EXPECT_FALSE(second.tunerShown);

    second.learning = false;
    push(noteOn(1, 60));
    secondWindow.tick();
    EXPECT_TRUE(second.tunerShown) << "one tuner switch for every window of the processor";
    EXPECT_TRUE(target.tunerShown);
    // Leaves the two windows in different states, with the tuner open only in the first. The next
    // toggle must then close both; flipping each window separately would open it in the second.
    second.tunerShown = false;
    push(noteOn(1, 60));
    dispatcher.tick();
    EXPECT_FALSE(second.tunerShown) << "a window showing the tuner closes them all";
    EXPECT_FALSE(target.tunerShown);
    // Three notes were sent but only two lines appear, because the one taken by MIDI learn is not
    // shown in either monitor.
    EXPECT_EQ(target.monitor.joinIntoString("|"), "Note 60 ch1  ->Tuner on/off|Note 60 ch1  ->Tuner on/off");
    EXPECT_EQ(second.monitor, target.monitor);
    EXPECT_TRUE(other.learned.isEmpty());
    EXPECT_TRUE(other.monitor.isEmpty());
}

// Program changes count presets song after song through the current bank; the offset makes the
// first preset program 1.
TEST_F(MidiDispatcherTest, ProgramChangeSelectsPresetAcrossTheSongsOfTheBank)
{
    // The cases run in sequence, each from where the one before ended. With four presets to a
    // song, program 5 is song 1, preset 1. Program 6 stays in that song, so only the presets
    // refresh. Program 12 is past the twelve presets, and program 0 with offset 1 gives -1; both
    // leave the selection and the lists alone.
    const struct
    {
        int offset, program;
        std::pair<int, int> expected; // song and preset position
        const char* calls;
    } cases[] = {
        {0, 5, {1, 1}, "refreshSongs|refreshPresets"},  {0, 6, {1, 2}, "refreshPresets"},
        {0, 11, {2, 3}, "refreshSongs|refreshPresets"}, {0, 12, {2, 3}, ""},
        {1, 1, {0, 0}, "refreshSongs|refreshPresets"},  {1, 0, {0, 0}, ""},
        {1, 8, {1, 3}, "refreshSongs|refreshPresets"},
    };
    for (const auto& c : cases)
    {
        MidiBindings::instance().setPcOffset(c.offset);
        target.calls.clear();
        push(pc(1, c.program));
        tickAndSettle();
        EXPECT_EQ(where(), c.expected) << c.program << " offset " << c.offset;
        EXPECT_EQ(target.calls.joinIntoString("|"), c.calls) << c.program;
    }
}

TEST_F(MidiDispatcherTest, StepsThroughPresetsSongsAndBanksWithinTheirEnds)
{
    auto& presets = chain.p.presetManager;
    // Gives the bank steps somewhere to go. An id of 0 would mean that no bank was created.
    const unsigned secondBank = presets.createBank();
    ASSERT_NE(secondBank, 0u);
    const auto banks = presets.getBankIds();
    ASSERT_EQ(banks.size(), 2);
    const unsigned factory = presets.currentBankId();

    auto& bindings = MidiBindings::instance();
    // Relies on the six step actions having consecutive ids. Each gets controller 20 plus its id,
    // and channel 0 in a trigger accepts messages from any channel.
    for (int id = MidiBindings::PresetNext; id <= MidiBindings::BankPrev; ++id)
        bindings.setBinding(id, {MidiTrigger::Cc, 0, 20 + id});
    bindings.setBinding(MidiBindings::Preset4, {MidiTrigger::Note, 0, 64});
    bindings.setBinding(MidiBindings::Preset8, {MidiTrigger::Note, 0, 68});

    // The cases build on each other. Preset steps wrap inside the song, while song and bank steps
    // stop at the ends. A song step lands on the first preset of the new song, so leaving {0, 3}
    // leads to {1, 0}. A step that changes nothing must not refresh a list either.
    const struct
    {
        juce::MidiMessage message;
        std::pair<int, int> expected; // in the factory bank
        const char* calls;
    } cases[] = {
        {cc(1, 20 + MidiBindings::PresetPrev, 127), {0, 3}, "refreshPresets"}, // wraps to the last
        {cc(1, 20 + MidiBindings::PresetNext, 127), {0, 0}, "refreshPresets"}, // and back to the first
        {noteOn(1, 64), {0, 3}, "refreshPresets"},
        {noteOn(1, 68), {0, 3}, ""},                           // the song has only four presets
        {cc(1, 20 + MidiBindings::SongPrev, 127), {0, 3}, ""}, // first song: stays
        {cc(1, 20 + MidiBindings::SongNext, 127), {1, 0}, "refreshSongs|refreshPresets"},
        {cc(1, 20 + MidiBindings::SongNext, 127), {2, 0}, "refreshSongs|refreshPresets"},
        {cc(1, 20 + MidiBindings::SongNext, 127), {2, 0}, ""}, // last song: stays
        {cc(1, 20 + MidiBindings::BankPrev, 127), {2, 0}, ""}, // first bank: stays
    };
    for (const auto& c : cases)
    {
        target.calls.clear();
        push(c.message);
        tickAndSettle();
        EXPECT_EQ(presets.currentBankId(), factory);
        EXPECT_EQ(where(), c.expected) << MidiActionRouter::describeMessage(c.message);
        EXPECT_EQ(target.calls.joinIntoString("|"), c.calls) << MidiActionRouter::describeMessage(c.message);
    }

    target.calls.clear();
    push(cc(1, 20 + MidiBindings::BankNext, 127));
    tickAndSettle();
    EXPECT_EQ(presets.currentBankId(), secondBank);
    EXPECT_EQ(target.calls.joinIntoString("|"), "refreshBanks|refreshSongs|refreshPresets");
    push(cc(1, 20 + MidiBindings::BankNext, 127));
    tickAndSettle();
    EXPECT_EQ(presets.currentBankId(), secondBank);
    // Going back to the factory bank also means that the bank deleted below is not the current
    // one.
    push(cc(1, 20 + MidiBindings::BankPrev, 127));
    tickAndSettle();
    EXPECT_EQ(presets.currentBankId(), factory);
    presets.deleteBank(secondBank);
}

TEST_F(MidiDispatcherTest, SlotSwitchesAndTheTunerFollowTheirTriggers)
{
    auto& bindings = MidiBindings::instance();
    bindings.setBinding(MidiBindings::Slot3, {MidiTrigger::Cc, 1, 80});
    bindings.setBinding(MidiBindings::Tuner, {MidiTrigger::Note, 0, 50});
    const auto enable = [this] { return chain.p.apvts.getParameter(slotEnableParamId(2))->getValue(); };
    // The starting state is read, not assumed, so the test checks flips and holds whether the slot
    // begins enabled or bypassed.
    const float before = enable();

    push(cc(1, 80, 127));
    dispatcher.tick();
    EXPECT_NE(enable() > 0.5f, before > 0.5f);
    // Only the channel 1 message may match, since this trigger names its channel. If the channel 2
    // message matched too, the two flips would cancel out and the slot would not be back in its
    // first state.
    push(cc(2, 80, 127)); // another channel
    push(cc(1, 80, 127));
    dispatcher.tick();
    EXPECT_EQ(enable() > 0.5f, before > 0.5f);

    push(noteOn(5, 50));
    dispatcher.tick();
    EXPECT_TRUE(target.tunerShown);
}

// The producers (the host's audio thread, a standalone MIDI input's thread) only queue bytes: they
// allocate nothing, and nothing acts until a pass runs on the message thread.
TEST_F(MidiDispatcherTest, MidiFromOtherThreadsWaitsInTheQueueUntilTheTick)
{
    MidiBindings::instance().setBinding(MidiBindings::Slot1, {MidiTrigger::Note, 0, 70});
    const auto enable = [this] { return chain.p.apvts.getParameter(slotEnableParamId(0))->getValue() > 0.5f; };
    auto& presets = chain.p.presetManager;
    // Loads the preset that the program change will choose, just to learn how it sets slot 1. The
    // final check compares against that value.
    ASSERT_TRUE(presets.loadPreset(presetsOf(0)[2]));
    const bool enabledByPreset = enable();

    // The note comes after the preset load, which sets every Enable.
    const auto hostBlock = [this]
    {
        // The buffers are filled here on the test thread and captured by value, because building
        // them allocates. Only the processBlock call is left for the thread whose allocations are
        // counted.
        juce::MidiBuffer midi;
        midi.addEvent(pc(1, 2), 0);
        midi.addEvent(noteOn(1, 70), 10);
        juce::AudioBuffer<float> audio(2, 256);
        audio.clear();
        return std::function<void()>([this, midi, audio]() mutable { chain.p.processBlock(audio, midi); });
    }();
    // Feeds the same queue as the processor's own block processing, so both producers can be
    // checked against one dispatcher.
    halvek::StandaloneMidiManager midiInput(chain.p.midiActionQueue);
    const auto midiInputMessages = [&midiInput]
    {
        midiInput.handleIncomingMidiMessage(nullptr, pc(1, 2));
        midiInput.handleIncomingMidiMessage(nullptr, noteOn(1, 70));
    };

    const struct
    {
        const char* producer;
        std::function<void()> produce;
    } producers[] = {{"host block", hostBlock}, {"MIDI input", midiInputMessages}};
    for (const auto& c : producers)
    {
        // Back to the first preset for each producer, so the second run cannot pass on the
        // selection left by the first.
        ASSERT_TRUE(presets.loadPreset(presetsOf(0)[0]));
        ASSERT_TRUE(chain.settle());
        target.monitor.clear();

        long allocations = 0;
        std::thread producer(
            [&]
            {
                // Counting starts and stops inside the new thread, around the producer alone,
                // which leaves out the cost of creating the thread. The join makes the result safe
                // to read afterwards.
                sorvane::test::startCountingAllocations();
                c.produce();
                allocations = sorvane::test::stopCountingAllocations();
            });
        producer.join();
        // Where allocations cannot be counted, a result of 0 would prove nothing, so the check is
        // skipped.
        if (sorvane::test::allocationCountingAvailable())
            EXPECT_EQ(allocations, 0) << c.producer;

        EXPECT_TRUE(target.monitor.isEmpty()) << c.producer;
        EXPECT_EQ(where(), std::make_pair(0, 0)) << c.producer;
        tickAndSettle();
        EXPECT_EQ(where(), std::make_pair(0, 2)) << c.producer;
        EXPECT_EQ(target.monitor.size(), 2) << c.producer;
        EXPECT_EQ(enable(), !enabledByPreset) << c.producer << ": the foot switch after the load switches slot 1";
    }
}

// A program-change storm from the host's audio thread (a bouncing switch, a MIDI loop, hundreds a
// second) while the window is open: messages posted to the message thread meanwhile wait no
// longer than one switch takes, the program asked for last is the one in force afterwards, and
// the memory the switches took is given back.
TEST_F(MidiDispatcherTest, ProgramChangeStormEndsOnTheLastProgramWithTheMessageThreadFree)
{
    // Stands in for an open window: at 20 ticks a second, each tick finds about 19 program changes
    // waiting. It fires only while the message loop is being pumped.
    struct EditorTimer : juce::Timer
    {
        std::function<void()> onTick;
        void timerCallback() override { onTick(); }
    } editorTimer;
    editorTimer.onTick = [this] { dispatcher.tick(); };
    editorTimer.startTimerHz(20);

    std::atomic<bool> stormOver { false }, stopAudio { false };
    // 256-sample blocks at 48 kHz in real time, two program changes in each: about 375 a second for
    // 2 s, the last one program 6 (the second song's third preset).
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            // A fixed seed repeats the same programs in each run; nextInt(12) gives 0 to 11, one
            // for each preset of the bank.
            juce::Random random(7);
            const double start = juce::Time::getMillisecondCounterHiRes();
            for (int k = 0; !stopAudio.load(); ++k)
            {
                midi.clear();
                if (k < 375)
                {
                    midi.addEvent(pc(1, random.nextInt(12)), 0);
                    midi.addEvent(pc(1, k == 374 ? 6 : random.nextInt(12)), 100);
                }
                else
                {
                    // Set one block after the last program change was handed over. The loop then
                    // goes on with empty MIDI, so the final switch completes while audio is still
                    // running.
                    stormOver = true;
                }
                buffer.clear();
                chain.p.processBlock(buffer, midi);
                // Due times are measured from the start, not from the previous block, so lateness
                // does not add up: block 0 is due after 5.33 ms and block 374 after 2000 ms. A
                // late block makes the next ones run at once until they catch up.
                const double due = start + (k + 1) * 256.0 * 1000.0 / 48000.0;
                while (juce::Time::getMillisecondCounterHiRes() < due)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });

    // How long a message posted to the message thread waits to run.
    std::atomic<int> posted { 0 }, delivered { 0 };
    // Written only by the posted callbacks, which all run on the message thread, so a plain
    // compare and store is enough to keep the maximum.
    std::atomic<double> worstWaitMs { 0.0 };
    std::thread poster(
        [&]
        {
            while (!stormOver.load())
            {
                const double at = juce::Time::getMillisecondCounterHiRes();
                // Counted before posting, so the delivered count can never run ahead of the posted
                // one.
                ++posted;
                juce::MessageManager::callAsync(
                    [at, &worstWaitMs, &delivered]
                    {
                        const double waited = juce::Time::getMillisecondCounterHiRes() - at;
                        if (waited > worstWaitMs.load())
                            worstWaitMs = waited;
                        ++delivered;
                    });
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });

    // Pumping runs the timer and the posted callbacks on this thread; a plain wait would stall
    // both.
    const bool over = pumpUntil([&] { return stormOver.load(); }, 60000);
    poster.join();
    EXPECT_TRUE(over);
    // The poster has been joined, so the posted count is final. The callbacks refer to locals of
    // this test and need to have run before it returns.
    EXPECT_TRUE(pumpUntil([&] { return delivered.load() == posted.load(); }, 60000));
    EXPECT_TRUE(pumpUntil([&] { return where() == std::make_pair(1, 2); }, 20000));
    ASSERT_TRUE(chain.settle());
    // The audio loop ends only on this flag, so setting it must come before the join. The
    // selection is then checked again, to catch a late switch to an older program.
    stopAudio = true;
    audio.join();
    EXPECT_EQ(where(), std::make_pair(1, 2));
    EXPECT_LT(worstWaitMs.load(), 500.0);
}

//==============================================================================
// The unsupported-rate card, counted in ticks.
TEST_F(MidiDispatcherTest, UnsupportedRateCardComesBackThirtySecondsAfterItWasClosed)
{
    auto& p = chain.p;
    const auto setRate = [&p](double rate) { p.setRateAndBufferSizeDetails(rate, 256); };
    const auto ticks = [this](int n)
    {
        for (int i = 0; i < n; ++i)
            dispatcher.tick();
    };

    // Half a hertz off 44.1 kHz still counts as supported, so five ticks bring no card.
    setRate(44100.5);
    ticks(5);
    EXPECT_TRUE(target.cards.empty());

    setRate(22050.0);
    ticks(1);
    ASSERT_EQ(target.cards.size(), 1u);
    EXPECT_EQ(target.cards[0].title, "Unsupported sample rate");
    EXPECT_EQ(target.cards[0].message, "Sorvane currently supports 44.1 kHz / 48 kHz / 88.2 kHz / 96 kHz only.");
    ticks(1000);
    EXPECT_EQ(target.cards.size(), 1u); // one card while it is open

    target.closeCard();
    // The countdown starts when the card is closed, not when it opened: the 1000 ticks before did
    // not use it up. At 20 ticks a second, 600 ticks are 30 seconds. They bring it to zero, and
    // the tick after that shows the card again.
    EXPECT_EQ(dispatcher.getUnsupportedRateCooldown(), 600);
    ticks(600);
    EXPECT_TRUE(target.cards.empty());
    ticks(1);
    EXPECT_EQ(target.cards.size(), 1u);

    // A supported rate while the card is open: the card stays until closed; the countdown starts
    // from nothing once a supported rate has been in use.
    setRate(48000.0);
    ticks(3);
    EXPECT_TRUE(dispatcher.isUnsupportedRateCardShown());
    target.closeCard();
    ticks(1);
    EXPECT_EQ(dispatcher.getUnsupportedRateCooldown(), 0);
    // With the countdown cleared by the supported rate, the card returns on the very next tick
    // instead of after another 600.
    setRate(22050.0);
    ticks(1);
    EXPECT_EQ(target.cards.size(), 1u);

    // The window (and its dispatcher) may go before the card is closed.
    std::function<void()> close = target.cards[0].onClose;
    target.cards.clear();
    {
        // The close handler is copied out of this scope and called after both the dispatcher and
        // its target are gone, so it must not depend on either being alive.
        FakeCommandTarget other;
        EditorMidiDispatcher shortLived(p, other);
        shortLived.tick();
        ASSERT_EQ(other.cards.size(), 1u);
        close = other.cards[0].onClose;
    }
    close();
    setRate(48000.0);
}

TEST_F(MidiDispatcherTest, TickKeepsTheDisplaysInStepWithTheProcessor)
{
    auto& p = chain.p;
    // The two tempos differ on purpose, so the display shows which one it took: the manual 97
    // while the host gives none, and the current 133 once host tempo is active. Only the manual
    // one can be edited.
    p.hostTempoActive = false;
    p.currentBpm = 133.0;
    chain.setPlain("manualBpm", 97.0f);
    p.metronomeEnabled = true;
    target.viewMode = 0;
    dispatcher.tick();
    EXPECT_FALSE(target.loading);
    EXPECT_DOUBLE_EQ(target.bpm, 97.0);
    EXPECT_TRUE(target.tempoEditable);
    EXPECT_TRUE(target.metronomeOn);
    // Pitch is updated only while the tuner is shown and the live view only in view mode 2, so
    // both counts stay at 0 for this tick. The first-run check is made on both ticks.
    EXPECT_EQ(target.pitchUpdates, 0);
    EXPECT_EQ(target.liveRefreshes, 0);
    EXPECT_EQ(target.firstRunChecks, 1);

    p.hostTempoActive = true;
    p.metronomeEnabled = false;
    // Cleared just for this tick to make the target show loading, and set again straight after it,
    // before the expectations read what the target recorded.
    p.engineReady = false;
    target.tunerShown = true;
    target.viewMode = 2;
    dispatcher.tick();
    p.engineReady = true;
    EXPECT_TRUE(target.loading);
    EXPECT_DOUBLE_EQ(target.bpm, 133.0);
    EXPECT_FALSE(target.tempoEditable);
    EXPECT_FALSE(target.metronomeOn);
    EXPECT_EQ(target.pitchUpdates, 1);
    EXPECT_FALSE(target.pitchFound); // no input has reached the detector
    EXPECT_EQ(target.liveRefreshes, 1);
    EXPECT_EQ(target.firstRunChecks, 2);
    p.hostTempoActive = false;
}
