#include "FakeModules.h"
#include "core/SorvaneAudioProcessor.h"
#include "modules/BuiltinModuleList.h"
#include "support/ProcessorBlocks.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

using namespace sorvane::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

struct ReadyProcessor : StartedProcessor
{
    ReadyProcessor() : StartedProcessor(rate, block) {}
};

// Plays `seconds` of a 220 Hz tone, or one block of `broken` samples when `seconds` is 0, and
// returns channel 0 and 1 of the output one after the other.
struct Player
{
    SorvaneAudioProcessor& p;
    long phase = 0;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer{2, block};

    std::vector<float> tone(double seconds)
    {
        std::vector<float> out;
        for (int done = 0; done < (int) (seconds * rate); done += block)
        {
            for (int i = 0; i < block; ++i, ++phase)
            {
                const float x = 0.3f * (float) std::sin(juce::MathConstants<double>::twoPi * 220.0 * phase / rate);
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, x);
            }
            p.processBlock(buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.insert(out.end(), buffer.getReadPointer(ch), buffer.getReadPointer(ch) + block);
        }
        return out;
    }

    void broken(float value, int every)
    {
        buffer.clear();
        for (int i = 0; i < block; i += every)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample(ch, i, value);
        p.processBlock(buffer, midi);
    }
};
} // namespace

// A plug-in in front of this one that breaks down for a moment hands over NaN or infinity. Once
// its output is clean again the gear must play again within its tail: state that kept the bad
// value (filters, delay lines, reverb tanks, envelopes) would leave the guitar silent or the
// output NaN for good.
TEST(ProcessorHostInput, SoundComesBackAfterABlockOfNaNOrInfinity)
{
    struct Broken
    {
        const char* what;
        float value;
        int every;
    };
    const Broken kinds[] = {
        {"NaN", std::numeric_limits<float>::quiet_NaN(), 1},
        {"one NaN sample", std::numeric_limits<float>::quiet_NaN(), block},
        {"+inf", std::numeric_limits<float>::infinity(), 1},
        {"-inf every 7th", -std::numeric_limits<float>::infinity(), 7},
        {"1e30", 1.0e30f, 1},
        {"largest float", -std::numeric_limits<float>::max(), 3},
    };
    juce::StringArray ids{""};
    for (const auto& row : builtinModuleList())
        if (!isCab412Id(row.id))
            ids.add(row.id);

    for (const auto& id : ids)
        for (const auto& kind : kinds)
        {
            SCOPED_TRACE(testing::Message() << (id.isEmpty() ? "empty chain" : id) << ", " << kind.what);
            std::unique_ptr<EffectModule> module;
            ReadyProcessor r;
            if (id.isNotEmpty())
            {
                module = createBuiltinModule(id);
                module->prepare(block, rate);
                r.p.slotChain.getSlot(0).setModule(module.get());
            }
            Player play{r.p};
            play.tone(0.5);
            play.broken(kind.value, kind.every);
            const double tail = module != nullptr ? module->getTailSeconds() : 0.0;
            play.tone(tail + 0.5);
            const auto out = play.tone(0.25);

            double sum = 0.0;
            int bad = 0;
            for (float y : out)
            {
                bad += std::isfinite(y) ? 0 : 1;
                sum += std::isfinite(y) ? (double) y * y : 0.0;
            }
            EXPECT_EQ(bad, 0);
            EXPECT_GT(std::sqrt(sum / (double) out.size()), 0.01);
        }
}

namespace
{
// Doubles the signal and remembers the largest block it was handed: gear sizes its buffers for the
// block it was prepared with and would otherwise have to grow them on the audio thread.
class BlockWatchingModule : public GainModule
{
public:
    BlockWatchingModule() : GainModule(2.0f) {}
    void process(float** channels, int numChannels, int numSamples) override
    {
        largestBlock = std::max(largestBlock, numSamples);
        GainModule::process(channels, numChannels, numSamples);
    }
    int largestBlock = 0;
};
} // namespace

// Hosts announce a maximum block in prepareToPlay and then, now and then, send a larger one (an
// offline bounce, a loop boundary). The gear must still only see blocks it was prepared for, and
// the whole block must come out processed.
TEST(ProcessorHostInput, BlocksLargerThanAnnouncedReachTheGearInPreparedSizes)
{
    struct Case
    {
        double rate;
        int announced, sent;
    };
    const Case cases[] = {
        {48000.0, 512, 2048}, {48000.0, 256, 4096}, {96000.0, 512, 1536}, {48000.0, 512, 1000},
        {44100.0, 512, 2048}, {48000.0, 0, 512},    {44100.0, 0, 512},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, announced " << c.announced << ", sent " << c.sent);
        BlockWatchingModule module;
        SorvaneAudioProcessor p;
        p.prepareToPlay(c.rate, c.announced);
        ASSERT_TRUE(pumpUntil([&] { return p.loader.isIdle() && p.engineReady.load(); }, 10000));
        const int prepared = p.preparationBlockSize();
        module.prepare(prepared, c.rate);
        p.slotChain.getSlot(0).setModule(&module);

        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer(2, c.sent);
        for (int k = 0; k < (int) (1.0 * c.rate) / c.sent + 2; ++k) // past latency, mute and fade
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), 0.25f, c.sent);
            p.processBlock(buffer, midi);
        }
        p.slotChain.getSlot(0).setModule(nullptr);

        EXPECT_LE(module.largestBlock, prepared);
        int wrong = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.sent; ++i)
                wrong += std::abs(buffer.getSample(ch, i) - 0.5f) < 0.02f ? 0 : 1;
        EXPECT_EQ(wrong, 0);
    }
}

// The guitar arrives on one input, or on two when the host offers a stereo input (a stereo track,
// a dual-mic DI): both outputs carry the same processed signal, made from the average of two inputs
// and never from what a mono host leaves in the output-only channel.
TEST(ProcessorHostInput, EveryInputLayoutReachesBothOutputs)
{
    struct Case
    {
        juce::AudioChannelSet input;
        float left, right, expected;
    };
    const Case cases[] = {
        {juce::AudioChannelSet::mono(), 0.25f, -1.0f, 0.5f},
        {juce::AudioChannelSet::mono(), 0.25f, std::numeric_limits<float>::quiet_NaN(), 0.5f},
        {juce::AudioChannelSet::stereo(), 0.25f, -1.0f, -0.75f},
        {juce::AudioChannelSet::stereo(), 0.25f, 0.0f, 0.25f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.input.getDescription() << ", " << c.left << " / " << c.right);
        BlockWatchingModule module;
        SorvaneAudioProcessor p;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.input);
        layout.outputBuses.add(juce::AudioChannelSet::stereo());
        ASSERT_TRUE(p.setBusesLayout(layout));
        p.prepareToPlay(rate, block);
        ASSERT_TRUE(pumpUntil([&] { return p.loader.isIdle() && p.engineReady.load(); }, 10000));
        module.prepare(block, rate);
        p.slotChain.getSlot(0).setModule(&module);

        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer(2, block);
        for (int k = 0; k < (int) rate / block; ++k) // past the restart mute and fade
        {
            juce::FloatVectorOperations::fill(buffer.getWritePointer(0), c.left, block);
            juce::FloatVectorOperations::fill(buffer.getWritePointer(1), c.right, block);
            p.processBlock(buffer, midi);
        }
        p.slotChain.getSlot(0).setModule(nullptr);

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_FLOAT_EQ(buffer.getSample(ch, block - 1), c.expected) << "output " << ch;
    }
}
