/*
 * Drives the standalone audio callback with a fake device and checks what reaches the processor
 * behind the player. Each case opens the device with a set of inputs, starts it, delivers three
 * calls by hand and stops it. A recording processor notes block sizes, sample count and input
 * peak, then copies its input to the outputs, so the same level can be checked at both ends of the
 * chain.
 */
#include "FakeAudioDevice.h"
#include "standalone/StandaloneAudioCallback.h"

#include <gtest/gtest.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace
{
using sorvane::test::FakeAudioDevice;

// Mono in, stereo out, and a stereo input taken too, as the plug-in's buses are. It notes what the
// player gives it and plays its first input on every output.
class RecordingProcessor : public juce::AudioProcessor
{
public:
    RecordingProcessor()
        : AudioProcessor(BusesProperties()
                             .withInput("Input", juce::AudioChannelSet::mono())
                             .withOutput("Output", juce::AudioChannelSet::stereo()))
    {
    }

    // Stereo input is accepted beside mono, so a device passing two inputs can be matched, while
    // the output must be stereo in either case.
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override
    {
        const auto in = layouts.getMainInputChannelSet();
        return (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo()) &&
               layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }

    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        largestBlock = std::max(largestBlock, buffer.getNumSamples());
        samples += buffer.getNumSamples();
        // Only input channels count towards the peak. With mono in and stereo out the buffer has
        // two channels, and the second is just room for output whose contents on entry mean
        // nothing here.
        for (int ch = 0; ch < getTotalNumInputChannels(); ++ch)
        {
            const auto range = buffer.findMinMax(ch, 0, buffer.getNumSamples());
            inputPeak = std::max({inputPeak, std::abs(range.getStart()), std::abs(range.getEnd())});
        }
        // The buffer is shared by input and output, so channel 0 already holds the first input and
        // copying starts at channel 1.
        for (int ch = 1; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom(ch, 0, buffer, 0, 0, buffer.getNumSamples());
    }

    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    const juce::String getName() const override { return "Recording"; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    int largestBlock = 0;
    int samples = 0;
    float inputPeak = 0.0f;
};

// Far below the 1000 placed past the passed inputs, so a single stray read shows up in the
// recorded peak.
constexpr float guitarLevel = 0.25f;

// The device's own calls, as the standalone program's player and processor receive them.
TEST(StandaloneAudioCallback, GivesThePlayerOnlyWhatTheDevicePassesInBlocksItAnnounced)
{
    struct Case
    {
        const char* what;
        juce::BigInteger inputsAskedFor;
        int announcedBufferSize;
        int samplesPerCall;
        bool muted;
        // Serves for the input and the output check alike, because the processor plays its input
        // unchanged.
        float expectedInputPeak;
    };
    // Bit n selects input n: 0b10 asks for the second input alone, which the device then passes as
    // the first entry of its list.
    const auto bits = [](int value) { return juce::BigInteger(value); };
    const Case cases[] = {
        {"JACK's ALSA PCM, the guitar's one input asked for: two reported active, one passed", bits(0b01), 512, 512,
         false, guitarLevel},
        {"the PCM's second input asked for: two reported active, one passed", bits(0b10), 512, 512, false, guitarLevel},
        {"both inputs asked for", bits(0b11), 512, 512, false, guitarLevel},
        {"a call longer than the announced buffer", bits(0b01), 256, 1000, false, guitarLevel},
        {"the input muted", bits(0b01), 512, 512, true, 0.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        RecordingProcessor processor;
        juce::AudioProcessorPlayer player;
        player.setProcessor(&processor);
        std::atomic<bool> muteInput{c.muted};
        halvek::StandaloneAudioCallback callback(player, muteInput);

        FakeAudioDevice device("default", c.announcedBufferSize);
        ASSERT_TRUE(device.open(c.inputsAskedFor, bits(0b11), 48000.0, c.announcedBufferSize).isEmpty());
        // Must follow open(), which settles the channels the device reports; start() announces the
        // device to the callback before any audio is delivered.
        device.start(&callback);

        // Whoever reads an input past the passed ones reads this.
        std::vector<float> beyond((size_t) c.samplesPerCall, 1000.0f);
        juce::AudioBuffer<float> output;
        for (int call = 0; call < 3; ++call)
            device.deliver(callback, c.samplesPerCall, guitarLevel, beyond.data(), output);
        device.stop();

        // Nothing may be lost or repeated when a call is split: three calls of 1000 must add up to
        // 3000 samples.
        EXPECT_EQ(processor.samples, 3 * c.samplesPerCall);
        // With 256 announced, a call of 1000 has to arrive in at least four pieces, such as 256,
        // 256, 256 and 232.
        EXPECT_LE(processor.largestBlock, c.announcedBufferSize);
        EXPECT_FLOAT_EQ(processor.inputPeak, c.expectedInputPeak) << "an input past the passed ones was read";
        ASSERT_EQ(output.getNumChannels(), 2);
        // The device clears the output before each call, so this sees the third call alone, and a
        // level found here was written during it. For the split call the magnitude covers all 1000
        // samples.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_FLOAT_EQ(output.getMagnitude(ch, 0, output.getNumSamples()), c.expectedInputPeak);
        player.setProcessor(nullptr);
    }
}
} // namespace
