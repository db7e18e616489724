#include "FakeModules.h"
#include "core/EngineStages.h"
#include "core/SlotChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace sorvane::test;

namespace
{
// Feeds `input` through `stage` in blocks of the given sizes (cycled), two channels, and returns
// channel 0 of the output. Channel 1 carries the negated signal and must come back likewise.
template <typename Stage>
std::vector<float> runStream(Stage& stage, SlotChain& chain, const std::vector<float>& input,
                             const std::vector<int>& blockSizes)
{
    std::vector<float> out(input.size(), 0.0f);
    std::vector<float> left, right;
    size_t pos = 0;
    size_t which = 0;
    while (pos < input.size())
    {
        const int n = (int) std::min<size_t>((size_t) blockSizes[which++ % blockSizes.size()], input.size() - pos);
        left.assign(input.begin() + (long) pos, input.begin() + (long) pos + n);
        right.resize((size_t) n);
        for (int i = 0; i < n; ++i)
            right[(size_t) i] = -left[(size_t) i];
        float* ptrs[2] = { left.data(), right.data() };
        if constexpr (std::is_same_v<Stage, EngineRebuffer>)
            stage.process(ptrs, 2, n, chain);
        else
            stage.render(ptrs, 2, n, chain);
        for (int i = 0; i < n; ++i)
        {
            out[pos + (size_t) i] = left[(size_t) i];
            EXPECT_EQ(right[(size_t) i], -left[(size_t) i]);
        }
        pos += (size_t) n;
    }
    return out;
}

std::vector<float> noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v)
        x = dist(rng);
    return v;
}

std::vector<int> randomBlocks(int maxBlock, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(1, maxBlock);
    std::vector<int> sizes(200);
    for (auto& s : sizes)
        s = dist(rng);
    return sizes;
}

void expectDelayedCopy(const std::vector<float>& in, const std::vector<float>& out, int delay, const char* what)
{
    ASSERT_EQ(in.size(), out.size());
    int mismatches = 0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const float expected = (int) i >= delay ? in[i - (size_t) delay] : 0.0f;
        if (out[i] != expected && ++mismatches < 5)
            ADD_FAILURE() << what << ": sample " << i << " is " << out[i] << ", expected " << expected;
    }
}
} // namespace

TEST(EngineRebuffer, ConfigurationTable)
{
    struct Case
    {
        int modelBlock, hostBlock;
        bool engaged;
        int chunk, latency, fifo;
    };
    const Case cases[] = {
        { 256, 512, false, 256, 0, -1 },
        { 256, 480, true, 256, 256, 2209 },
        { 128, 1000, true, 896, 896, -1 },
        { 128, 480, true, 384, 384, -1 },
        { 256, 100, true, 256, 256, -1 },
        { 128, 128, false, 128, 0, -1 },
    };
    for (const auto& c : cases)
    {
        EngineRebuffer r;
        r.configure(2, c.modelBlock, c.hostBlock);
        EXPECT_EQ(r.engaged, c.engaged) << c.hostBlock;
        EXPECT_EQ(r.chunkSize, c.chunk) << c.hostBlock;
        EXPECT_EQ(r.latency, c.latency) << c.hostBlock;
        if (c.fifo > 0)
            EXPECT_EQ(r.fifoSize, c.fifo);
    }
}

TEST(EngineRebuffer, DirectPathCallsTheChainOnceWithTheWholeBlock)
{
    SlotChain chain;
    FakeModule counter;
    chain.getSlot(0).setModule(&counter);
    EngineRebuffer r;
    r.configure(2, 256, 512);
    const auto in = noise(512 * 4, 1);
    const auto out = runStream(r, chain, in, { 512 });
    expectDelayedCopy(in, out, 0, "direct");
    EXPECT_EQ(counter.processedSamples, 512 * 4);
}

TEST(EngineRebuffer, IdentityChainOutputIsInputDelayedByReportedLatency)
{
    struct Case
    {
        int modelBlock;
        int announced;
        std::vector<int> blocks;
    };
    const std::vector<Case> cases = {
        { 256, 480, { 480 } },
        { 128, 480, { 480 } },
        { 256, 100, { 100 } },
        { 128, 37, { 37 } },
        { 256, 512, { 512 } },
        { 256, 1000, { 1000 } },
        { 256, 512, randomBlocks(512, 7) },
        { 128, 480, randomBlocks(480, 8) },
        { 256, 37, { 37, 1, 36, 12 } },
        { 256, 480, { 1000, 480, 37 } }, // blocks above the announced size are taken in pieces
    };
    for (const auto& c : cases)
    {
        SlotChain chain;
        EngineRebuffer r;
        r.configure(2, c.modelBlock, c.announced);
        // Fixed sizes end on a whole block: a short last block would switch the adapter at the end.
        const size_t length = c.blocks.size() == 1 ? (size_t) (c.blocks[0] * (48000 / c.blocks[0])) : 48000;
        const auto in = noise(length, 3);
        const auto out = runStream(r, chain, in, c.blocks);
        SCOPED_TRACE(testing::Message() << "model " << c.modelBlock << " announced " << c.announced);
        expectDelayedCopy(in, out, r.latency, "rebuffer");
        if (c.blocks.size() == 1 && c.announced % c.modelBlock == 0)
            EXPECT_EQ(r.latency, 0);
        else
            EXPECT_GT(r.latency, 0);
    }
}

TEST(EngineRebuffer, ShorterBlockThanAnnouncedPrimesOneChunkAndReportsIt)
{
    SlotChain chain;
    EngineRebuffer r;
    r.configure(1, 256, 512);
    ASSERT_FALSE(r.engaged);

    const auto in = noise(512 * 3 + 300 + 512 * 20, 5);
    std::vector<float> out(in.size());
    size_t pos = 0;
    int switches = 0;
    const std::vector<int> sizes = { 512, 512, 512, 300, 512, 200, 64, 512 };
    size_t k = 0;
    std::vector<float> block;
    while (pos < in.size())
    {
        const int n = (int) std::min<size_t>((size_t) sizes[k++ % sizes.size()], in.size() - pos);
        block.assign(in.begin() + (long) pos, in.begin() + (long) pos + n);
        float* ptr = block.data();
        if (r.process(&ptr, 1, n, chain))
            ++switches;
        std::copy(block.begin(), block.end(), out.begin() + (long) pos);
        pos += (size_t) n;
    }
    EXPECT_EQ(switches, 1);
    EXPECT_TRUE(r.engaged);
    EXPECT_EQ(r.latency, 256);

    // Up to the switch the stream is undelayed; from the switch on it is exactly one chunk late, with
    // no gap: the primed chunk of silence, then the input.
    const size_t at = 512 * 3;
    for (size_t i = 0; i < at; ++i)
        ASSERT_EQ(out[i], in[i]) << i;
    for (size_t i = at; i < at + 256; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    for (size_t i = at + 256; i < out.size(); ++i)
        ASSERT_EQ(out[i], in[i - 256]) << i;
}

TEST(EngineRebuffer, ChainRunsOnModelBlockMultiples)
{
    struct ChunkCheck : FakeModule
    {
        void process(float**, int, int numSamples) override
        {
            if (numSamples % 128 != 0)
                ++bad;
        }
        int bad = 0;
    };
    SlotChain chain;
    ChunkCheck check;
    chain.getSlot(0).setModule(&check);
    EngineRebuffer r;
    r.configure(2, 128, 480);
    runStream(r, chain, noise(20000, 2), randomBlocks(480, 3));
    EXPECT_EQ(check.bad, 0);
}

// However large the chunk the host's block size gives, the chain is called one model block at a
// time on the same grid, so gear that holds anything for a call hears the same calls at any size.
TEST(EngineRebuffer, FifoPathCallsTheChainOneModelBlockAtATime)
{
    struct CallSizes : FakeModule
    {
        void process(float**, int, int numSamples) override { sizes.push_back(numSamples); }
        std::vector<int> sizes;
    };
    for (int host : { 1000, 480, 100 })
    {
        SlotChain chain;
        CallSizes calls;
        chain.getSlot(0).setModule(&calls);
        EngineRebuffer r;
        r.configure(2, 128, host);
        runStream(r, chain, noise(10000, 4), { host });
        ASSERT_FALSE(calls.sizes.empty());
        for (int n : calls.sizes)
            ASSERT_EQ(n, 128) << "host block " << host;
    }
}

//==============================================================================
namespace
{
// The delay of a pulse through the stage, from the peak of the output and a parabola through it.
double measurePulseDelay(EngineResampler& stage, SlotChain& chain, const std::vector<int>& blocks, int pulseAt)
{
    std::vector<float> in(20000, 0.0f);
    in[(size_t) pulseAt] = 1.0f;
    const auto out = runStream(stage, chain, in, blocks);
    size_t peak = 0;
    for (size_t i = 1; i < out.size(); ++i)
        if (std::abs(out[i]) > std::abs(out[peak]))
            peak = i;
    double offset = 0.0;
    if (peak > 0 && peak + 1 < out.size())
    {
        const double a = out[peak - 1], b = out[peak], c = out[peak + 1];
        const double denom = a - 2.0 * b + c;
        if (std::abs(denom) > 1e-12)
            offset = 0.5 * (a - c) / denom;
    }
    return (double) peak + offset - pulseAt;
}
} // namespace

TEST(EngineResampler, ConfigurationFollowsTheEngineBlock)
{
    struct Case
    {
        double hostRate, engineRate;
        int hostBlock, modelBlock;
        int engineBlock;
    };
    const Case cases[] = {
        { 44100.0, 48000.0, 512, 256, 562 },
        { 88200.0, 96000.0, 512, 256, 562 },
        { 44100.0, 48000.0, 480, 128, 527 },
    };
    for (const auto& c : cases)
    {
        EngineResampler r;
        r.configure(2, c.hostBlock, c.hostRate, c.engineRate, c.modelBlock, true, true);
        EXPECT_EQ(r.engineBlock, c.engineBlock);
        EXPECT_TRUE(r.rebuffer.engaged);
        EXPECT_EQ(r.outputCushion, 2 * c.modelBlock);
        // The reported latency is the measured one, not the older formula's (1201 for 512 / 256).
        EXPECT_EQ(r.latency, (int) std::lround(r.exactLatency()));
    }
}

TEST(EngineResampler, PulseDelayEqualsReportedLatency)
{
    struct Case
    {
        double hostRate, engineRate;
        int modelBlock;
        int announced;
        std::vector<int> blocks;
    };
    const std::vector<Case> cases = {
        { 44100.0, 48000.0, 256, 512, { 512 } },
        { 44100.0, 48000.0, 128, 512, { 512 } },
        { 44100.0, 48000.0, 256, 480, { 480 } },
        { 44100.0, 48000.0, 256, 100, { 100 } },
        { 44100.0, 48000.0, 256, 37, { 37 } },
        { 44100.0, 48000.0, 256, 64, { 64 } },
        { 44100.0, 48000.0, 256, 512, randomBlocks(512, 11) },
        { 88200.0, 96000.0, 256, 512, { 512 } },
        { 88200.0, 96000.0, 256, 480, { 480 } },
        { 88200.0, 96000.0, 256, 100, { 100 } },
        { 88200.0, 96000.0, 256, 37, { 37 } },
        { 88200.0, 96000.0, 256, 480, randomBlocks(480, 12) },
        { 44100.0, 48000.0, 256, 512, { 700, 512, 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.hostRate << " Hz, model " << c.modelBlock << ", block " << c.announced
                                        << (c.blocks.size() > 1 ? " varying" : ""));
        for (int pulseAt : { 3000, 3333 })
        {
            SlotChain chain;
            EngineResampler r;
            r.configure(2, c.announced, c.hostRate, c.engineRate, c.modelBlock, true, true);
            const double measured = measurePulseDelay(r, chain, c.blocks, pulseAt);
            EXPECT_NEAR(measured, r.latency, 1.0);
            EXPECT_NEAR(measured, r.exactLatency(), 0.5);
        }
    }
}

TEST(EngineResampler, SineComesThroughContinuouslyWithVaryingBlocks)
{
    for (double hostRate : { 44100.0, 88200.0 })
    {
        SlotChain chain;
        EngineResampler r;
        r.configure(2, 512, hostRate, hostRate == 44100.0 ? 48000.0 : 96000.0, 256, true, true);
        const double f = 997.0;
        std::vector<float> in(40000);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = (float) (0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * f * (double) i / hostRate));
        const auto out = runStream(r, chain, in, randomBlocks(512, 21));
        const double delay = r.exactLatency();
        double worst = 0.0;
        for (size_t i = (size_t) r.latency + 400; i < out.size(); ++i)
        {
            const double expected = 0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * f * ((double) i - delay) / hostRate);
            worst = std::max(worst, std::abs(out[i] - expected));
        }
        EXPECT_LT(worst, 0.01) << hostRate;
    }
}

TEST(EngineResampler, ZeroSamplesOrNoChannelsLeaveBufferUntouched)
{
    SlotChain chain;
    EngineResampler r;
    r.configure(2, 512, 44100.0, 48000.0, 256, true, true);
    std::vector<float> data(16, 0.75f);
    float* ptr = data.data();
    r.render(&ptr, 1, 0, chain);
    r.render(&ptr, 0, 16, chain);
    for (float v : data)
        EXPECT_EQ(v, 0.75f);
}

namespace
{
// The amplitude of the component at `f` (or the mean, for f == 0) from `from` on, by least squares,
// so the delay through the stage need not be known.
double levelOf(const std::vector<float>& y, size_t from, double f, double rate)
{
    double ss = 0.0, cc = 0.0, sc = 0.0, ys = 0.0, yc = 0.0, sum = 0.0;
    for (size_t i = from; i < y.size(); ++i)
    {
        const double w = 2.0 * juce::MathConstants<double>::pi * f * (double) i / rate;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y[i] * s;
        yc += y[i] * c;
        sum += y[i];
    }
    if (f == 0.0)
        return sum / (double) (y.size() - from);
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return std::sqrt(a * a + b * b);
}
} // namespace

TEST(EngineResampler, GuitarLevelIsKeptThroughEachStage)
{
    // Keeps what the gear at the engine rate is handed, in channel 0.
    struct Recorder : FakeModule
    {
        void process(float** channels, int, int numSamples) override
        {
            seen.insert(seen.end(), channels[0], channels[0] + numSamples);
        }
        std::vector<float> seen;
    };
    struct Case
    {
        double hostRate, engineRate, frequency;
    };
    const Case cases[] = {
        { 44100.0, 48000.0, 0.0 },    { 44100.0, 48000.0, 1000.0 }, { 44100.0, 48000.0, 5000.0 },
        { 88200.0, 96000.0, 0.0 },    { 88200.0, 96000.0, 1000.0 }, { 88200.0, 96000.0, 5000.0 },
        { 44100.7, 48000.0, 1000.0 },
    };
    // A hundredth of a dB: far under what an ear or a captured amp's drive would notice, far over
    // the sinc's own ripple in this band (under a thousandth), and a tenth of one stage's old loss.
    const double tolerance = std::pow(10.0, 0.01 / 20.0) - 1.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.hostRate << " Hz, " << c.frequency << " Hz");
        const double level = 0.5;
        std::vector<float> in(30000);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = (float) (level * (c.frequency == 0.0 ? 1.0
                                                         : std::sin(2.0 * juce::MathConstants<double>::pi * c.frequency
                                                                    * (double) i / c.hostRate)));
        SlotChain chain;
        Recorder recorder;
        recorder.seen.reserve(40000);
        chain.getSlot(0).setModule(&recorder);
        EngineResampler r;
        r.configure(2, 512, c.hostRate, c.engineRate, 256, true, true);
        const auto out = runStream(r, chain, in, randomBlocks(512, 31));

        const size_t settled = 1000;
        ASSERT_GT(recorder.seen.size(), settled + 10000);
        EXPECT_NEAR(levelOf(recorder.seen, settled, c.frequency, c.engineRate) / level, 1.0, tolerance)
            << "at the engine rate";
        EXPECT_NEAR(levelOf(out, (size_t) r.latency + settled, c.frequency, c.hostRate) / level, 1.0, tolerance)
            << "back at the host rate";
    }
}

namespace
{
// What is left of `y` from `from` on once the best fit of a sine at `f` and a constant is taken out,
// as the peak of a sine of the same power, relative to `amplitude`, in dB: images and aliases of
// the sine, whatever their frequencies, and any other error.
double residualDb(const std::vector<float>& y, size_t from, double f, double rate, double amplitude)
{
    double ss = 0.0, cc = 0.0, sc = 0.0, ys = 0.0, yc = 0.0, s1 = 0.0, c1 = 0.0, y1 = 0.0;
    const double n = (double) (y.size() - from);
    for (size_t i = from; i < y.size(); ++i)
    {
        const double w = 2.0 * juce::MathConstants<double>::pi * f * (double) i / rate;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y[i] * s;
        yc += y[i] * c;
        s1 += s;
        c1 += c;
        y1 += y[i];
    }
    // Normal equations of [sin, cos, 1].
    const double m[3][3] = { { ss, sc, s1 }, { sc, cc, c1 }, { s1, c1, n } };
    const double v[3] = { ys, yc, y1 };
    const auto det3 = [](const double a[3][3])
    {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
               + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det3(m);
    double coef[3];
    for (int k = 0; k < 3; ++k)
    {
        double mk[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                mk[r][c] = c == k ? v[r] : m[r][c];
        coef[k] = det3(mk) / d;
    }
    double power = 0.0;
    for (size_t i = from; i < y.size(); ++i)
    {
        const double w = 2.0 * juce::MathConstants<double>::pi * f * (double) i / rate;
        const double e = y[i] - (coef[0] * std::sin(w) + coef[1] * std::cos(w) + coef[2]);
        power += e * e;
    }
    return 20.0 * std::log10(std::sqrt(2.0 * power / n) / amplitude + 1.0e-30);
}
} // namespace

// A sine through each converter keeps its level within 0.1 dB up to 18 kHz and leaves nothing else
// above -90 dB: no images going up, no aliases coming down. A sine at the engine rate above the host's
// Nyquist frequency (gear's harmonics) must not fold back into the band.
TEST(EngineResampler, SinesComeThroughFlatWithoutImagesOrAliases)
{
    // Up: a host-rate sine, heard by the gear at the engine rate. Down: the gear plays a sine at the
    // engine rate, heard at the host rate.
    struct Recorder : FakeModule
    {
        void process(float** channels, int, int numSamples) override
        {
            seen.insert(seen.end(), channels[0], channels[0] + numSamples);
        }
        std::vector<float> seen;
    };
    struct SineSource : FakeModule
    {
        void process(float** channels, int numChannels, int numSamples) override
        {
            // Channel 1 carries the negated signal, as the stream helper expects.
            for (int i = 0; i < numSamples; ++i, ++n)
            {
                const float v = (float) (0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * f * (double) n / rate));
                for (int c = 0; c < numChannels; ++c)
                    channels[c][i] = c % 2 == 0 ? v : -v;
            }
        }
        double f = 0.0, rate = 48000.0;
        juce::int64 n = 0;
    };
    struct Case
    {
        double hostRate;
        bool up;
        double frequency;
    };
    const Case cases[] = {
        { 44100.0, true, 100.0 },    { 44100.0, true, 1000.0 },  { 44100.0, true, 9000.0 },
        { 44100.0, true, 18000.0 },  { 44100.0, false, 100.0 },  { 44100.0, false, 1000.0 },
        { 44100.0, false, 9000.0 },  { 44100.0, false, 18000.0 }, { 44100.0, false, 22500.0 },
        { 44100.0, false, 23500.0 }, { 88200.0, true, 1000.0 },  { 88200.0, true, 18000.0 },
        { 88200.0, true, 40000.0 },  { 88200.0, false, 1000.0 }, { 88200.0, false, 18000.0 },
        { 88200.0, false, 47000.0 },
    };
    const double amplitude = 0.5;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.hostRate << " Hz, " << (c.up ? "up " : "down ") << c.frequency << " Hz");
        const double engineRate = c.hostRate < 50000.0 ? 48000.0 : 96000.0;
        std::vector<float> in(40000, 0.0f);
        if (c.up)
            for (size_t i = 0; i < in.size(); ++i)
                in[i] = (float) (amplitude
                                 * std::sin(2.0 * juce::MathConstants<double>::pi * c.frequency * (double) i / c.hostRate));
        SlotChain chain;
        Recorder recorder;
        SineSource source;
        source.f = c.frequency;
        source.rate = engineRate;
        recorder.seen.reserve(50000);
        if (c.up)
            chain.getSlot(0).setModule(&recorder);
        else
            chain.getSlot(0).setModule(&source);
        EngineResampler r;
        r.configure(2, 512, c.hostRate, engineRate, 256, true, true);
        const auto out = runStream(r, chain, in, randomBlocks(512, 41));

        const size_t settled = (size_t) r.latency + 2000;
        const auto& heard = c.up ? recorder.seen : out;
        const double rate = c.up ? engineRate : c.hostRate;
        ASSERT_GT(heard.size(), settled + 20000);
        if (c.frequency < 0.5 * c.hostRate)
        {
            const double gainDb = 20.0 * std::log10(levelOf(heard, settled, c.frequency, rate) / amplitude);
            EXPECT_LT(std::abs(gainDb), c.frequency <= 18000.0 ? 0.1 : 3.0) << "level";
            EXPECT_LT(residualDb(heard, settled, c.frequency, rate, amplitude), -90.0) << "images or aliases";
        }
        else
        {
            // Nothing of it may reach the host.
            double power = 0.0;
            for (size_t i = settled; i < heard.size(); ++i)
                power += (double) heard[i] * heard[i];
            const double peakDb = 20.0 * std::log10(std::sqrt(2.0 * power / (double) (heard.size() - settled)) / amplitude);
            EXPECT_LT(peakDb, -90.0) << "aliases";
        }
    }
}
