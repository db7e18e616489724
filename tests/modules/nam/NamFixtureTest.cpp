#include "modules/nam/NamConvKernel.h"
#include "modules/nam/NamEngine.h"
#include "modules/nam/NamModelLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
const std::string fixtureDir = std::string(SORVANE_SHARED_FIXTURES_DIR) + "/nam/";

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

std::vector<float> render(const std::string& model, bool fast, int block, int maxBlock)
{
    halvek::nam::LoadOptions options;
    options.fastMath = fast;
    options.maxBlockSize = maxBlock;
    auto m = halvek::nam::ModelLoader::loadFile(fixtureDir + model + ".nam", options);
    const auto input = readF32(fixtureDir + "input_48k.f32");
    std::vector<float> out(input.size(), 0.0f);
    for (size_t pos = 0; pos < input.size(); pos += static_cast<size_t>(block))
    {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), input.size() - pos));
        m->process(input.data() + pos, out.data() + pos, n);
    }
    return out;
}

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
    // Both kernel flavours: the baseline one runs on CPUs without AVX2.
    for (const bool baseline : {false, true})
    {
        halvek::nam::forceBaselineConvKernels(baseline);
        for (const auto& f : fixtures)
            for (const bool fast : {false, true})
            {
                const auto expected = readF32(fixtureDir + f.name + (fast ? ".fast.f32" : ".exact.f32"));
                std::vector<int> blocks = {64};
                if (f.waveNet)
                    blocks.insert(blocks.end(), {1, 37, 4096});
                for (const int block : blocks)
                    expectMatches(render(f.name, fast, block, block), expected,
                                  std::string(f.name) + (fast ? " fast" : " exact") + " block " +
                                      std::to_string(block) + (baseline ? " baseline" : ""));
            }
    }
    halvek::nam::forceBaselineConvKernels(false);
}

TEST(NamFixtures, BlocksLargerThanThePreparedMaximumAreCutInternally)
{
    expectMatches(render("wavenet_a2_max", true, 4096, 64), readF32(fixtureDir + "wavenet_a2_max.fast.f32"),
                  "a2_max 4096 over 64");
    expectMatches(render("lstm", false, 1000, 64), readF32(fixtureDir + "lstm.exact.f32"), "lstm 1000 over 64");
}
