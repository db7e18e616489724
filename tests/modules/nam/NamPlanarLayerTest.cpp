#include "modules/nam/NamConvKernel.h"
#include "modules/nam/NamModelLoader.h"
#include "support/AllocationCounter.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace
{
using halvek::nam::ConvKernelFlavour;

struct Shape
{
    int first, second, kernel;
    int headKernel = 1, headDilation = 1; // both arrays' heads; the legacy head keys when 1
};

// Two layer arrays of the given widths. With LeakyReLU every layer runs a fused kernel (planar for
// the narrow widths); PReLU with one slope per channel, all equal, computes the same function on the
// general path, which is the reference.
nlohmann::json twoArrays(const Shape& shape, bool general, std::mt19937& rng)
{
    const int first = shape.first, second = shape.second, kernel = shape.kernel;
    const std::vector<int> dilations = {1, 3, 8, 2, 29};
    auto activation = [&](int channels)
    {
        if (general)
            return nlohmann::json{{"type", "PReLU"}, {"negative_slopes", std::vector<float>(channels, 0.05f)}};
        return nlohmann::json{{"type", "LeakyReLU"}, {"negative_slope", 0.05f}};
    };
    auto layerArray = [&](int in, int channels, int head, bool headBias)
    {
        nlohmann::json a = {{"input_size", in},      {"condition_size", 1},    {"channels", channels},
                            {"kernel_size", kernel}, {"dilations", dilations}, {"activation", activation(channels)},
                            {"gating_mode", "none"}};
        if (shape.headKernel == 1)
        {
            a["head_size"] = head;
            a["head_bias"] = headBias;
        }
        else
            a["head"] = {{"out_channels", head},
                         {"kernel_size", shape.headKernel},
                         {"head_dilation", shape.headDilation},
                         {"bias", headBias}};
        return a;
    };
    auto count = [&](size_t in, size_t c, size_t head, bool headBias)
    {
        const auto k = static_cast<size_t>(kernel), hk = static_cast<size_t>(shape.headKernel);
        return in * c + dilations.size() * (c * c * k + c + c + c * c + c) + c * head * hk + (headBias ? head : 0);
    };
    nlohmann::json capture = {{"version", "0.6.0"}, {"architecture", "WaveNet"}};
    capture["config"] = {{"layers", {layerArray(1, first, second, false), layerArray(first, second, 1, true)}},
                         {"head_scale", 0.3}};
    const auto a = static_cast<size_t>(first), b = static_cast<size_t>(second);
    std::normal_distribution<float> weight(0.0f, 0.3f);
    std::vector<float> weights(count(1, a, b, false) + count(a, b, 1, true) + 1);
    for (auto& w : weights)
        w = weight(rng);
    capture["weights"] = weights;
    return capture;
}

std::vector<float> render(const nlohmann::json& capture, const std::vector<float>& input,
                          const std::vector<int>& blocks)
{
    halvek::nam::LoadOptions options;
    options.maxBlockSize = 160;
    options.prewarm = false;
    auto model = halvek::nam::ModelLoader::loadJson(capture, options);
    std::vector<float> out(input.size());
    size_t pos = 0;
    for (size_t b = 0; pos < input.size(); ++b)
    {
        const auto n = std::min(static_cast<size_t>(blocks[b % blocks.size()]), input.size() - pos);
        model->process(input.data() + pos, out.data() + pos, static_cast<int>(n));
        pos += n;
    }
    return out;
}
} // namespace

// Widths 1 … 6 and 8 and 12 run along time; 16 along the channels, feeding a narrow array. The heads
// run along time too where the array does (1×1, long and dilated); a width of 7 has no planar kernel,
// so a planar array's head of 7 outputs runs along the channels. Blocks of one frame, of odd sizes,
// of whole register multiples (up to the eight 16-frame vectors the widest kernels take at once) and
// above the prepared maximum; the input is long enough for every history to wrap around several times.
TEST(NamPlanarLayers, NarrowCapturesMatchTheGeneralPathInEveryFlavourAndBlockSize)
{
    const Shape cases[] = {{1, 1, 2},        {2, 3, 3},       {3, 5, 6},        {4, 6, 3},
                           {5, 2, 2},        {6, 8, 3},       {8, 12, 2},       {16, 3, 3},
                           {3, 3, 6, 16, 1}, {1, 2, 3, 5, 3}, {4, 12, 2, 2, 7}, {3, 7, 2, 4, 2}};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> sample(-0.8f, 0.8f);
    std::vector<float> input(2500);
    for (auto& x : input)
        x = sample(rng);
    const std::vector<int> blocks = {1, 37, 64, 16, 100, 5, 32, 48, 128, 160, 219};

    for (const auto& c : cases)
    {
        const auto seed = rng();
        std::mt19937 same(seed), again(seed);
        const auto fused = twoArrays(c, false, same);
        const auto general = twoArrays(c, true, again);
        const auto expected = render(general, input, {64});
        double sq = 0.0;
        for (const float y : expected)
            sq += static_cast<double>(y) * y;
        const double tolerance = 1e-4 * std::max(1.0, std::sqrt(sq / static_cast<double>(expected.size())));
        ASSERT_GT(sq, 1.0) << "the capture must not be silent";

        for (const auto flavour : {ConvKernelFlavour::Avx512, ConvKernelFlavour::Avx2, ConvKernelFlavour::Baseline})
        {
            if (static_cast<int>(flavour) > static_cast<int>(halvek::nam::bestConvKernelFlavour()))
                continue;
            halvek::nam::limitConvKernels(flavour);
            const auto got = render(fused, input, blocks);
            double worst = 0.0;
            for (size_t i = 0; i < got.size(); ++i)
                worst = std::max(worst, static_cast<double>(std::fabs(got[i] - expected[i])));
            EXPECT_LE(worst, tolerance) << c.first << "/" << c.second << " kernel " << c.kernel << " head "
                                        << c.headKernel << "×" << c.headDilation << " flavour "
                                        << static_cast<int>(flavour);
        }
    }
    halvek::nam::limitConvKernels(ConvKernelFlavour::Avx512);
}

// The planar heads write into their own history, which wraps around in place: no block allocates,
// in any flavour, above the prepared maximum included.
TEST(NamPlanarLayers, NarrowCapturesWithLongHeadsNeverAllocateWhileProcessing)
{
    if (!sorvane::test::allocationCountingAvailable())
        GTEST_SKIP() << "the sanitizer owns the allocator";
    std::mt19937 rng(5);
    const auto capture = twoArrays({3, 2, 6, 16, 3}, false, rng);
    std::vector<float> in(4096, 0.25f), out(4096);
    for (const auto flavour : {ConvKernelFlavour::Avx512, ConvKernelFlavour::Avx2, ConvKernelFlavour::Baseline})
    {
        if (static_cast<int>(flavour) > static_cast<int>(halvek::nam::bestConvKernelFlavour()))
            continue;
        halvek::nam::limitConvKernels(flavour);
        halvek::nam::LoadOptions options;
        options.maxBlockSize = 128;
        auto model = halvek::nam::ModelLoader::loadJson(capture, options);
        sorvane::test::startCountingAllocations();
        for (int round = 0; round < 20; ++round)
            for (const int n : {128, 1, 37, 300})
                model->process(in.data(), out.data(), n);
        EXPECT_EQ(sorvane::test::stopCountingAllocations(), 0) << "flavour " << static_cast<int>(flavour);
    }
    halvek::nam::limitConvKernels(ConvKernelFlavour::Avx512);
}
