#include "modules/PartitionedConvolution.h"

#include "support/AllocationCounter.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace
{
std::vector<float> noise(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v((size_t) n);
    for (auto& x : v)
        x = d(rng);
    return v;
}

// The straight sum, in double.
std::vector<double> direct(const std::vector<float>& h, const std::vector<float>& x)
{
    std::vector<double> y(x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n)
        for (size_t k = 0; k < h.size() && k <= n; ++k)
            y[n] += (double) h[k] * x[n - k];
    return y;
}

// Single-precision transforms leave an error of a few float epsilons times the size of the sums
// they form; 1e-5 of the output's peak (-100 dB) is far below anything audible and far above
// that, while any misplaced partition or sample would be of the order of the output itself.
void expectClose(const std::vector<float>& got, const std::vector<double>& want, const std::string& what)
{
    double peak = 0.0;
    for (double v : want)
        peak = std::max(peak, std::abs(v));
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_NEAR(got[i], want[i], 1e-5 * peak) << what << " sample " << i;
}

// Call sizes that repeat: whole blocks, odd pieces, single samples and calls longer than a block.
std::vector<int> callSizes(const std::string& pattern)
{
    if (pattern == "blocks")
        return {128};
    if (pattern == "odd")
        return {37, 91, 5};
    if (pattern == "single")
        return {1};
    return {1000, 3, 300};
}

struct Case
{
    int responseLength;
    int maxBlock;
    const char* calls;
};

class PartitionedConvolutionMatchesTheDirectSum : public testing::TestWithParam<Case>
{
};

TEST_P(PartitionedConvolutionMatchesTheDirectSum, OnBothChannels)
{
    const auto c = GetParam();
    const auto h = noise(c.responseLength, 1);
    // Long enough that every partition of the response meets the signal.
    const int length = std::max(4000, c.responseLength + 3000);
    const auto inLeft = noise(length, 2), inRight = noise(length, 3);
    halvek::PartitionedConvolution conv;
    conv.prepare(h.data(), (int) h.size(), c.maxBlock, 2);
    ASSERT_EQ(conv.getResponseLength(), c.responseLength);
    // Long responses are cut into longer partitions after the head; those cases must be.
    if (c.responseLength >= 20000)
    {
        ASSERT_GT(conv.getLongestPartition(), conv.getPartitionSize());
    }

    auto left = inLeft, right = inRight;
    const auto sizes = callSizes(c.calls);
    for (size_t pos = 0, k = 0; pos < left.size(); ++k)
    {
        const int n = std::min(sizes[k % sizes.size()], (int) (left.size() - pos));
        float* ch[2] = {left.data() + pos, right.data() + pos};
        conv.process(ch, 2, n);
        pos += (size_t) n;
    }
    const auto what = "length " + std::to_string(c.responseLength) + " calls " + c.calls;
    expectClose(left, direct(h, inLeft), what + " left");
    expectClose(right, direct(h, inRight), what + " right");
}

INSTANTIATE_TEST_SUITE_P(Shapes, PartitionedConvolutionMatchesTheDirectSum,
                         testing::Values(Case{1, 128, "blocks"}, Case{127, 128, "blocks"}, Case{128, 128, "odd"},
                                         Case{129, 128, "single"}, Case{9600, 128, "blocks"}, Case{9600, 100, "odd"},
                                         Case{2500, 128, "long"}, Case{700, 1024, "odd"}, Case{20000, 16, "odd"},
                                         Case{20000, 32, "single"}, Case{24000, 128, "long"},
                                         Case{20000, 128, "blocks"}));

// Cuts with levels growing by two and by four, with their transforms shifted within the cycle and
// with more partitions than the timing needs, all give the same sum.
TEST(PartitionedConvolution, EveryValidCutMatchesTheDirectSum)
{
    using Layout = halvek::PartitionedConvolution::Layout;
    const auto h = noise(3000, 11);
    const auto x = noise(6000, 12);
    const auto want = direct(h, x);
    const Layout layouts[] = {
        {3, {{32, 2, 0, 1}, {64, 2, 1, 2}, {128, 22, 2, 5}}},
        {7, {{64, 6, 0, 3}, {256, 10, 1, 14}}},
        {9, {{32, 4, 0, 1}, {64, 44, 1, 2}}},
    };
    for (const auto& layout : layouts)
    {
        halvek::PartitionedConvolution conv;
        conv.prepareWithLayout(h.data(), (int) h.size(), 16, 1, layout);
        auto y = x;
        for (size_t pos = 0, k = 0; pos < y.size(); ++k)
        {
            const int n = std::min((int) (7 + 13 * (k % 5)), (int) (y.size() - pos));
            float* ch[1] = {y.data() + pos};
            conv.process(ch, 1, n);
            pos += (size_t) n;
        }
        expectClose(y, want, "layout with head " + std::to_string(layout.headPartitions));
    }
}

// Whatever the response and block, the chosen cut covers the whole response, and each level starts
// late enough in the response that its output is ready before it is played.
TEST(PartitionedConvolution, ChosenCutsCoverTheResponseAndKeepTime)
{
    for (const int length : {1, 100, 2400, 9600, 48000, 144000, 480000})
        for (const int block : {16, 32, 128, 512, 1024, 8192})
        {
            const auto layout = halvek::PartitionedConvolution::chooseLayout(length, block);
            const auto what = "length " + std::to_string(length) + " block " + std::to_string(block);
            ASSERT_GE(layout.headPartitions, 1) << what;
            long start = (long) layout.headPartitions * block;
            int previous = block;
            for (const auto& level : layout.levels)
            {
                EXPECT_LT(start, length) << what;
                EXPECT_GT(level.size, previous) << what;
                EXPECT_EQ(level.size % block, 0) << what;
                EXPECT_EQ(level.size & (level.size - 1), 0) << what;
                EXPECT_GE(level.count, 1) << what;
                EXPECT_LE(level.forwardPhase, level.inversePhase) << what;
                EXPECT_LT(level.inversePhase, level.size / block) << what;
                EXPECT_GE(start, level.size + (long) level.inversePhase * block) << what;
                start += (long) level.count * level.size;
                previous = level.size;
            }
            EXPECT_GE(start, length) << what;
            EXPECT_LT(start - length, layout.levels.empty() ? block : layout.levels.back().size) << what;
        }
}

// A room's response of three seconds, at the level the player gives every response (an energy of
// 1/64), against a full-scale signal: the float transforms stay within 3e-5 of the exact sum all
// along, the longest partitions included. Checked at every 61st sample (the exact sum of every
// sample would take minutes).
TEST(PartitionedConvolution, AThreeSecondResponseStaysWithinThreeHundredThousandthsOfTheExactSum)
{
    const int length = 144000;
    std::mt19937 rng(21);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    std::vector<float> h((size_t) length);
    double energy = 0.0;
    for (int i = 0; i < length; ++i)
    {
        h[(size_t) i] = gauss(rng) * std::exp(-3.0f * (float) i / (float) length);
        energy += (double) h[(size_t) i] * h[(size_t) i];
    }
    for (auto& v : h)
        v = (float) (v * 0.125 / std::sqrt(energy));
    const auto x = noise(length + 20000, 22);

    for (const int block : {32, 128, 512})
    {
        halvek::PartitionedConvolution conv;
        conv.prepare(h.data(), length, block, 1);
        auto y = x;
        for (size_t pos = 0; pos < y.size(); pos += (size_t) block)
        {
            float* ch[1] = {y.data() + pos};
            conv.process(ch, 1, (int) std::min<size_t>((size_t) block, y.size() - pos));
        }
        double worst = 0.0;
        for (size_t n = 0; n < y.size(); n += 61)
        {
            double exact = 0.0;
            for (size_t k = 0; k < h.size() && k <= n; ++k)
                exact += (double) h[k] * x[n - k];
            worst = std::max(worst, std::abs(y[n] - exact));
        }
        EXPECT_LT(worst, 3e-5) << "block " << block;
    }
}

// With a long response the channel brought level must also take the long partitions' pending work.
class PartitionedConvolutionLeftBehind : public testing::TestWithParam<std::pair<int, int>>
{
};

TEST_P(PartitionedConvolutionLeftBehind, AChannelLeftBehindContinuesAsTheOneCopiedIntoIt)
{
    const auto [length, block] = GetParam();
    const auto h = noise(length, 4);
    const int total = 3 * length;
    const auto x = noise(total, 5);
    halvek::PartitionedConvolution conv;
    conv.prepare(h.data(), (int) h.size(), block, 2);

    // Stereo with a different right side, then mono for a while (the right side falls behind), then
    // the right side is brought level and both play the same signal again.
    std::vector<float> left = x, right = noise(total, 6);
    auto run = [&](int from, int to, int channels)
    {
        for (int pos = from; pos < to; pos += 100)
        {
            float* ch[2] = {left.data() + pos, right.data() + pos};
            conv.process(ch, channels, std::min(100, to - pos));
        }
    };
    run(0, length, 2);
    run(length, 2 * length, 1);
    conv.copyChannel(0, 1);
    std::copy(x.begin() + 2 * length, x.end(), right.begin() + 2 * length);
    run(2 * length, total, 2);

    expectClose(left, direct(h, x), "left");
    for (int i = 2 * length; i < total; ++i)
        ASSERT_EQ(right[(size_t) i], left[(size_t) i]) << i;
}

INSTANTIATE_TEST_SUITE_P(ShortAndLong, PartitionedConvolutionLeftBehind,
                         testing::Values(std::pair{1500, 128}, std::pair{6000, 16}));

TEST(PartitionedConvolution, ProcessingAndResettingAllocateNothing)
{
    if (!sorvane::test::allocationCountingAvailable())
        GTEST_SKIP() << "allocations are not counted under this sanitizer";
    for (const int length : {9600, 144000})
    {
        const auto h = noise(length, 7);
        halvek::PartitionedConvolution conv;
        conv.prepare(h.data(), (int) h.size(), 128, 2);
        auto a = noise(8192, 8), b = noise(8192, 9);
        float* ch[2] = {a.data(), b.data()};
        sorvane::test::startCountingAllocations();
        for (int i = 0; i < 40; ++i) // past the longest partition's first output
            conv.process(ch, 2, 8192);
        conv.process(ch, 1, 77);
        conv.copyChannel(0, 1);
        conv.process(ch, 2, 512);
        conv.reset();
        EXPECT_EQ(sorvane::test::stopCountingAllocations(), 0) << length;
    }
}
} // namespace

namespace
{
// Every multiply-add this machine can run gives what the portable one gives, up to the rounding of
// fused multiply-adds, on a response long enough for several partition sizes.
TEST(PartitionedConvolution, EveryKernelTheMachineHasMatchesThePortableOne)
{
    using Kernel = halvek::PartitionedConvolution::Kernel;
    const auto h = noise(20000, 31);
    const auto x = noise(24000, 32);
    auto run = [&](Kernel kernel)
    {
        halvek::PartitionedConvolution conv;
        conv.useKernel(kernel);
        conv.prepare(h.data(), (int) h.size(), 32, 1);
        EXPECT_EQ(conv.getKernel(), kernel);
        auto y = x;
        for (size_t pos = 0; pos < y.size(); pos += 32)
        {
            float* ch[1] = {y.data() + pos};
            conv.process(ch, 1, 32);
        }
        return y;
    };
    const auto portable = run(Kernel::Portable);
    double peak = 0.0;
    for (float v : portable)
        peak = std::max(peak, (double) std::abs(v));
    for (const auto kernel : {Kernel::Avx2, Kernel::Avx512})
    {
        if ((int) kernel > (int) halvek::PartitionedConvolution::widestKernel())
            continue;
        const auto y = run(kernel);
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR(y[i], portable[i], 1e-6 * peak) << "kernel " << (int) kernel << " sample " << i;
    }
}
} // namespace
