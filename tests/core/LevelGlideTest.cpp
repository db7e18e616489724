#include "core/LevelGlide.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace
{
// Runs blocks of ones through a glide, handing it one level per block at the block's last sample (as
// the processor does for a host that hands one value per block), and keeps what comes out.
struct GlideRun
{
    LevelGlide glide;
    int block;
    int delay;
    std::int64_t position = 0;
    std::vector<float> out;

    GlideRun(int blockIn, int delayIn) : block(blockIn), delay(delayIn) { glide.jumpTo(1.0f, -1); }

    // Hands the level for the next block; true when the glide then has no point still to reach.
    bool hand(float gain)
    {
        glide.addPoint(position + block - 1, gain);
        return glide.isSteady();
    }

    void play()
    {
        std::vector<float> samples((size_t) block, 1.0f);
        float* channels[] = { samples.data() };
        glide.apply(channels, 1, block, position, delay);
        out.insert(out.end(), samples.begin(), samples.end());
        position += block;
    }
};

float dB(float gain)
{
    return 20.0f * std::log10(gain);
}
} // namespace

// A level handed unchanged block after block costs no work per sample once the glide has played the
// last change: the glide is steady right after the unchanged level is handed, and stays so. A change
// after a long hold still ramps from the end of the block before it, across its own block only,
// whatever the delay behind which the level acts.
TEST(LevelGlide, AHeldLevelKeepsTheGlideSteadyAndAChangeAfterItRampsOverItsOwnBlock)
{
    struct Case
    {
        int block;
        int delay;
    };
    for (const auto& c : { Case { 64, 0 }, Case { 256, 0 }, Case { 64, 100 }, Case { 128, 1000 } })
    {
        SCOPED_TRACE(testing::Message() << "block " << c.block << ", delay " << c.delay);
        GlideRun run(c.block, c.delay);
        const int heldBlocks = 20, changeBlock = 10;
        // Blocks until the stream behind the delay has passed a point handed for the current block.
        const int lag = (c.delay + c.block - 1) / c.block;
        for (int b = 0; b < heldBlocks; ++b)
        {
            const float gain = b < changeBlock ? 1.0f : 0.5f;
            const bool steady = run.hand(gain);
            const bool changePlaying = b >= changeBlock && b <= changeBlock + lag;
            EXPECT_EQ(steady, !changePlaying) << "block " << b;
            run.play();
        }
        EXPECT_FLOAT_EQ(run.glide.getGain(), 0.5f);

        // The ramp runs from the previous block's last sample to the changed block's last, straight in
        // dB, and meets the audio `delay` samples late.
        const auto rampStart = (std::int64_t) changeBlock * c.block - 1 + c.delay;
        for (std::int64_t k = 0; k < (std::int64_t) run.out.size(); ++k)
        {
            const double t = std::clamp((double) (k - rampStart) / c.block, 0.0, 1.0);
            const double expectedDb = dB(0.5f) * t;
            ASSERT_NEAR(dB(run.out[(size_t) k]), expectedDb, 1.0e-4) << "sample " << k;
        }
    }
}

// A host that hands its points at sample offsets, each block holding from where the last one left
// off: points at the level the curve already holds add no work, and a point that changes the level
// after them ramps from the last held sample.
TEST(LevelGlide, HostPointsAtTheHeldLevelKeepTheGlideSteady)
{
    LevelGlide glide;
    glide.jumpTo(0.5f, -1);
    std::int64_t start = 0;
    for (int b = 0; b < 4; ++b, start += 64)
    {
        glide.holdUntil(start - 1);
        glide.addPoint(start + 10, 0.5f);
        glide.addPoint(start + 63, 0.5f);
        EXPECT_TRUE(glide.isSteady()) << "block " << b;
        std::vector<float> samples(64, 1.0f);
        float* channels[] = { samples.data() };
        glide.apply(channels, 1, 64, start, 0);
        for (float s : samples)
            ASSERT_EQ(s, 0.5f);
    }
    glide.holdUntil(start - 1);
    glide.addPoint(start + 31, 0.25f);
    EXPECT_FALSE(glide.isSteady());
    std::vector<float> samples(64, 1.0f);
    float* channels[] = { samples.data() };
    glide.apply(channels, 1, 64, start, 0);
    // Halfway between the last held sample and the new point: halfway in dB (-6 dB to -12 dB).
    EXPECT_NEAR(dB(samples[15]), 0.5 * (dB(0.5f) + dB(0.25f)), 1.0e-3);
    EXPECT_FLOAT_EQ(samples[31], 0.25f);
    EXPECT_FLOAT_EQ(samples[63], 0.25f);
    EXPECT_TRUE(glide.isSteady());
}
