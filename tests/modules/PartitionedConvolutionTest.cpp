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
    const auto inLeft = noise(4000, 2), inRight = noise(4000, 3);
    halvek::PartitionedConvolution conv;
    conv.prepare(h.data(), (int) h.size(), c.maxBlock, 2);
    ASSERT_EQ(conv.getResponseLength(), c.responseLength);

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
                                         Case{129, 128, "single"}, Case{9600, 128, "blocks"},
                                         Case{9600, 100, "odd"}, Case{2500, 128, "long"}, Case{700, 1024, "odd"}));

TEST(PartitionedConvolution, AChannelLeftBehindContinuesAsTheOneCopiedIntoIt)
{
    const auto h = noise(1500, 4);
    const auto x = noise(3000, 5);
    halvek::PartitionedConvolution conv;
    conv.prepare(h.data(), (int) h.size(), 128, 2);

    // Stereo with a different right side, then mono for a while (the right side falls behind), then
    // the right side is brought level and both play the same signal again.
    std::vector<float> left = x, right = noise(3000, 6);
    auto run = [&](size_t from, size_t to, int channels)
    {
        for (size_t pos = from; pos < to; pos += 100)
        {
            float* ch[2] = {left.data() + pos, right.data() + pos};
            conv.process(ch, channels, (int) std::min<size_t>(100, to - pos));
        }
    };
    run(0, 1000, 2);
    run(1000, 2000, 1);
    conv.copyChannel(0, 1);
    std::copy(x.begin() + 2000, x.end(), right.begin() + 2000);
    run(2000, 3000, 2);

    const auto reference = direct(h, x);
    expectClose(left, reference, "left");
    for (size_t i = 2000; i < 3000; ++i)
        ASSERT_EQ(right[i], left[i]) << i;
}

TEST(PartitionedConvolution, ProcessingAndResettingAllocateNothing)
{
    if (!sorvane::test::allocationCountingAvailable())
        GTEST_SKIP() << "allocations are not counted under this sanitizer";
    const auto h = noise(9600, 7);
    halvek::PartitionedConvolution conv;
    conv.prepare(h.data(), (int) h.size(), 128, 2);
    auto a = noise(512, 8), b = noise(512, 9);
    float* ch[2] = {a.data(), b.data()};
    sorvane::test::startCountingAllocations();
    conv.process(ch, 2, 128);
    conv.process(ch, 1, 77);
    conv.copyChannel(0, 1);
    conv.process(ch, 2, 512);
    conv.reset();
    EXPECT_EQ(sorvane::test::stopCountingAllocations(), 0);
}
} // namespace
