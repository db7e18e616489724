/*
 * Plays stored captures through the loader and the model and checks the samples against stored
 * reference renders, in exact and fast math, at several block sizes and in the kernel flavours the
 * machine can run. A render loads a model, feeds it the shared input slice by slice and returns
 * the output, which expectMatches holds to a tolerance. Wider captures are built from random
 * weights, with the baseline flavour as their reference. The kernel limit lives outside the
 * models, so it is set before a load and put back afterwards.
 */
#include "modules/nam/NamConvKernel.h"
#include "modules/nam/NamEngine.h"
#include "modules/nam/NamModelLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace
{
const std::string fixtureDir = std::string(SORVANE_TEST_FIXTURES_DIR) + "/nam/";

// Takes the raw bytes as floats in the machine's own byte order; the division drops a trailing
// partial one, so 10 bytes give 2 samples. A file that cannot be opened records a failure, yet the
// test runs on with an empty result.
std::vector<float> readF32(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

struct Fixture
{
    const char* name;
    bool waveNet;
};

const Fixture fixtures[] = {{"wavenet", true},
                            {"lstm", false},
                            {"wavenet_condition_dsp", true},
                            {"wavenet_a2_max", true},
                            {"slimmable_wavenet", true},
                            {"slimmable_container", true}};

std::vector<float> render(halvek::nam::Model& m, int block);

std::vector<float> render(const std::string& model, bool fast, int block, int maxBlock)
{
    halvek::nam::LoadOptions options;
    options.fastMath = fast;
    options.maxBlockSize = maxBlock;
    auto m = halvek::nam::ModelLoader::loadFile(fixtureDir + model + ".nam", options);
    return render(*m, block);
}

// The model carries its state from slice to slice, so the output continues from whatever it played
// before. A block of 0 would never advance the loop. The last slice may be shorter: 100 samples in
// blocks of 37 go in as 37, 37 and 26.
std::vector<float> render(halvek::nam::Model& m, int block)
{
    const auto input = readF32(fixtureDir + "input_48k.f32");
    std::vector<float> out(input.size(), 0.0f);
    for (size_t pos = 0; pos < input.size(); pos += static_cast<size_t>(block))
    {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), input.size() - pos));
        m.process(input.data() + pos, out.data() + pos, n);
    }
    return out;
}

// The largest single error decides, against a limit that grows with the reference's level but
// stays at 1e-4 or above: an rms of 0.2 allows 1e-4, an rms of 3 allows 3e-4. A size mismatch
// returns before the loop could index past the end of got; the calling test carries on.
void expectMatches(const std::vector<float>& got, const std::vector<float>& expected, const std::string& what)
{
    ASSERT_EQ(got.size(), expected.size()) << what;
    double sq = 0.0, worst = 0.0;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        sq += static_cast<double>(expected[i]) * expected[i];
        worst = std::max(worst, static_cast<double>(std::fabs(got[i] - expected[i])));
    }
    const double rms = std::sqrt(sq / static_cast<double>(expected.size()));
    EXPECT_LE(worst, 1e-4 * std::max(1.0, rms)) << what << " (rms " << rms << ")";
}
} // namespace

TEST(NamFixtures, EveryCaptureMatchesTheReferenceInExactAndFastMathAtEveryBlockSize)
{
    // Every kernel flavour this machine can run: the narrower ones run on other CPUs.
    using halvek::nam::ConvKernelFlavour;
    for (const auto flavour : {ConvKernelFlavour::Avx512, ConvKernelFlavour::Avx2, ConvKernelFlavour::Baseline})
    {
        // The casts compare flavours by rank, which needs the enum to place narrower ones below
        // wider ones.
        if (static_cast<int>(flavour) > static_cast<int>(halvek::nam::bestConvKernelFlavour()))
            continue;
        halvek::nam::limitConvKernels(flavour);
        const char* flavourName = flavour == ConvKernelFlavour::Avx512 ? " avx512"
                                  : flavour == ConvKernelFlavour::Avx2 ? " avx2"
                                                                       : " baseline";
        for (const auto& f : fixtures)
            for (const bool fast : {false, true})
            {
                const auto expected = readF32(fixtureDir + f.name + (fast ? ".fast.f32" : ".exact.f32"));
                // 37 is no multiple of any register width, so it leaves a remainder in vector
                // loops. Each render prepares the model for exactly the block it uses, so no block
                // exceeds the maximum here.
                std::vector<int> blocks = {64};
                if (f.waveNet)
                    blocks.insert(blocks.end(), {1, 37, 4096});
                for (const int block : blocks)
                    expectMatches(render(f.name, fast, block, block), expected,
                                  std::string(f.name) + (fast ? " fast" : " exact") + " block " +
                                      std::to_string(block) + flavourName);
            }
    }
    // The last pass leaves the limit at the baseline; without this line, later tests in the same
    // process would run under it.
    halvek::nam::limitConvKernels(ConvKernelFlavour::Avx512);
}

TEST(NamFixtures, BlocksLargerThanThePreparedMaximumAreCutInternally)
{
    // 4096 is exactly 64 parts of 64, while 1000 is 15 full parts and 40 samples over, so both an
    // even and an uneven cut are covered.
    expectMatches(render("wavenet_a2_max", true, 4096, 64), readF32(fixtureDir + "wavenet_a2_max.fast.f32"),
                  "a2_max 4096 over 64");
    expectMatches(render("lstm", false, 1000, 64), readF32(fixtureDir + "lstm.exact.f32"), "lstm 1000 over 64");
}

namespace
{
// The capture's text with every object opened by `count` members no reader knows (texts, numbers,
// lists and objects), ahead of its own members.
std::string paddedWithUnknownMembers(const nlohmann::json& value, int count)
{
    if (value.is_array())
    {
        std::string text = "[";
        for (const auto& element : value)
            text += (text.size() > 1 ? "," : "") + paddedWithUnknownMembers(element, count);
        return text + "]";
    }
    if (!value.is_object())
        return value.dump();
    std::string text = "{";
    for (int i = 0; i < count; ++i)
        text += "\"note" + std::to_string(i) + "\":" + (i % 3 == 0 ? "\"x\"," : i % 3 == 1 ? "[1,{\"a\":2}]," : "0.5,");
    for (const auto& [key, member] : value.items())
        text += nlohmann::json(key).dump() + ":" + paddedWithUnknownMembers(member, count) + ",";
    // Each member was written with a comma after it, so the last comma becomes the closing brace.
    // An empty object relies on a count of at least 1: with 0 the opening brace would be
    // overwritten instead.
    text.back() = '}';
    return text;
}
} // namespace

// Objects of thousands of members are read keeping only the names that captures use: every capture
// plays the same with more unknown members ahead of each of its own than any object keeps whole.
TEST(NamFixtures, EveryCapturePlaysTheSameAmongThousandsOfUnknownMembers)
{
    for (const auto& f : fixtures)
    {
        std::ifstream in(fixtureDir + f.name + ".nam");
        const auto padded = paddedWithUnknownMembers(nlohmann::json::parse(in), 1500);
        halvek::nam::LoadOptions options;
        options.fastMath = false;
        options.maxBlockSize = 64;
        auto model = halvek::nam::ModelLoader::loadText(padded, options);
        // Exact equality can be asked for because both models run with the same flavour, math mode
        // and block size, and differ only in the text they were read from.
        EXPECT_EQ(render(*model, 64), render(f.name, false, 64, 64)) << f.name;
    }
}

// The fixtures are narrow; the kernels for the common wide captures (A1 standard 16/8 channels, where
// the widest flavour holds a whole column in one register, and A1 lite 12/6) are checked against the
// baseline flavour.
class WideCaptures : public testing::TestWithParam<std::pair<int, int>>
{
};

TEST_P(WideCaptures, GiveTheSameOutputInEveryKernelFlavour)
{
    using halvek::nam::ConvKernelFlavour;
    const auto [wide, narrow] = GetParam();
    const std::vector<int> dilations = {1, 2, 4, 8, 16, 32, 64};
    auto layerArray = [&](int in, int channels, int head, bool headBias)
    {
        return nlohmann::json{{"input_size", in},     {"condition_size", 1}, {"head_size", head},
                              {"channels", channels}, {"kernel_size", 3},    {"dilations", dilations},
                              {"activation", "Tanh"}, {"gated", false},      {"head_bias", headBias}};
    };
    // The loader refuses a weight list of the wrong length, so this must follow layerArray: the
    // input mix, then per layer the 3-tap convolution with bias, the condition mix and the 1x1
    // with bias, then the head. For 16/8 the two arrays need 7648 and 2097 weights; with the one
    // extra value the list holds 9746.
    auto count = [&](size_t in, size_t c, size_t head, bool headBias)
    { return in * c + dilations.size() * (c * c * 3 + c + c + c * c + c) + c * head + (headBias ? head : 0); };
    nlohmann::json capture = {{"version", "0.5.4"}, {"architecture", "WaveNet"}, {"sample_rate", 48000}};
    capture["config"] = {{"layers", {layerArray(1, wide, narrow, false), layerArray(wide, narrow, 1, true)}},
                         {"head", nullptr},
                         {"head_scale", 0.02}};
    std::mt19937 rng(99);
    std::normal_distribution<float> weight(0.0f, 0.15f);
    const auto w = static_cast<size_t>(wide), n = static_cast<size_t>(narrow);
    std::vector<float> weights(count(1, w, n, false) + count(w, n, 1, true) + 1);
    for (auto& w : weights)
        w = weight(rng);
    capture["weights"] = weights;

    std::uniform_real_distribution<float> sample(-0.8f, 0.8f);
    std::vector<float> input(3000);
    for (auto& x : input)
        x = sample(rng);

    // The limit is set before the load, so it covers both preparing and running the model. Each
    // call loads a model of its own, so no state passes between renders.
    auto renderWith = [&](ConvKernelFlavour flavour, bool fast, int block)
    {
        halvek::nam::limitConvKernels(flavour);
        halvek::nam::LoadOptions options;
        options.fastMath = fast;
        options.maxBlockSize = block;
        auto m = halvek::nam::ModelLoader::loadJson(capture, options);
        std::vector<float> out(input.size(), 0.0f);
        for (size_t pos = 0; pos < input.size(); pos += static_cast<size_t>(block))
        {
            const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), input.size() - pos));
            m->process(input.data() + pos, out.data() + pos, n);
        }
        return out;
    };
    for (const bool fast : {false, true})
    {
        // One baseline render at block 64 serves both block sizes, so the runs at 37 also show
        // that the slicing leaves the output unchanged within the tolerance.
        const auto reference = renderWith(ConvKernelFlavour::Baseline, fast, 64);
        for (const auto flavour : {ConvKernelFlavour::Avx512, ConvKernelFlavour::Avx2})
            for (const int block : {64, 37})
                if (static_cast<int>(flavour) <= static_cast<int>(halvek::nam::bestConvKernelFlavour()))
                    expectMatches(renderWith(flavour, fast, block), reference,
                                  "capture " + std::to_string(wide) + "/" + std::to_string(narrow) +
                                      (fast ? " fast" : " exact") + " flavour " +
                                      std::to_string(static_cast<int>(flavour)) + " block " + std::to_string(block));
    }
    halvek::nam::limitConvKernels(ConvKernelFlavour::Avx512);
}

INSTANTIATE_TEST_SUITE_P(NamFixtures, WideCaptures, testing::Values(std::make_pair(16, 8), std::make_pair(12, 6)));
