#include "FakeModules.h"
#include "core/SorvaneAudioProcessor.h"
#include "modules/BuiltinModuleList.h"
#include "modules/IrModule.h"
#include "modules/NamModule.h"
#include "modules/WarmUpStop.h"
#include "modules/fx/EqModule.h"
#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace sorvane::test;
using PauseState = SorvaneAudioProcessor::PauseState;

namespace
{
// Through the tree, as a host or the editor sets it: the initialisation reads the quality there.
void setQuality(SorvaneAudioProcessor& p, int quality)
{
    p.apvts.getParameter("qualityMode")->setValueNotifyingHost((float) quality);
}

void prepareAndWait(SorvaneAudioProcessor& p, double rate, int block)
{
    p.prepareToPlay(rate, block);
    ASSERT_TRUE(pumpUntil([&] { return p.engineReady.load(); }));
}

juce::AudioBuffer<float> constantBlock(int numSamples, float value = 1.0f)
{
    juce::AudioBuffer<float> b(2, numSamples);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill(b.getWritePointer(ch), value, numSamples);
    return b;
}

// Runs `total` samples of a constant 1.0 input through the processor and returns channel 0.
std::vector<float> runConstant(SorvaneAudioProcessor& p, int total, int block)
{
    std::vector<float> out;
    juce::MidiBuffer midi;
    while ((int) out.size() < total)
    {
        auto b = constantBlock(block);
        p.processBlock(b, midi);
        out.insert(out.end(), b.getReadPointer(0), b.getReadPointer(0) + block);
    }
    out.resize((size_t) total);
    return out;
}

struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};
} // namespace

//==============================================================================
TEST(EngineRatePolicy, RateTable)
{
    struct Case
    {
        double hostRate;
        int quality;
        double engineRate;
        int modelBlock;
        bool resampling, supported;
    };
    const Case cases[] = {
        { 44100.0, 1, 48000.0, 256, true, true },   { 44100.0, 0, 48000.0, 128, true, true },
        { 44100.7, 1, 48000.0, 256, true, true },   { 44098.0, 1, 48000.0, 256, false, false },
        { 48000.0, 1, 48000.0, 256, false, true },  { 48000.0, 0, 48000.0, 128, false, true },
        { 88200.0, 0, 96000.0, 256, true, true },   { 88200.0, 1, 96000.0, 256, true, true },
        { 96000.0, 0, 96000.0, 256, false, true },  { 96000.0, 1, 96000.0, 256, false, true },
        { 22050.0, 1, 48000.0, 256, false, false }, { 192000.0, 1, 48000.0, 256, false, false },
        { 1234.5678, 1, 48000.0, 256, false, false }, { 1234567.8, 1, 48000.0, 256, false, false },
    };
    for (const auto& c : cases)
    {
        const auto config = SorvaneAudioProcessor::engineConfigForRate(c.hostRate, c.quality);
        EXPECT_EQ(config.engineSampleRate, c.engineRate) << c.hostRate;
        EXPECT_EQ(config.modelBlock, c.modelBlock) << c.hostRate << " quality " << c.quality;
        EXPECT_EQ(config.resampling, c.resampling) << c.hostRate;
        EXPECT_EQ(config.supported, c.supported) << c.hostRate;
    }
}

TEST(EngineRatePolicy, PrepareToPlayReportsLatencyAndTellsTheEditor)
{
    enum Notice
    {
        None,
        Resampling,
        Rebuffering,
        Unsupported
    };
    struct Case
    {
        double rate;
        int block;
        int quality;
        int latency; // -1: the resampler's
        Notice notice;
    };
    const Case cases[] = {
        { 48000.0, 512, 1, 0, None },           { 48000.0, 480, 0, 384, Rebuffering },
        { 96000.0, 1000, 1, 768, Rebuffering }, { 44100.0, 512, 1, -1, Resampling },
        { 44100.7, 480, 0, -1, Resampling },    { 88200.0, 512, 1, -1, Resampling },
        { 44098.0, 512, 1, 0, Unsupported },    { 192000.0, 512, 1, 0, Unsupported },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, block " << c.block << ", quality " << c.quality);
        SorvaneAudioProcessor p;
        setQuality(p, c.quality);
        std::vector<std::pair<Notice, juce::String>> notices;
        bool onMessageThread = true;
        const auto note = [&](Notice n, const juce::String& text)
        {
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
            notices.push_back({ n, text });
        };
        p.onResamplingActive = [&](double h, double e) { note(Resampling, juce::String(h) + " " + juce::String(e)); };
        p.onRebufferingActive = [&](int b, int l, double ms)
        { note(Rebuffering, juce::String(b) + " " + juce::String(l) + " " + juce::String(ms, 1)); };
        p.onUnsupportedSampleRate = [&](double h) { note(Unsupported, juce::String(h)); };

        prepareAndWait(p, c.rate, c.block);
        // The notice comes through the message loop, late in a slow sanitized build; then a little
        // longer, for a second notice that must not come.
        pumpUntil([&] { return c.notice != None && !notices.empty(); }, c.notice != None ? 5000 : 30);
        pumpUntil([] { return false; }, 30);

        const int expectedLatency = c.latency >= 0 ? c.latency : p.resampler.latency;
        EXPECT_EQ(p.getLatencySamples(), expectedLatency);
        EXPECT_TRUE(onMessageThread);
        if (c.notice == None)
        {
            EXPECT_TRUE(notices.empty());
            continue;
        }
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].first, c.notice);
        if (c.notice == Rebuffering)
            EXPECT_EQ(notices[0].second, juce::String(c.block) + " " + juce::String(c.latency) + " "
                                             + juce::String(c.latency * 1000.0 / c.rate, 1));
        if (c.notice == Resampling)
            EXPECT_EQ(notices[0].second, juce::String(c.rate) + " " + juce::String(p.engineSampleRate));
        if (c.notice == Unsupported)
            EXPECT_EQ(notices[0].second, juce::String(c.rate));
        if (c.notice == Resampling)
            EXPECT_EQ(p.resampler.modelBlock, c.rate < 50000.0 && c.quality == 0 ? 128 : 256);
    }
}

TEST(EngineRatePolicy, UnsupportedRatesGiveSilence)
{
    for (double rate : { 22050.0, 1234.5678, 1234567.8, 44098.0 })
    {
        SorvaneAudioProcessor p;
        prepareAndWait(p, rate, 512);
        const auto out = runConstant(p, 4096, 512);
        for (float v : out)
            ASSERT_EQ(v, 0.0f) << rate;
        EXPECT_EQ(p.getLatencySamples(), 0);
    }
}

TEST(EngineRatePolicy, SecondPrepareWithSameSettingsKeepsTheEngineReady)
{
    SorvaneAudioProcessor p;
    prepareAndWait(p, 48000.0, 512);
    p.lastPreparedBlockSize = p.preparationBlockSize();
    p.prepareToPlay(48000.0, 512);
    EXPECT_TRUE(p.engineReady.load());
}

TEST(EngineRatePolicy, PrepareWhileChainIsBusyDefersConfigurationToTheLoader)
{
    SorvaneAudioProcessor p;
    prepareAndWait(p, 48000.0, 512);
    ASSERT_EQ(p.getLatencySamples(), 0);
    std::vector<juce::String> notices;
    p.onRebufferingActive = [&](int b, int l, double ms)
    { notices.push_back(juce::String(b) + " " + juce::String(l) + " " + juce::String(ms, 1)); };
    {
        const std::lock_guard busy(p.chainMutex);
        p.prepareToPlay(48000.0, 480);
        EXPECT_EQ(p.getLatencySamples(), 0); // the old latency at once
        EXPECT_FALSE(p.engineReady.load());
    }
    ASSERT_TRUE(pumpUntil([&] { return p.engineReady.load() && !notices.empty(); }));
    EXPECT_EQ(p.getLatencySamples(), 384); // LITE by default: model block 128
    // The notice waited for the latency it names, and came once.
    pumpUntil([] { return false; }, 30);
    EXPECT_EQ(notices, std::vector<juce::String> { "480 384 8.0" });
}

//==============================================================================
TEST(AudioPath, RestartMuteAndFadeLengths)
{
    for (double rate : { 48000.0, 96000.0 })
    {
        SorvaneAudioProcessor p;
        prepareAndWait(p, rate, 512);
        const int mute = (int) (0.05 * rate), fade = (int) (0.1 * rate);
        EXPECT_EQ(p.restartMuteLength, mute);
        EXPECT_EQ(p.restartFadeLength, fade);

        const auto out = runConstant(p, mute + fade + 1024, 512);
        for (int i = 0; i < mute; ++i)
            ASSERT_EQ(out[(size_t) i], 0.0f) << i;
        for (int j = 0; j < fade; ++j)
            ASSERT_NEAR(out[(size_t) (mute + j)], 1.0f - (float) (fade - j) / (float) fade, 1.0e-5f) << j;
        for (int i = mute + fade; i < (int) out.size(); ++i)
            ASSERT_EQ(out[(size_t) i], 1.0f) << i;
    }
}

TEST(AudioPath, BlockWhileChainIsBusyIsSilentAndRestartsTheFade)
{
    SorvaneAudioProcessor p;
    prepareAndWait(p, 48000.0, 480);
    p.prepareToPlay(48000.0, 512); // back to an undelayed stage
    ASSERT_TRUE(pumpUntil([&] { return p.engineReady.load(); }));
    runConstant(p, 48000, 512);
    {
        const std::lock_guard busy(p.chainMutex);
        const auto silent = runConstant(p, 512, 512);
        for (float v : silent)
            ASSERT_EQ(v, 0.0f);
    }
    const auto out = runConstant(p, 2400 + 512, 512);
    EXPECT_EQ(out[2399], 0.0f);
    EXPECT_NEAR(out[2400], 1.0f - 4800.0f / 4800.0f, 1e-6f);
    EXPECT_GT(out[2400 + 511], 0.0f);
}

TEST(AudioPath, SilentInputAdvancesTheRestartWithoutOutput)
{
    SorvaneAudioProcessor p;
    prepareAndWait(p, 48000.0, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 20; ++i)
    {
        auto b = constantBlock(512, 0.0f);
        p.processBlock(b, midi);
    }
    EXPECT_EQ(p.restartMuteRemaining, 0);
    EXPECT_EQ(p.restartFadeRemaining, 0);
    EXPECT_EQ(p.outputLevel.load(), 0.0f);
    const auto out = runConstant(p, 512, 512);
    EXPECT_EQ(out[0], 1.0f);
}

TEST(AudioPath, ModuleExceptionNeverLeavesProcessBlock)
{
    for (bool offline : { false, true })
    {
        SCOPED_TRACE(offline ? "offline" : "realtime");
        ThrowingModule thrower;
        SorvaneAudioProcessor p;
        p.setNonRealtime(offline);
        prepareAndWait(p, 48000.0, 512);
        runConstant(p, 48000, 512);
        p.slotChain.getSlot(0).setModule(&thrower);

        auto b = constantBlock(512);
        juce::MidiBuffer midi;
        EXPECT_NO_THROW(p.processBlock(b, midi));
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(b.getSample(0, i), 0.0f);
        EXPECT_TRUE(p.chainFault.load());
        EXPECT_EQ(p.outputLevel.load(), 0.0f);
        EXPECT_EQ(p.offlineRendering, offline);

        // Once the module behaves again the sound comes back through a fresh restart fade.
        thrower.throwing = false;
        const auto out = runConstant(p, 2400 + 4800 + 512, 512);
        EXPECT_EQ(out[100], 0.0f);
        EXPECT_EQ(out.back(), 1.0f);
        p.slotChain.getSlot(0).setModule(nullptr);
    }
}

TEST(AudioPath, ZeroSampleBlockTouchesNothing)
{
    SorvaneAudioProcessor p;
    prepareAndWait(p, 48000.0, 512);
    runConstant(p, 1024, 512);
    const float in = p.inputLevel.load(), out = p.outputLevel.load();
    const auto time = p.lastBlockTime.load();
    const int muteLeft = p.restartMuteRemaining, fadeLeft = p.restartFadeRemaining;
    p.beginAudioPause();
    const int pause = p.pauseState.load();

    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    p.processBlock(empty, midi);
    EXPECT_EQ(p.inputLevel.load(), in);
    EXPECT_EQ(p.outputLevel.load(), out);
    EXPECT_FALSE(std::isnan(p.inputLevel.load()));
    EXPECT_EQ(p.lastBlockTime.load(), time);
    EXPECT_EQ(p.restartMuteRemaining, muteLeft);
    EXPECT_EQ(p.restartFadeRemaining, fadeLeft);
    EXPECT_EQ(p.pauseState.load(), pause);
    p.endAudioPause();
}

TEST(AudioPath, MetersMeasureChannelZero)
{
    SorvaneAudioProcessor p;
    prepareAndWait(p, 48000.0, 512);
    p.slotChain.inputGain.store(0.5f);
    runConstant(p, 48000, 512);
    EXPECT_NEAR(p.inputLevel.load(), 0.5f, 1e-6f);
    EXPECT_NEAR(p.outputLevel.load(), 0.5f, 1e-6f);
}

// Levels the host holds cost no work per sample: once a change has played, both glides are steady
// block after block, the output's too, which acts behind the rate stage's delay.
TEST(AudioPath, HeldLevelsKeepBothGlidesSteady)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        SorvaneAudioProcessor p;
        prepareAndWait(p, rate, 256);
        p.stopParamModelThread();
        for (const char* id : { "inputGain", "outputGain" })
        {
            auto* parameter = p.apvts.getParameter(id);
            parameter->setValueNotifyingHost(parameter->convertTo0to1(-6.0f));
        }
        runConstant(p, (int) rate / 2, 256);
        for (int b = 0; b < 4; ++b)
        {
            runConstant(p, 256, 256);
            EXPECT_TRUE(p.inputGlide.isSteady()) << "block " << b;
            EXPECT_TRUE(p.outputGlide.isSteady()) << "block " << b << ", stage delay " << p.rateStageLatency();
        }
    }
}

// The input level acts before the gear and the output level after it; gear behind an input at the
// floor still runs (on silence), so its state goes on as the stream does.
TEST(AudioPath, InputAndOutputLevelsSurroundTheGear)
{
    struct Case
    {
        float inputDb, outputDb, expected;
    };
    const Case cases[] = { { -100.0f, 0.0f, 0.0f },
                           { -6.0f, 6.0f, 2.0f },
                           { -20.0f, 0.0f, 0.2f },
                           { 0.0f, -20.0f, 0.2f },
                           { 6.0f, -100.0f, 0.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.inputDb << " dB in, " << c.outputDb << " dB out");
        GainModule gear(2.0f);
        SorvaneAudioProcessor p;
        prepareAndWait(p, 48000.0, 512);
        p.stopParamModelThread();
        p.slotChain.setActiveCount(1);
        p.slotChain.getSlot(0).setModule(&gear);
        for (const auto& [id, dB] : { std::pair { "inputGain", c.inputDb }, std::pair { "outputGain", c.outputDb } })
        {
            auto* parameter = p.apvts.getParameter(id);
            parameter->setValueNotifyingHost(parameter->convertTo0to1(dB));
        }
        const auto out = runConstant(p, 48000, 512);
        EXPECT_GE(gear.processedSamples, 48000);
        EXPECT_NEAR(out.back(), c.expected, 1.0e-5f);
        p.slotChain.getSlot(0).setModule(nullptr);
    }
}

TEST(AudioPath, MidiNotesControllersAndProgramChangesReachTheActionQueue)
{
    SorvaneAudioProcessor p;
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 0);
    midi.addEvent(juce::MidiMessage::noteOff(2, 61, (juce::uint8) 7), 1);
    midi.addEvent(juce::MidiMessage::midiClock(), 2);
    midi.addEvent(juce::MidiMessage::aftertouchChange(1, 60, 30), 3);
    midi.addEvent(juce::MidiMessage::controllerEvent(3, 64, 127), 4);
    midi.addEvent(juce::MidiMessage::programChange(16, 5), 5);
    auto b = constantBlock(64);
    p.processBlock(b, midi);
    EXPECT_EQ(midi.getNumEvents(), 6);

    const std::vector<std::array<int, 3>> expected = {
        { 0x90, 60, 100 }, { 0x81, 61, 7 }, { 0xB2, 64, 127 }, { 0xCF, 5, 0 } };
    for (const auto& e : expected)
    {
        juce::uint8 out[3];
        ASSERT_TRUE(p.midiActionQueue.pop(out));
        EXPECT_EQ(out[0], e[0]);
        EXPECT_EQ(out[1], e[1]);
        EXPECT_EQ(out[2], e[2]);
    }
    juce::uint8 out[3];
    EXPECT_FALSE(p.midiActionQueue.pop(out));
}

TEST(AudioPath, MonoInputIsCopiedToEveryOutput)
{
    GainModule gain(2.0f);
    SorvaneAudioProcessor p;
    prepareAndWait(p, 48000.0, 512);
    p.slotChain.getSlot(0).setModule(&gain);
    juce::MidiBuffer midi;
    for (int k = 0; k < 40; ++k)
    {
        juce::AudioBuffer<float> b(2, 512);
        juce::FloatVectorOperations::fill(b.getWritePointer(0), 0.25f, 512);
        juce::FloatVectorOperations::fill(b.getWritePointer(1), -1.0f, 512);
        p.processBlock(b, midi);
        if (k == 39)
        {
            EXPECT_FLOAT_EQ(b.getSample(0, 100), 0.5f);
            EXPECT_FLOAT_EQ(b.getSample(1, 100), 0.5f);
        }
    }
    p.slotChain.getSlot(0).setModule(nullptr);
}

TEST(AudioPath, TempoComesFromTheHostOrTheManualParameter)
{
    FakeModule module;
    SorvaneAudioProcessor p;
    prepareAndWait(p, 48000.0, 512);
    p.slotChain.getSlot(0).setModule(&module);
    p.setManualBpm(97.0);

    runConstant(p, 512, 512);
    EXPECT_FALSE(p.hostTempoActive.load());
    EXPECT_NEAR(p.currentBpm.load(), 97.0, 1e-4);
    EXPECT_EQ(module.tempoNumerator, 4);

    FakePlayHead head;
    head.info.setBpm(1.0);
    p.setPlayHead(&head);
    runConstant(p, 512, 512);
    EXPECT_FALSE(p.hostTempoActive.load()); // 1 BPM or less does not count

    head.info.setBpm(140.0);
    head.info.setTimeSignature(juce::AudioPlayHead::TimeSignature { 6, 8 });
    head.info.setIsPlaying(true);
    head.info.setPpqPosition(2.0);
    runConstant(p, 512, 512);
    EXPECT_TRUE(p.hostTempoActive.load());
    EXPECT_EQ(p.currentBpm.load(), 140.0);
    EXPECT_EQ(module.tempoNumerator, 6);
    EXPECT_EQ(module.tempoDenominator, 8);
    EXPECT_EQ(p.metronomeBeatsPerBar.load(), 6);
    EXPECT_EQ(p.metronomeBeatUnit.load(), 8);
    EXPECT_TRUE(p.hostIsPlaying);
    EXPECT_EQ(p.hostPpqPosition, 2.0);

    // Without a host signature the modules get 4/4 and the metronome the manual one.
    head.info.setTimeSignature({});
    p.setMetronomeTimeSignature(3, 4);
    runConstant(p, 512, 512);
    EXPECT_EQ(module.tempoNumerator, 4);
    EXPECT_EQ(p.metronomeBeatsPerBar.load(), 3);
    p.setPlayHead(nullptr);
    p.slotChain.getSlot(0).setModule(nullptr);
}

TEST(AudioPath, RebufferThatEngagesMidStreamReportsItsLatencyOnTheMessageThread)
{
    SorvaneAudioProcessor p;
    setQuality(p, (int) halvek::QualityMode::Pro);
    prepareAndWait(p, 48000.0, 512);
    ASSERT_EQ(p.getLatencySamples(), 0);
    runConstant(p, 512 * 4, 512);
    runConstant(p, 300, 300);
    EXPECT_EQ(p.stageLatencyReport.load(), 256);
    EXPECT_EQ(p.getLatencySamples(), 0); // not from the audio thread
    p.publishStageLatency();
    EXPECT_EQ(p.getLatencySamples(), 256);
    EXPECT_EQ(p.stageLatencyReport.load(), -1);
}

//==============================================================================
TEST(PauseHandshake, FadeOutPauseAndFadeInBySampleCounts)
{
    SorvaneAudioProcessor p;
    p.prepareToPlay(48000.0, 512);
    ASSERT_EQ(p.pauseFadeLength, 240);

    // No audio is running: the wait gives up after its 30 ms with the state still fading out.
    p.beginAudioPause();
    EXPECT_EQ(p.pauseState.load(), (int) PauseState::FadingOut);
    EXPECT_EQ(p.pauseDepth, 1);

    auto b = constantBlock(240);
    p.runPauseFade(b);
    EXPECT_NEAR(b.getSample(0, 0), 1.0f - 1.0f / 240.0f, 1e-6f);
    EXPECT_NEAR(b.getSample(1, 120), 1.0f - 121.0f / 240.0f, 1e-5f);
    EXPECT_EQ(b.getSample(0, 239), 0.0f);
    EXPECT_EQ(p.pauseState.load(), (int) PauseState::Paused);

    auto paused = constantBlock(64);
    p.runPauseFade(paused);
    EXPECT_EQ(paused.getMagnitude(0, 64), 0.0f);

    // A nested pause returns at once; only the last end starts the fade-in.
    p.beginAudioPause();
    EXPECT_EQ(p.pauseDepth, 2);
    p.endAudioPause();
    EXPECT_EQ(p.pauseState.load(), (int) PauseState::Paused);
    p.endAudioPause();
    EXPECT_EQ(p.pauseState.load(), (int) PauseState::FadingIn);

    auto in = constantBlock(100);
    p.runPauseFade(in);
    EXPECT_NEAR(in.getSample(0, 0), 1.0f / 240.0f, 1e-6f);
    EXPECT_EQ(p.pauseState.load(), (int) PauseState::FadingIn);
    auto rest = constantBlock(200);
    p.runPauseFade(rest);
    EXPECT_EQ(p.pauseState.load(), (int) PauseState::Running);
    EXPECT_EQ(rest.getSample(0, 199), 1.0f);

    // Ending with no open pause changes nothing.
    p.endAudioPause();
    EXPECT_EQ(p.pauseDepth, 0);
    EXPECT_EQ(p.pauseState.load(), (int) PauseState::Running);
}

TEST(PauseHandshake, EndDuringFadeOutReversesAtTheReachedGain)
{
    SorvaneAudioProcessor p;
    p.prepareToPlay(48000.0, 512);
    p.beginAudioPause();
    auto b = constantBlock(120);
    p.runPauseFade(b);
    EXPECT_NEAR(p.pauseFadeGain, 0.5f, 1e-5f);
    p.endAudioPause();
    auto c = constantBlock(10);
    p.runPauseFade(c);
    EXPECT_NEAR(c.getSample(0, 0), 0.5f + 1.0f / 240.0f, 1e-5f);
}

TEST(PauseHandshake, ForgottenPauseResumesAfterTwoSecondsOfAudio)
{
    SorvaneAudioProcessor p;
    p.prepareToPlay(48000.0, 480);
    p.beginAudioPause();
    auto fade = constantBlock(480);
    p.runPauseFade(fade);
    ASSERT_EQ(p.pauseState.load(), (int) PauseState::Paused);
    int blocks = 0;
    while (p.pauseState.load() == (int) PauseState::Paused && blocks < 1000)
    {
        auto b = constantBlock(480);
        p.runPauseFade(b);
        ++blocks;
    }
    // More than 96000 samples at 48 kHz: the 201st block of 480 crosses it.
    EXPECT_EQ(blocks, 201);
    EXPECT_EQ(p.pauseState.load(), (int) PauseState::FadingIn);
    EXPECT_EQ(p.pauseDepth, 1); // the message side still holds its pause
    p.endAudioPause();
}

TEST(PauseHandshake, CallsFromOtherThreadsDoNothing)
{
    SorvaneAudioProcessor p;
    p.prepareToPlay(48000.0, 512);
    std::thread([&] { p.beginAudioPause(); }).join();
    EXPECT_EQ(p.pauseDepth, 0);
    EXPECT_EQ(p.pauseState.load(), (int) PauseState::Running);
    p.beginAudioPause();
    std::thread([&] { p.endAudioPause(); }).join();
    EXPECT_EQ(p.pauseDepth, 1);
    EXPECT_EQ(p.pauseState.load(), (int) PauseState::FadingOut);
    p.endAudioPause();
}

//==============================================================================
TEST(ProcessorJobs, StructuralJobHoldsTheChainAndTheIdleStepReportsLatencyOnce)
{
    SorvaneAudioProcessor p;
    prepareAndWait(p, 48000.0, 512);
    runConstant(p, 48000, 512);

    std::atomic<bool> release { false };
    std::atomic<bool> entered { false };
    bool done = false;
    p.enqueueBackground(
        [&]
        {
            entered = true;
            p.pendingLatency.store(123);
            while (!release.load())
                std::this_thread::yield();
        },
        [&] { done = true; }, "slot3");
    EXPECT_FALSE(p.engineReady.load()); // at once, on the caller's thread
    while (!entered.load())
        std::this_thread::yield();

    const auto busy = runConstant(p, 512, 512);
    for (float v : busy)
        ASSERT_EQ(v, 0.0f);

    release = true;
    ASSERT_TRUE(pumpUntil([&] { return p.engineReady.load(); }));
    EXPECT_TRUE(done);
    EXPECT_EQ(p.getLatencySamples(), 123);
    p.setLatencySamples(0);
    p.handleLoaderIdle();
    EXPECT_EQ(p.getLatencySamples(), 0);

    const auto back = runConstant(p, 2400 + 4800, 512);
    EXPECT_EQ(back[2399], 0.0f);
    EXPECT_NEAR(back[2400 + 2400], 0.5f, 1e-3f);
}

TEST(ProcessorJobs, ThrowingJobReleasesTheChainAndTheQueueCarriesOn)
{
    SorvaneAudioProcessor p;
    prepareAndWait(p, 48000.0, 512);
    bool secondRan = false;
    p.enqueueBackground([] { throw std::runtime_error("job failed"); }, {}, "bad");
    p.enqueueBackground([&] { secondRan = true; }, {}, "good");
    ASSERT_TRUE(pumpUntil([&] { return p.engineReady.load(); }));
    EXPECT_TRUE(secondRan);
    std::unique_lock lock(p.chainMutex, std::try_to_lock);
    EXPECT_TRUE(lock.owns_lock());
}

TEST(ProcessorJobs, EditorCallbacksRunOnTheMessageThreadOnlyWhileTheProcessorLives)
{
    std::vector<int> loaded;
    bool abReset = false;
    bool allOnMessageThread = true;
    {
        SorvaneAudioProcessor p;
        p.onSlotModuleLoaded = [&](int slot)
        {
            allOnMessageThread = allOnMessageThread && juce::MessageManager::existsAndIsCurrentThread();
            loaded.push_back(slot);
        };
        p.onAbReset = [&] { abReset = true; };
        std::thread([&] { p.postSlotModuleLoaded(3); }).join();
        p.postAbReset();
        EXPECT_TRUE(loaded.empty());
        ASSERT_TRUE(pumpUntil([&] { return !loaded.empty() && abReset; }));
        EXPECT_EQ(loaded, std::vector<int> { 3 });

        // The editor has gone and emptied its callbacks before the message runs.
        p.postSlotModuleLoaded(4);
        p.onSlotModuleLoaded = nullptr;
        pumpUntil([] { return false; }, 30);

        p.onSlotModuleLoaded = [&](int slot) { loaded.push_back(slot); };
        std::thread([&] { p.postSlotModuleLoaded(5); }).join();
    }
    pumpUntil([] { return false; }, 50);
    EXPECT_EQ(loaded, std::vector<int> { 3 });
    EXPECT_TRUE(allOnMessageThread);
}

TEST(ProcessorJobs, DestructionWaitsForTheRunningJob)
{
    std::atomic<bool> finished { false };
    std::atomic<bool> entered { false };
    bool completionRan = false;
    {
        SlowPrepareModule slow(60);
        SorvaneAudioProcessor p;
        p.enqueueBackground(
            [&]
            {
                entered = true;
                slow.prepare(512, 48000.0);
                finished = true;
            },
            [&] { completionRan = true; }, "slot0");
        while (!entered.load())
            std::this_thread::yield();
    }
    EXPECT_TRUE(finished.load());
    pumpUntil([] { return false; }, 50);
    EXPECT_FALSE(completionRan);
}

TEST(ProcessorJobs, ParameterModelPassSkipsWhileAJobSwapsModules)
{
    FakeModule module;
    module.paramModel = true;
    SorvaneAudioProcessor p;
    p.slotChain.getSlot(0).setModule(&module);

    p.updateParamModels(); // engine not ready yet
    EXPECT_EQ(module.paramModelUpdates.load(), 0);

    p.engineReady = true;
    {
        const std::lock_guard swapping(p.moduleSwapMutex);
        p.updateParamModels();
        EXPECT_EQ(module.paramModelUpdates.load(), 0);
        // The audio thread is not locked out by the parameter-model lock.
        std::unique_lock chain(p.chainMutex, std::try_to_lock);
        EXPECT_TRUE(chain.owns_lock());
    }
    p.updateParamModels();
    EXPECT_EQ(module.paramModelUpdates.load(), 1);
    p.slotChain.getSlot(0).setModule(nullptr);
}

TEST(ProcessorJobs, ParameterModelPassWritesTheLineOfAnEqThatRanWithoutItsBands)
{
    struct CapturingLogger : juce::Logger
    {
        juce::StringArray lines;
        void logMessage(const juce::String& m) override { lines.add(m); }
    } logger;
    auto* previous = juce::Logger::getCurrentLogger();
    juce::Logger::setCurrentLogger(&logger);

    halvek::EqModule eq;
    eq.prepare(128, 48000.0);
    SorvaneAudioProcessor p;
    p.engineReady = true;
    p.slotChain.getSlot(0).setModule(&eq);

    std::vector<float> samples(128, 0.1f);
    float* channels[] = { samples.data() };
    eq.process(channels, 1, 128); // on the audio thread: only noted
    EXPECT_TRUE(logger.lines.isEmpty());
    p.updateParamModels();
    p.updateParamModels();
    EXPECT_EQ(logger.lines, juce::StringArray(halvek::EqFx::unboundMessage));

    p.slotChain.getSlot(0).setModule(nullptr);
    juce::Logger::setCurrentLogger(previous);
}

namespace
{
// Gear whose output goes out of range once armed, and whose clearing settles it again the way a NAM
// capture's prewarm does: block after block, looking between blocks at the warm-up flag of the
// thread it runs on. The settling ends early only when that flag is raised.
class SettlingGear : public FakeModule
{
public:
    explicit SettlingGear(int settleMs) : settle(settleMs) {}
    void process(float** channels, int numChannels, int numSamples) override
    {
        FakeModule::process(channels, numChannels, numSamples);
        if (broken.load())
            for (int c = 0; c < numChannels; ++c)
                std::fill(channels[c], channels[c] + numSamples, std::numeric_limits<float>::quiet_NaN());
    }
    void clearState() override
    {
        clearedOn.store(std::this_thread::get_id());
        settling.store(true);
        const auto start = juce::Time::getMillisecondCounter();
        while (!halvek::WarmUpStop::requested() && juce::Time::getMillisecondCounter() - start < (juce::uint32) settle)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        broken.store(false);
        settling.store(false);
        ++cleared;
    }
    const int settle;
    std::atomic<bool> broken { false }, settling { false };
    std::atomic<std::thread::id> clearedOn {};
    std::atomic<int> cleared { 0 };
};
} // namespace

// Gear that gave out a NaN is cleared, and settled again, on the loader's worker, not on the
// parameter-model thread that notices it: the pass returns at once, the slot plays again once the
// gear has settled, and a plug-in closed while a long settling runs cuts it short instead of waiting
// it out.
TEST(ProcessorJobs, SilencedGearSettlesAgainOnTheLoaderWhichTeardownCutsShort)
{
    struct Case
    {
        const char* name;
        int settleMs;
        bool closeWhileSettling;
    };
    for (const auto& c : { Case { "settles", 50, false }, Case { "closed while settling", 3000, true } })
    {
        SCOPED_TRACE(c.name);
        SettlingGear gear(c.settleMs);
        auto p = std::make_unique<SorvaneAudioProcessor>();
        prepareAndWait(*p, 48000.0, 256);
        p->stopParamModelThread();
        p->slotChain.setActiveCount(1);
        p->slotChain.getSlot(0).setModule(&gear);
        gear.broken = true;
        auto block = constantBlock(256);
        juce::MidiBuffer midi;
        p->processBlock(block, midi);
        ASSERT_TRUE(p->slotChain.hasSilencedSlot());

        const auto passStart = juce::Time::getMillisecondCounter();
        p->updateParamModels();
        EXPECT_LT(juce::Time::getMillisecondCounter() - passStart, 1000u) << "the pass waited for the settling";
        EXPECT_NE(gear.clearedOn.load(), std::this_thread::get_id());

        if (!c.closeWhileSettling)
        {
            ASSERT_TRUE(pumpUntil([&] { return gear.cleared.load() == 1; }, 5000));
            EXPECT_FALSE(p->slotChain.hasSilencedSlot());
            p->updateParamModels(); // nothing silenced: nothing cleared again
            pumpUntil([] { return false; }, 100);
            EXPECT_EQ(gear.cleared.load(), 1);
            p->slotChain.getSlot(0).setModule(nullptr);
            continue;
        }
        ASSERT_TRUE(pumpUntil([&] { return gear.settling.load(); }, 5000));
        const auto closeStart = juce::Time::getMillisecondCounter();
        p.reset();
        EXPECT_LT(juce::Time::getMillisecondCounter() - closeStart, 1500u) << "teardown waited out the settling";
    }
}

TEST(ProcessorJobs, ParameterModelThreadRunsAtOnceAndStopsOnRelease)
{
    SorvaneAudioProcessor p;
    std::atomic<int> steps { 0 };
    p.startParamModelThread(1000, [&] { ++steps; });
    while (steps.load() == 0)
        std::this_thread::yield();
    p.releaseResources(); // does not wait out the period
    EXPECT_FALSE(p.paramModelThread.joinable());
    EXPECT_EQ(steps.load(), 1);
}

//==============================================================================
namespace
{
// Pushes low noise with one pulse through processBlock in the given block sizes (cycled) and returns
// the pulse's delay at the output, from its peak and a parabola through it.
double pulseDelayThroughProcessor(SorvaneAudioProcessor& p, double rate, const std::vector<int>& blocks)
{
    // Fixed sizes end on a whole block: a short last block would switch the adapter at the end.
    const int total = blocks.size() == 1 ? (int) (0.6 * rate) / blocks[0] * blocks[0] : (int) (0.6 * rate);
    const int pulseAt = (int) (0.3 * rate) + 17; // well after the restart mute and fade
    std::vector<float> in((size_t) total), out((size_t) total);
    juce::Random random(99);
    for (auto& v : in)
        v = (random.nextFloat() - 0.5f) * 2.0e-4f; // never digital silence, which the path clears
    in[(size_t) pulseAt] = 1.0f;

    juce::MidiBuffer midi;
    size_t k = 0;
    for (int pos = 0; pos < total;)
    {
        const int n = juce::jmin(blocks[k++ % blocks.size()], total - pos);
        juce::AudioBuffer<float> b(2, n);
        b.copyFrom(0, 0, in.data() + pos, n);
        b.clear(1, 0, n);
        p.processBlock(b, midi);
        std::copy(b.getReadPointer(0), b.getReadPointer(0) + n, out.begin() + pos);
        pos += n;
    }
    size_t peak = (size_t) pulseAt;
    for (size_t i = (size_t) pulseAt; i < out.size(); ++i)
        if (std::abs(out[i]) > std::abs(out[peak]))
            peak = i;
    const double a = out[peak - 1], b = out[peak], c = out[peak + 1];
    const double denom = a - 2.0 * b + c;
    const double offset = std::abs(denom) > 1e-12 ? 0.5 * (a - c) / denom : 0.0;
    return (double) peak + offset - pulseAt;
}
} // namespace

TEST(AudioPath, PulseArrivesAfterExactlyTheReportedLatencyAtEverySupportedRate)
{
    juce::Random random(5);
    std::vector<int> varying(300);
    for (auto& n : varying)
        n = 1 + random.nextInt(512);

    struct Case
    {
        int announced;
        std::vector<int> blocks;
    };
    const std::vector<Case> cases = {
        { 512, { 512 } }, { 64, { 64 } }, { 480, { 480 } }, { 100, { 100 } }, { 37, { 37 } }, { 512, varying },
    };
    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0 })
    {
        for (int quality : { 0, 1 })
        {
            for (const auto& c : cases)
            {
                SCOPED_TRACE(testing::Message() << rate << " Hz, quality " << quality << ", block " << c.announced
                                                << (c.blocks.size() > 1 ? " varying" : ""));
                SorvaneAudioProcessor p;
                setQuality(p, quality);
                prepareAndWait(p, rate, c.announced);
                const double delay = pulseDelayThroughProcessor(p, rate, c.blocks);
                p.publishStageLatency(); // a varying host may have switched the adapter to its FIFO path
                EXPECT_NEAR(delay, p.getLatencySamples(), 1.0);
                if (!p.resamplingActive)
                    EXPECT_EQ(std::lround(delay), p.getLatencySamples()); // whole samples at a native rate
            }
        }
    }
}

namespace
{
// Plucked notes: a bright attack decaying over a third of a second, one every `spacing` seconds.
void addPlucks(std::vector<float>& x, double rate, double from, double to, double spacing)
{
    int note = 0;
    for (double t0 = from; t0 + 0.05 < to; t0 += spacing, ++note)
    {
        const double f = 110.0 * std::pow(2.0, (note * 5 % 12) / 12.0);
        for (int i = 0; i < (int) ((to - t0) * rate); ++i)
        {
            const double t = i / rate;
            const double env = std::exp(-t / 0.12);
            double v = 0.0;
            for (int h = 1; h <= 8; ++h)
                v += std::sin(juce::MathConstants<double>::twoPi * f * h * t) / h;
            x[(size_t) (t0 * rate) + (size_t) i] += (float) (0.25 * env * v);
        }
    }
}

juce::File writeRoomResponse()
{
    static const juce::File file = []
    {
        auto f = makeScratchFolder("partition").getChildFile("room.wav");
        const int length = 4800;
        juce::AudioBuffer<float> ir(1, length);
        juce::Random random(17);
        for (int i = 0; i < length; ++i)
            ir.setSample(0, i, (i == 0 ? 1.0f : 0.0f)
                                   + 0.3f * (random.nextFloat() - 0.5f) * std::pow(0.001f, (float) i / (float) length));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(f), 48000.0, 1, 32, {}, 0));
        writer->writeFromAudioSampleBuffer(ir, 0, length);
        return f;
    }();
    return file;
}
} // namespace

namespace
{
// A host's automation of one parameter: straight lines between corners (sample, plain value); a
// corner may repeat a sample to draw a step. Handed as a VST3 host does, with the points that fall
// in the block at their sample offsets and the value at the block's last sample.
struct HostAutomation
{
    const char* parameterId;
    std::vector<std::pair<juce::int64, float>> corners;

    float at(juce::int64 sample) const
    {
        float value = corners.front().second;
        for (size_t k = 0; k < corners.size(); ++k)
        {
            if (corners[k].first > sample)
            {
                if (k == 0)
                    return value;
                const auto& [a, va] = corners[k - 1];
                const auto& [b, vb] = corners[k];
                return va + (vb - va) * (float) (sample - a) / (float) (b - a);
            }
            value = corners[k].second;
        }
        return value;
    }

    void hand(SorvaneAudioProcessor& p, juce::int64 blockStart, int blockLength) const
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(p.apvts.getParameter(parameterId));
        // The host's own values, between the parameter's steps.
        const auto normalised = [&](float v) { return parameter->getNormalisableRange().convertTo0to1(v); };
        std::vector<int> offsets;
        std::vector<float> values;
        for (size_t k = 0; k < corners.size(); ++k)
        {
            const auto sample = corners[k].first;
            if (sample < blockStart || sample >= blockStart + blockLength - 1)
                continue;
            // A step's two corners: the value before it one sample early, the value after it on time.
            const bool stepAhead = k + 1 < corners.size() && corners[k + 1].first == sample;
            offsets.push_back((int) (sample - blockStart) - (stepAhead ? 1 : 0));
            values.push_back(normalised(corners[k].second));
        }
        offsets.push_back(blockLength - 1);
        values.push_back(normalised(at(blockStart + blockLength - 1)));
        p.takeParameterPoints(*parameter, offsets.data(), values.data(), (int) offsets.size());
        // The wrapper then sets the parameter to the last point, as it does for any processor.
        parameter->setValueNotifyingHost(values.back());
    }
};
} // namespace

// At 44.1 and 88.2 kHz the chain runs at 48 and 96 kHz between two converters. What comes out must
// not depend on how the host cuts the stream into blocks, nor on whether it renders offline: a gate,
// a NAM capture, a room response and an echo, fed plucks that start after silence and again after a
// pause longer than the echoes, with the host automating the input gain, the output gain and the
// echo's mix, give the same output (aligned by the reported latency) with blocks of 64, 256 and
// 1024 samples, with blocks of varying size, and offline.
TEST(AudioPath, OutputThroughTheResamplerDoesNotDependOnTheHostsBlocks)
{
    struct Render
    {
        const char* name;
        int announced;
        std::vector<int> blocks;
        bool offline;
    };
    juce::Random random(3);
    std::vector<int> varying(500);
    for (auto& n : varying)
        n = 1 + random.nextInt(512);
    const std::vector<Render> renders = {
        {"256", 256, {256}, false}, {"64", 64, {64}, false},          {"1024", 1024, {1024}, false},
        {"varying", 512, varying, false}, {"offline", 256, {256}, true},
    };

    // Gear as the loader leaves it: prepared at the engine rate for the stage's blocks.
    struct Chain
    {
        std::unique_ptr<EffectModule> gate = createBuiltinModule("builtin.gate");
        halvek::NamModule nam { "nam:wavenet", "wavenet",
                                juce::File(juce::String(SORVANE_TEST_FIXTURES_DIR) + "/nam/wavenet.nam") };
        halvek::IrModule room { "ir:room", "room", writeRoomResponse() };
        std::unique_ptr<EffectModule> delay = createBuiltinModule("builtin.delay");
    };
    const auto wire = [](SorvaneAudioProcessor& p, Chain& c)
    {
        const int block = p.preparationBlockSize();
        EffectModule* gear[] = {c.gate.get(), &c.nam, &c.room, c.delay.get()};
        for (auto* m : gear)
            m->prepare(block, p.engineSampleRate.load());
        c.delay->setParameter(0, 0.3f); // time
        c.delay->setParameter(1, 0.4f); // feedback
        p.stopParamModelThread();
        p.slotChain.setActiveCount(4);
        for (int s = 0; s < SlotChain::numSlots; ++s)
            p.slotChain.getSlot(s).setModule(s < 4 ? gear[s] : nullptr);
        p.slotParamMapper.buildControlMap(3, c.delay->getManifest());
    };

    for (const double rate : {44100.0, 88200.0})
    {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        // The pause must outlast what the chain holds, so that the second phrase starts on an idle chain.
        double idleSeconds = 0.0;
        {
            Chain c;
            SorvaneAudioProcessor p;
            setQuality(p, 1);
            prepareAndWait(p, rate, 256);
            wire(p, c);
            juce::AudioBuffer<float> b(2, 256);
            b.clear();
            juce::MidiBuffer midi;
            p.processBlock(b, midi);
            idleSeconds = (double) p.silenceBeforeIdle(p.getTailLengthSeconds()) / rate;
            for (int s = 0; s < SlotChain::numSlots; ++s)
                p.slotChain.getSlot(s).setModule(nullptr);
        }
        ASSERT_GT(idleSeconds, 0.3);
        const double secondPhrase = 2.0 + idleSeconds + 0.3131;
        const double length = secondPhrase + 1.5;
        std::vector<float> input((size_t) (length * rate), 0.0f);
        addPlucks(input, rate, 0.3071, 2.0, 0.35);
        addPlucks(input, rate, secondPhrase, length - 0.3, 0.27);

        // Ramps and steps at places no block size of the renders shares, in both phrases.
        const auto at = [rate](double seconds) { return (juce::int64) (seconds * rate); };
        const std::vector<HostAutomation> automation = {
            { "inputGain", { { at(0.5), 0.0f }, { at(0.5713), -12.0f }, { at(1.2), -12.0f }, { at(1.2061), 0.0f },
                             { at(secondPhrase + 0.2), 0.0f }, { at(secondPhrase + 0.25), -9.0f } } },
            { "outputGain", { { at(0.8), 0.0f }, { at(0.8047), -6.0f }, { at(secondPhrase + 0.4), -6.0f },
                              { at(secondPhrase + 0.6), 3.0f } } },
            { "slot3_k2", { { at(0.9), 0.25f }, { at(0.9), 0.8f }, { at(1.5031), 0.8f }, { at(1.5031), 0.1f },
                            { at(secondPhrase + 0.7), 0.1f }, { at(secondPhrase + 0.7), 0.6f } } },
        };

        std::vector<float> reference;
        int referenceLatency = 0;
        for (const auto& r : renders)
        {
            SCOPED_TRACE(r.name);
            Chain c;
            SorvaneAudioProcessor p;
            setQuality(p, 1);
            prepareAndWait(p, rate, r.announced);
            ASSERT_TRUE(p.resamplingActive);
            wire(p, c);
            p.setNonRealtime(r.offline);

            std::vector<float> out(input.size());
            juce::MidiBuffer midi;
            size_t k = 0;
            for (size_t pos = 0; pos < input.size();)
            {
                const int n = (int) std::min<size_t>((size_t) r.blocks[k++ % r.blocks.size()], input.size() - pos);
                for (const auto& a : automation)
                    a.hand(p, (juce::int64) pos, n);
                juce::AudioBuffer<float> b(2, n);
                b.copyFrom(0, 0, input.data() + pos, n);
                b.copyFrom(1, 0, input.data() + pos, n);
                p.processBlock(b, midi);
                std::copy(b.getReadPointer(0), b.getReadPointer(0) + n, out.begin() + (long) pos);
                pos += (size_t) n;
            }
            for (int s = 0; s < SlotChain::numSlots; ++s)
                p.slotChain.getSlot(s).setModule(nullptr);
            const int latency = p.getLatencySamples();
            out.erase(out.begin(), out.begin() + latency);
            if (reference.empty())
            {
                reference = out;
                referenceLatency = latency;
                continue;
            }
            const size_t common = std::min(out.size(), reference.size());
            float worst = 0.0f, loudest = 0.0f;
            size_t at = 0;
            for (size_t i = 0; i < common; ++i)
            {
                loudest = std::max(loudest, std::abs(reference[i]));
                if (std::abs(out[i] - reference[i]) > worst)
                {
                    worst = std::abs(out[i] - reference[i]);
                    at = i;
                }
            }
            EXPECT_GT(loudest, 0.005f);
            EXPECT_LT(worst, 1.0e-5f) << "at " << at << " (" << (double) at / rate << " s), latency " << latency
                                       << " against " << referenceLatency;
        }
    }
}

namespace
{
// A host's automation of a level in dB: straight lines between corners every `spacing` samples (a
// multiple of 1024, so that every host block of the tests below lies between two corners).
struct LevelCurve
{
    const char* parameterId;
    int spacing;
    std::vector<float> cornersDb;

    float at(juce::int64 sample) const
    {
        const auto k = (size_t) (sample / spacing);
        const float a = cornersDb[k % cornersDb.size()], b = cornersDb[(k + 1) % cornersDb.size()];
        return a + (b - a) * (float) (sample % spacing) / (float) spacing;
    }

    // As a host's wrapper does before the block: the value the curve has at the block's last sample.
    void hand(SorvaneAudioProcessor& p, juce::int64 blockStart, int blockLength) const
    {
        auto* parameter = p.apvts.getParameter(parameterId);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(at(blockStart + blockLength - 1)));
    }
};
} // namespace

// A host hands the value its automation curve has at the end of each block. The input and output
// gains glide across the block to it, so that a ramp the host draws reaches the audio as a ramp, at
// the samples where the host drew it, whatever the block size: not as one step per block.
TEST(AudioPath, AutomatedLevelsFollowTheHostsRampAtEveryBlockSize)
{
    constexpr double rate = 48000.0;
    constexpr float dc = 0.5f;
    constexpr int rampStart = 24 * 1024, rampLength = 2 * 1024, total = 32 * 1024;
    for (const char* id : { "inputGain", "outputGain" })
        for (const int block : { 64, 256, 512, 1024 })
        {
            SCOPED_TRACE(testing::Message() << id << ", block " << block);
            SorvaneAudioProcessor p;
            const LevelCurve ramp { id, rampLength, { 0.0f, -20.0f } };
            const auto curve = [&](juce::int64 k)
            { return k < rampStart ? 0.0f : k >= rampStart + rampLength ? -20.0f : ramp.at(k - rampStart); };
            prepareAndWait(p, rate, block);
            p.stopParamModelThread();
            for (int s = 0; s < SlotChain::numSlots; ++s)
                p.slotChain.getSlot(s).setModule(nullptr);

            std::vector<float> out;
            juce::MidiBuffer midi;
            for (int pos = 0; pos < total; pos += block)
            {
                auto* parameter = p.apvts.getParameter(id);
                parameter->setValueNotifyingHost(parameter->convertTo0to1(curve(pos + block - 1)));
                auto b = constantBlock(block, dc);
                p.processBlock(b, midi);
                out.insert(out.end(), b.getReadPointer(0), b.getReadPointer(0) + block);
            }

            // Both levels meet the audio they were drawn over, which the rate stage delays: the input
            // gain acts before the stage, the output gain as late as the stage delays the audio.
            const int delay = p.rateStageLatency();
            float worstDb = 0.0f;
            int worstAt = 0;
            for (int k = rampStart - 1024; k < rampStart + rampLength + 1024; ++k)
            {
                const float levelDb = 20.0f * std::log10(std::abs(out[(size_t) (k + delay)]) / dc);
                if (std::abs(levelDb - curve(k)) > worstDb)
                {
                    worstDb = std::abs(levelDb - curve(k));
                    worstAt = k;
                }
            }
            EXPECT_LT(worstDb, 0.1f) << "at sample " << worstAt - rampStart << " of the ramp";
        }
}
