/*
 * Checks how long the processor goes on sounding after its input falls silent, and that its output
 * is exactly zero after that. The tests put gear straight into the slots, send a short sine burst
 * with digital silence around it through the processor, and measure windows of channel 0 given in
 * seconds. Where the reported tail matters, it is read after one processed block and then sets the
 * length of the input or the bounds of the check. The tests own the gear and declare it ahead of
 * the processor, so the raw pointers in the slots stay valid until the processor is gone.
 */
#include "FakeModules.h"
#include "core/SorvaneAudioProcessor.h"
#include "modules/BuiltinModuleList.h"
#include "modules/fx/TempoSync.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorBlocks.h"
#include "support/TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace sorvane::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr float burstLevel = 0.5f;

int samples(double seconds)
{
    // Rounds instead of truncating, as a product such as 0.02 * 48000 may land just below a whole
    // number in floating point and a plain cast would then lose a sample.
    return (int) std::lround(seconds * rate);
}

// A 20 ms burst of 440 Hz at `burstLevel` after `before` seconds of digital silence, then `after`
// seconds of it.
std::vector<float> burstInSilence(double before, double after)
{
    // Each part is rounded on its own, so the burst is 960 samples long in every input and begins
    // at exactly samples(before).
    std::vector<float> x((size_t) (samples(before) + samples(0.02) + samples(after)), 0.0f);
    for (int i = 0; i < samples(0.02); ++i)
        x[(size_t) (samples(before) + i)] =
            burstLevel * (float) std::sin(juce::MathConstants<double>::twoPi * 440.0 * i / rate);
    return x;
}

std::vector<float> render(SorvaneAudioProcessor& p, const std::vector<float>& input)
{
    return renderChannel0(p, input, block);
}

float rmsOver(const std::vector<float>& x, double from, double to)
{
    // No index is checked, so the caller keeps `to` within x. An empty range gives 0, since the
    // divisor is held at 1 or more.
    double sum = 0.0;
    const int a = samples(from), b = samples(to);
    for (int i = a; i < b; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];
    return (float) std::sqrt(sum / juce::jmax(1, b - a));
}

// A built-in gear prepared as the processor's jobs prepare it, with plain settings by index.
std::unique_ptr<EffectModule> gear(const juce::String& id, const std::vector<std::pair<int, float>>& settings)
{
    auto m = createBuiltinModule(id);
    m->prepare(block, rate);
    for (const auto& [index, value] : settings)
        m->setParameter(index, value);
    return m;
}

struct ReadyProcessor : StartedProcessor
{
    ReadyProcessor() : StartedProcessor(rate, block) {}
};

// Gear that turns zero input into DC and hiss, as a NAM capture may.
class HissingModule : public FakeModule
{
public:
    void process(float** channels, int numChannels, int numSamples) override
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // Unsigned wraparound makes this a repeatable sequence. The top 24 bits, scaled to
            // -0.5 up to 0.5, give a hiss within 5.0e-5 of zero, so on zero input each sample lies
            // between about 1.95e-3 and 2.05e-3 and is never zero by chance.
            seed = seed * 1664525u + 1013904223u;
            const float hiss = 1.0e-4f * ((float) (seed >> 8) / 16777216.0f - 0.5f);
            for (int c = 0; c < numChannels; ++c)
                channels[c][i] += 2.0e-3f + hiss;
        }
    }
    juce::uint32 seed = 1;
};

// Indices of the built-in settings these tests touch.
constexpr int delayTime = 0, delayFeedback = 1;
constexpr int hallDecay = 0;

double echoSeconds(float timeValue)
{
    // Taken from the mapping function, not written out as a number, so the windows and bounds
    // built on it move with the mapping.
    return delayMsFromValue(timeValue) / 1000.0;
}
} // namespace

TEST(ProcessorTails, EchoesAndReverbRingOnAfterTheInputFallsSilent)
{
    struct Case
    {
        const char* id;
        std::vector<std::pair<int, float>> settings;
        double firstFrom, firstTo, laterFrom, laterTo; // seconds after the burst began
    };
    // Must use the same time value as the delay case below, or its windows miss the first and
    // second repeats.
    const double echo = echoSeconds(0.35f);
    const Case cases[] = {
        {"builtin.delay", {{delayTime, 0.35f}, {delayFeedback, 0.4f}}, echo, echo + 0.02, 2 * echo, 2 * echo + 0.02},
        {"builtin.reverb.hall", {{hallDecay, 0.5f}}, 0.2, 0.3, 1.0, 1.1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        auto module = gear(c.id, c.settings);
        ReadyProcessor r;
        r.p.slotChain.getSlot(0).setModule(module.get());

        const double before = 0.3; // past the restart mute and fade
        // The 2 s of silence must reach past the latest window, which ends at 2 * echo + 0.02 for
        // the delay and at 1.1 s for the hall.
        const auto out = render(r.p, burstInSilence(before, 2.0));
        const float first = rmsOver(out, before + c.firstFrom, before + c.firstTo);
        const float later = rmsOver(out, before + c.laterFrom, before + c.laterTo);
        EXPECT_GT(first, 1.0e-3f * burstLevel);
        EXPECT_GT(later, 1.0e-4f * burstLevel);
        EXPECT_LT(later, first); // and it decays

        // Working out the tail every block costs the audio thread no allocation.
        if (allocationCountingAvailable())
        {
            juce::MidiBuffer midi;
            juce::AudioBuffer<float> silence(2, block);
            // The buffers are built before counting starts, so that their own memory is not
            // charged to the processor.
            startCountingAllocations();
            for (int i = 0; i < 8; ++i)
            {
                // processBlock writes its output into the same buffer, so without this the ringing
                // would be fed back in as input.
                silence.clear();
                r.p.processBlock(silence, midi);
            }
            EXPECT_EQ(stopCountingAllocations(), 0);
        }
    }
}

TEST(ProcessorTails, AChainThatHissesOnZeroInputIsExactlySilentOnceItsTailIsOver)
{
    HissingModule hiss;
    auto delay = gear("builtin.delay", {{delayTime, 0.3f}, {delayFeedback, 0.3f}});
    ReadyProcessor r;
    auto& p = r.p;
    p.slotChain.getSlot(0).setModule(&hiss);
    p.slotChain.getSlot(1).setModule(delay.get());
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> one(2, block);
    // A new AudioBuffer holds undefined samples, and anything but zeros here would count as
    // playing and wake the chain before the render.
    one.clear();
    p.processBlock(one, midi);
    const double tail = p.getTailLengthSeconds();
    ASSERT_GT(tail, echoSeconds(0.3f));

    const double before = 0.5, after = tail + 1.5;
    const auto out = render(p, burstInSilence(before, after));
    const auto exactlySilent = [&](double from, double to)
    {
        // Compared with zero itself, not a threshold: a chain still running would show at least
        // the constant offset of the hissing gear.
        for (int i = samples(from); i < samples(to); ++i)
            if (out[(size_t) i] != 0.0f)
                return false;
        return true;
    };
    // The 0.01 s left out is 480 samples, more than one block, so the block in which the burst
    // begins is not checked; the gear may hiss there ahead of the burst.
    EXPECT_TRUE(exactlySilent(0.0, before - 0.01)); // idle from the start, up to the burst's block
    const double echo = echoSeconds(0.3f);
    EXPECT_GT(rmsOver(out, before + echo, before + echo + 0.02), 1.0e-2f * burstLevel); // the echo rings
    EXPECT_GT(std::abs(out[(size_t) samples(before + 0.5 * tail)]), 1.0e-3f);           // and the hiss with it
    EXPECT_TRUE(exactlySilent(before + 0.02 + tail + 0.05, before + 0.02 + after));

    // Playing again is heard at once.
    const auto again = render(p, burstInSilence(0.0, 0.1));
    // The burst alone has an RMS of about 0.35 and the bound is 0.05, so a short fade would pass
    // but a chain that stays asleep through the burst would not.
    EXPECT_GT(rmsOver(again, 0.0, 0.02), 0.1f * burstLevel);
}

TEST(ProcessorTails, TheReportedTailCoversTheGearsDecayAndFollowsItsSettings)
{
    struct Case
    {
        const char* id;
        std::vector<std::pair<int, float>> settings;
    };
    const Case cases[] = {
        {"builtin.delay", {{delayTime, 0.2f}, {delayFeedback, 0.3f}}},
        {"builtin.delay", {{delayTime, 0.4f}, {delayFeedback, 0.3f}}}, // longer time
        {"builtin.delay", {{delayTime, 0.4f}, {delayFeedback, 0.7f}}}, // more feedback
        {"builtin.reverb.hall", {{hallDecay, 0.3f}}},
        {"builtin.reverb.hall", {{hallDecay, 0.6f}}}, // longer decay
    };
    std::vector<double> reported;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.id) + " " + juce::String(c.settings[0].second) + " " +
                     juce::String(c.settings.back().second));
        auto module = gear(c.id, c.settings);
        ReadyProcessor r;
        r.p.slotChain.getSlot(0).setModule(module.get());
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> one(2, block);
        one.clear();
        r.p.processBlock(one, midi);
        const double tail = r.p.getTailLengthSeconds();
        reported.push_back(tail);

        // The same gear alone: when does its answer to the burst fall 120 dB below the burst?
        auto alone = gear(c.id, c.settings);
        // Runs well past the reported tail, so that a tail reported too short shows up: a tail of
        // 2 s leaves 4 s in which to find the real decay.
        const auto input = burstInSilence(0.0, 1.5 * tail + 1.0);
        std::vector<float> left(input), right(input);
        // The gear works in place on the two copies of the input, and the last block is cut to the
        // samples that remain.
        for (size_t start = 0; start < input.size(); start += block)
        {
            float* channels[] = {left.data() + start, right.data() + start};
            alone->process(channels, 2, (int) std::min<size_t>(block, input.size() - start));
        }
        int last = 0;
        for (int i = 0; i < (int) left.size(); ++i)
            if (std::abs(left[(size_t) i]) > 1.0e-6f * burstLevel || std::abs(right[(size_t) i]) > 1.0e-6f * burstLevel)
                last = i;
        // Counted from the end of the burst: if the last sample above the limit is 48959, the
        // decay is 48960 / 48000 - 0.02 = 1.0 s.
        const double decay = (last + 1) / rate - 0.02;

        // The tail may not cut off audible decay, nor be padded at will: a decay of 1.0 s allows a
        // tail from 1.0 to 1.45 s.
        EXPECT_GE(tail, decay);
        EXPECT_LE(tail, 1.3 * decay + 0.15);
    }
    // The indices follow the order of `cases`, so a case added in the middle shifts them. Only
    // neighbours that differ in one setting of the same gear are compared.
    EXPECT_LT(reported[0], reported[1]);
    EXPECT_LT(reported[1], reported[2]);
    EXPECT_LT(reported[3], reported[4]);
}

// A chain with memory and a moving LFO (chorus → delay → hall) is frozen while idle: the same burst
// after any pause that outlasts the tail comes out the same, sample for sample, however long the
// pause; a shorter pause still hears the first burst ring. The pauses differ by whole blocks, so that
// the second burst lands at the same place in its block every time.
TEST(ProcessorTails, TheSameBurstAfterAnyPauseLongerThanTheTailComesOutTheSame)
{
    // Built anew for every run, since the gear's memory and LFO position would otherwise carry
    // over from one pause to the next.
    struct Chain
    {
        std::unique_ptr<EffectModule> chorus = gear("builtin.chorus", {});
        std::unique_ptr<EffectModule> delay = gear("builtin.delay", {{delayTime, 0.3f}, {delayFeedback, 0.4f}});
        std::unique_ptr<EffectModule> hall = gear("builtin.reverb.hall", {{hallDecay, 0.3f}});
    };
    const auto wire = [](SorvaneAudioProcessor& p, Chain& c)
    {
        p.slotChain.getSlot(0).setModule(c.chorus.get());
        p.slotChain.getSlot(1).setModule(c.delay.get());
        p.slotChain.getSlot(2).setModule(c.hall.get());
    };
    // The tail is measured on a chain and processor of their own, so the runs that are compared
    // all start untouched.
    double tail = 0.0;
    {
        Chain c;
        ReadyProcessor r;
        wire(r.p, c);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> one(2, block);
        one.clear();
        r.p.processBlock(one, midi);
        tail = r.p.getTailLengthSeconds();
    }
    ASSERT_GT(tail, echoSeconds(0.3f));

    // For example, 1.0 s is 187.5 blocks, which rounds to 188 blocks or about 1.0027 s.
    const auto wholeBlocks = [](double seconds) { return std::round(seconds * rate / block) * block / rate; };
    const double before = 0.3, burst = 0.02, listen = 1.0;
    struct Pause
    {
        double seconds;
        bool idle; // longer than everything the chain holds
    };
    const Pause pauses[] = {{wholeBlocks(0.25 * tail), false},
                            {wholeBlocks(tail + 0.5), true},
                            {wholeBlocks(tail + 2.0), true},
                            {wholeBlocks(4.0 * tail + 20.0), true}};
    std::vector<float> heardAfterIdle;
    for (const auto& pause : pauses)
    {
        SCOPED_TRACE(pause.seconds);
        Chain c;
        ReadyProcessor r;
        wire(r.p, c);
        auto input = burstInSilence(before, pause.seconds);
        const auto second = burstInSilence(0.0, listen);
        input.insert(input.end(), second.begin(), second.end());
        const auto out = render(r.p, input);

        // The first burst ends after 14400 + 960 = 15360 samples, exactly 60 blocks, and the pause
        // is whole blocks too. The second burst thus starts on a block boundary, and the block
        // before it, checked for zeros below, holds none of it. Another `before` could break this.
        const double pauseFrom = before + burst, secondAt = pauseFrom + pause.seconds;
        if (!pause.idle)
            EXPECT_GT(rmsOver(out, secondAt - 0.05, secondAt), 1.0e-4f * burstLevel); // still ringing
        else
            for (int i = samples(secondAt) - block; i < samples(secondAt); ++i)
                ASSERT_EQ(out[(size_t) i], 0.0f) << "idle chain not silent at " << i;

        const std::vector<float> heard(out.begin() + samples(secondAt), out.end());
        EXPECT_GT(rmsOver(heard, 0.0, burst), 1.0e-2f * burstLevel);
        // The ringing of the first burst is still mixed into this one, so it cannot match the
        // others.
        if (!pause.idle)
            continue;
        // The first idle pause is the shortest and becomes the reference for the longer ones, so
        // the order of `pauses` matters.
        if (heardAfterIdle.empty())
            heardAfterIdle = heard;
        else
        {
            ASSERT_EQ(heard.size(), heardAfterIdle.size());
            // The size stands for "no difference"; the loop stops at the first mismatch, so a
            // failure names one sample instead of thousands.
            size_t firstDifference = heard.size();
            for (size_t i = 0; i < heard.size() && firstDifference == heard.size(); ++i)
                if (heard[i] != heardAfterIdle[i])
                    firstDifference = i;
            EXPECT_EQ(firstDifference, heard.size())
                << "differs from the shortest idle pause at sample " << firstDifference;
        }
    }
}
