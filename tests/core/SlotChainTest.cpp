/*
 * Checks how a slot applies its makeup gain and how the slot chain routes a block through its
 * modules, using fake modules with known gains so that expected samples can be worked out by hand.
 * Modules are owned by the tests and lent to slots as raw pointers; a block is then processed in
 * place, slot after slot. The later tests compare a run on one channel with a run on two, first
 * with probes and then with a chain of real effects. The last test drives a slot through its fault
 * cycle: bad output, silence, clearing, and new gear.
 */
#include "FakeModules.h"
#include "core/EqBankStore.h"
#include "core/SlotChain.h"
#include "modules/BuiltinModuleList.h"
#include "modules/IrModule.h"
#include "modules/NamModule.h"
#include "modules/fx/EqModule.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <limits>

using namespace sorvane::test;

namespace
{
// A stereo buffer with both sides at one value. The default of 1 makes each output sample equal
// the total gain applied to it.
struct Block
{
    explicit Block(int n, float value = 1.0f) : left((size_t) n, value), right((size_t) n, value) {}
    // The pointers are taken afresh on each call, so a copied or moved Block does not hand out
    // addresses inside another one's vectors. They are valid only while this Block lives.
    float** channels()
    {
        ptrs[0] = left.data();
        ptrs[1] = right.data();
        return ptrs;
    }
    std::vector<float> left, right;
    float* ptrs[2] {};
};
} // namespace

TEST(SlotRamp, MakeupGainMovesAtMostOneStepPerSample)
{
    struct Case
    {
        double rate;
        float target;
        int blockSize;
        float expectedAtEnd;
    };
    // A change of 1.0 takes 0.02 s, so the step is 1 / (0.02 * rate). At 44100 Hz that is 1/882,
    // and 100 samples raise the factor by about 0.113, short of the 0.25 needed. At 96000 Hz, 960
    // steps of 1/1920 move it by 0.5, so target 0.5 is just reached and target 0 is half-way.
    const Case cases[] = {
        { 48000.0, 2.0f, 480, 1.5f },      // step 1/960: half-way after 10 ms
        { 48000.0, 2.0f, 960, 2.0f },      // a full change of 1.0 takes 20 ms
        { 48000.0, 2.0f, 2000, 2.0f },     // and then stays at the target
        { 96000.0, 0.5f, 960, 0.5f },      // downwards, 1/1920 per sample
        { 96000.0, 0.0f, 960, 0.5f },
        { 44100.0, 1.25f, 100, 1.0f + 100.0f / 882.0f },
    };
    for (const auto& c : cases)
    {
        Slot slot;
        GainModule unity(1.0f);
        slot.setModule(&unity);
        slot.prepare(c.blockSize, c.rate);
        // Only the target is stored; the current factor still stands at 1 and has to walk there
        // during process.
        slot.makeupGainTarget.store(c.target);

        Block block(c.blockSize);
        slot.process(block.channels(), 2, c.blockSize);
        EXPECT_NEAR(block.left.back(), c.expectedAtEnd, 1.0e-4f) << c.rate << " " << c.target << " " << c.blockSize;
        EXPECT_NEAR(block.right.back(), c.expectedAtEnd, 1.0e-4f);
        // The first sample already carries the advanced factor.
        const float step = (float) (1.0 / (0.02 * c.rate));
        // Clamping the distance to one step covers both directions: at 48000 Hz towards 2 the
        // first sample is 1 + 1/960, at 96000 Hz towards 0.5 it is 1 - 1/1920.
        EXPECT_NEAR(block.left.front(), 1.0f + juce::jlimit(-step, step, c.target - 1.0f), 1.0e-6f);
        EXPECT_NEAR(slot.makeupGainCurrent, c.expectedAtEnd, 1.0e-4f);
    }
}

TEST(SlotRamp, ConstantFactorIsAppliedOverTheWholeBlock)
{
    Slot slot;
    GainModule unity(1.0f);
    slot.setModule(&unity);
    slot.prepare(64, 48000.0);
    slot.makeupGainTarget.store(0.5f);
    // Setting the current factor equal to the target leaves nothing to ramp, so the whole block
    // must be scaled by a plain 0.5.
    slot.makeupGainCurrent = 0.5f;
    Block block(64);
    slot.process(block.channels(), 2, 64);
    for (float v : block.left)
        EXPECT_FLOAT_EQ(v, 0.5f);
}

TEST(SlotRamp, DisabledOrEmptySlotLeavesBlockAndRampAlone)
{
    for (bool empty : { true, false })
    {
        Slot slot;
        GainModule gain(3.0f);
        if (!empty)
        {
            slot.setModule(&gain);
            slot.enabled.store(false);
        }
        slot.prepare(64, 48000.0);
        slot.makeupGainTarget.store(2.0f);
        Block block(64, 0.25f);
        slot.process(block.channels(), 2, 64);
        // The comparison is exact because the samples must not be touched at all, not even
        // multiplied by a factor near 1.
        for (float v : block.left)
            EXPECT_EQ(v, 0.25f);
        // The ramp is frozen at 1 although the target is 2, so a skipped slot does not use up its
        // ramp unheard.
        EXPECT_EQ(slot.makeupGainCurrent, 1.0f);
        EXPECT_EQ(gain.processedSamples, 0);
    }
}

TEST(SlotRamp, RampAdvancesWithoutChannels)
{
    Slot slot;
    GainModule unity(1.0f);
    slot.setModule(&unity);
    slot.prepare(480, 48000.0);
    slot.makeupGainTarget.store(2.0f);
    // The ramp counts samples, not channels: 480 steps of 1/960 give 1.5 even though there is no
    // audio to scale and the pointer is null.
    slot.process(nullptr, 0, 480);
    EXPECT_NEAR(slot.makeupGainCurrent, 1.5f, 1.0e-4f);
}

TEST(SlotChain, ActiveCountIgnoresValuesOutsideOneToEight)
{
    SlotChain chain;
    EXPECT_EQ(chain.getActiveCount(), 6);
    // A bad count is ignored, not clamped. With clamping, 9 would give 8 and 0 would give 1
    // instead of the previous 6.
    for (int bad : { 0, 9, -1 })
    {
        chain.setActiveCount(bad);
        EXPECT_EQ(chain.getActiveCount(), 6);
    }
    chain.setActiveCount(8);
    EXPECT_EQ(chain.getActiveCount(), 8);
}

TEST(SlotChain, RunsOnlyActiveSlotsAndTellsThemTheTempo)
{
    SlotChain chain;
    GainModule first(2.0f), second(3.0f);
    chain.getSlot(0).setModule(&first);
    chain.getSlot(1).setModule(&second);
    chain.prepare(32, 48000.0);
    // The count drops after prepare, so the second slot is already prepared when it is activated
    // further down without another prepare.
    chain.setActiveCount(1);

    Block block(32);
    chain.processGear(block.channels(), 2, 32);
    EXPECT_FLOAT_EQ(block.left[5], 2.0f);
    EXPECT_EQ(second.processedSamples, 0);

    chain.setTempo(6, 8, 133.0);
    EXPECT_EQ(first.tempoNumerator, 6);
    EXPECT_EQ(first.tempoDenominator, 8);
    EXPECT_DOUBLE_EQ(first.tempoBpm, 133.0);
    // Slot 1 was inactive when the tempo was set, so its module was not told.
    EXPECT_EQ(second.tempoNumerator, 0);

    // Raising the count makes the prepared slot audible at once.
    chain.setActiveCount(2);
    Block again(32);
    chain.processGear(again.channels(), 2, 32);
    EXPECT_FLOAT_EQ(again.right[31], 6.0f);
}

namespace
{
// Records how many channels each call had; keeps mono (times a gain) or spreads the sides apart.
class WidthProbe : public GainModule
{
public:
    WidthProbe(float g, bool mono) : GainModule(g), monoKeeper(mono) {}
    // The chain relies on this answer: once an enabled module says false, it and everything after
    // it must get two channels.
    bool keepsMono() const override { return monoKeeper; }
    void process(float** channels, int numChannels, int numSamples) override
    {
        // One entry per call, so the list shows both the channel count and how often the module
        // ran.
        widths.push_back(numChannels);
        GainModule::process(channels, numChannels, numSamples);
        // Negating the right side keeps the magnitudes equal, which makes the stereo result easy
        // to check against the left.
        if (!monoKeeper && numChannels >= 2)
            for (int i = 0; i < numSamples; ++i)
                channels[1][i] = -channels[1][i];
    }
    bool monoKeeper;
    std::vector<int> widths;
};
} // namespace

TEST(SlotChain, AMonoInputRunsOnOneChannelUntilAModuleThatMayMakeItStereo)
{
    // Both runs must give the same samples; only the channel counts seen by the early modules may
    // differ.
    for (const bool monoInput : { true, false })
    {
        SlotChain chain;
        chain.monoInput = monoInput;
        WidthProbe first(2.0f, true), bypassedWidener(5.0f, false), second(3.0f, true), widener(1.0f, false),
            after(0.5f, true);
        WidthProbe* order[] = { &first, &bypassedWidener, &second, &widener, &after };
        for (int i = 0; i < 5; ++i)
            chain.getSlot(i).setModule(order[i]);
        chain.getSlot(1).enabled.store(false); // a disabled module leaves the signal mono
        chain.setActiveCount(5);
        // The target is set before prepare, and the expected ramp still starts from 1, so prepare
        // must not jump to the target.
        chain.getSlot(0).makeupGainTarget.store(2.0f); // a ramp on the mono stretch
        chain.prepare(16, 48000.0);

        Block block(16, 1.0f);
        chain.processGear(block.channels(), 2, 16);
        const std::vector<int> one { monoInput ? 1 : 2 }, two { 2 };
        EXPECT_EQ(first.widths, one);
        EXPECT_TRUE(bypassedWidener.widths.empty());
        EXPECT_EQ(second.widths, one);
        EXPECT_EQ(widener.widths, two);
        EXPECT_EQ(after.widths, two);
        for (int i = 0; i < 16; ++i)
        {
            // 1 x 2 x ramp x 3 x 0.5, negated on the right by the widener.
            const float ramp = 1.0f + (float) (i + 1) / 960.0f;
            // The first sample is 3 * (1 + 1/960) = 3.003125. A bypassed widener that ran would
            // show up as an extra factor of 5.
            EXPECT_FLOAT_EQ(block.left[(size_t) i], 3.0f * ramp) << i;
            EXPECT_EQ(block.right[(size_t) i], -block.left[(size_t) i]) << i;
        }
    }
}

namespace
{
// Writes a mono response: a unit impulse followed by noise within 0.15 that decays by a factor of
// e every 600 samples. The fixed seed gives each chain the same response.
juce::File writeResponse()
{
    const auto file = sorvane::test::makeScratchFolder("chain-mono").getChildFile("room.wav");
    juce::AudioBuffer<float> ir(1, 3000);
    juce::Random rng(3);
    for (int i = 0; i < ir.getNumSamples(); ++i)
        ir.setSample(0, i, (i == 0 ? 1.0f : 0.3f * (rng.nextFloat() - 0.5f)) * std::exp(-(float) i / 600.0f));
    // A JUCE file output stream appends to an existing file, so a leftover from an earlier run has
    // to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // The writer takes over the stream and completes the WAV header when it is destroyed on
    // return, before the caller opens the file.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), 48000.0, 1, 32, {}, 0));
    writer->writeFromAudioSampleBuffer(ir, 0, ir.getNumSamples());
    return file;
}

// Gate, NAM capture, impulse response, Simple Delay, Hall Reverb and EQ in one chain.
struct PresetChain
{
    explicit PresetChain(bool monoInput)
    {
        chain.monoInput = monoInput;
        const auto response = writeResponse();
        gear.push_back(createBuiltinModule("builtin.gate"));
        gear.push_back(std::make_unique<halvek::NamModule>(
            "nam:wavenet", "wavenet", juce::File(juce::String(SORVANE_TEST_FIXTURES_DIR) + "/nam/wavenet.nam")));
        gear.push_back(std::make_unique<halvek::IrModule>("ir:room", "room", response));
        gear.push_back(createBuiltinModule("builtin.delay"));
        gear.push_back(createBuiltinModule("builtin.reverb.hall"));
        gear.push_back(createBuiltinModule("builtin.eq"));
        store.bands[0].on = true;
        store.bands[0].gainDb = 4.0f;
        store.bands[1].on = true;
        store.bands[1].freq = 3000.0f;
        store.bands[1].gainDb = -3.0f;
        // The EQ must stay last in the list, since back() is cast to it; the reference cast throws
        // if another module stands there.
        dynamic_cast<halvek::EqModule&>(*gear.back()).getKernel().bindEqBankStore(&store);
        // The slots get raw pointers while gear keeps ownership.
        for (int i = 0; i < (int) gear.size(); ++i)
            chain.getSlot(i).setModule(gear[(size_t) i].get());
        chain.setActiveCount((int) gear.size());
        chain.prepare(128, 48000.0);
    }
    SlotChain chain;
    EqBankStore store;
    std::vector<std::unique_ptr<EffectModule>> gear;
};
} // namespace

TEST(SlotChain, ThePresetsGearSoundsTheSameRunMonoAsOnBothSides)
{
    PresetChain mono(true), stereo(false);
    // Without a loaded capture the comparison would say nothing about the NAM stage, so the test
    // stops here.
    ASSERT_TRUE(mono.gear[1]->isReady()) << "NAM fixture missing";
    juce::Random rng(11);
    double phase = 0.0;
    // 60 blocks of 128 are 7680 samples, well past the 3000-sample response, so its whole tail is
    // compared. The phase runs on across blocks to keep the sine continuous.
    for (int b = 0; b < 60; ++b)
    {
        Block a(128), c(128);
        for (int i = 0; i < 128; ++i, phase += 0.031)
            a.left[(size_t) i] = a.right[(size_t) i] = c.left[(size_t) i] = c.right[(size_t) i] =
                (float) (0.3 * std::sin(phase)) + 0.02f * (rng.nextFloat() - 0.5f);
        mono.chain.processGear(a.channels(), 2, 128);
        stereo.chain.processGear(c.channels(), 2, 128);
        // Exact equality, without a tolerance: running on one channel must not change the result
        // of the computation.
        ASSERT_EQ(a.left, c.left) << "block " << b;
        ASSERT_EQ(a.right, c.right) << "block " << b;
    }
}

namespace
{
// Gives out one chosen value on every sample once armed, until its state is cleared.
class BrokenModule : public sorvane::test::FakeModule
{
public:
    void process(float** channels, int numChannels, int numSamples) override
    {
        // The base call comes first so that processedSamples keeps counting; the test uses it to
        // tell whether the gear ran.
        FakeModule::process(channels, numChannels, numSamples);
        if (broken)
            for (int c = 0; c < numChannels; ++c)
                std::fill(channels[c], channels[c] + numSamples, value);
    }
    void clearState() override
    {
        broken = false;
        ++cleared;
    }
    float value = 0.0f;
    bool broken = false;
    int cleared = 0;
};
} // namespace

// No NaN or infinity leaves a slot: the block it shows up in leaves as silence, the slot stays silent
// without running its gear (whose state is garbage) until the gear's state is cleared off the audio
// thread, and the fault stays known for the views until other gear comes into the slot.
TEST(SlotChain, OutputOutOfRangeSilencesTheSlotUntilItsGearIsCleared)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The largest float is finite yet must be silenced too, so a test for NaN and infinity alone
    // would not be enough.
    for (const float bad : { nan, inf, -inf, std::numeric_limits<float>::max() })
    {
        SlotChain chain;
        chain.setActiveCount(2);
        BrokenModule broken;
        sorvane::test::GainModule after(2.0f);
        chain.getSlot(0).setModule(&broken);
        chain.getSlot(1).setModule(&after);
        auto& slot = chain.getSlot(0);

        std::vector<float> left(64, 0.25f), right(64, 0.25f);
        float* channels[] = { left.data(), right.data() };
        chain.processGear(channels, 2, 64);
        EXPECT_FLOAT_EQ(left[10], 0.5f) << bad;
        EXPECT_FALSE(slot.hasSilencedOutput());

        broken.value = bad;
        broken.broken = true;
        // The buffers are processed in place, so the input is restored before each run that is to
        // be judged.
        std::fill(left.begin(), left.end(), 0.25f);
        std::fill(right.begin(), right.end(), 0.25f);
        chain.processGear(channels, 2, 64);
        for (const auto* side : { &left, &right })
            EXPECT_EQ(*std::max_element(side->begin(), side->end()), 0.0f) << bad;
        EXPECT_TRUE(slot.hasSilencedOutput());

        // Silenced: the gear does not run, the slots after it get silence.
        const auto processed = broken.processedSamples;
        // Fresh non-zero input makes the zero afterwards proof of silencing rather than a leftover
        // of the previous block.
        std::fill(left.begin(), left.end(), 0.25f);
        chain.processGear(channels, 2, 64);
        EXPECT_EQ(broken.processedSamples, processed) << bad;
        EXPECT_EQ(left[0], 0.0f) << bad;

        chain.resetSilencedSlots();
        EXPECT_EQ(broken.cleared, 1) << bad;
        chain.resetSilencedSlots(); // nothing silenced: nothing cleared
        EXPECT_EQ(broken.cleared, 1) << bad;
        std::fill(left.begin(), left.end(), 0.25f);
        chain.processGear(channels, 2, 64);
        // Clearing disarmed the module, so the signal is back at 0.25 * 2.
        EXPECT_FLOAT_EQ(left[0], 0.5f) << bad;
        EXPECT_TRUE(slot.hasSilencedOutput()) << "the views still say why the slot went quiet";

        sorvane::test::GainModule other(1.0f);
        // Only the change of module drops the fault flag; clearing and a good block did not.
        slot.setModule(&other);
        EXPECT_FALSE(slot.hasSilencedOutput());
    }
}
