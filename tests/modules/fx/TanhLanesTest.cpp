#include "modules/fx/TanhLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Distance in units in the last place between two finite floats of the same sign.
long ulpsApart(float a, float b)
{
    int ia, ib;
    std::memcpy(&ia, &a, sizeof ia);
    std::memcpy(&ib, &b, sizeof ib);
    return std::labs((long) ia - (long) ib);
}
} // namespace

// The saturators' tanh stays within 4 units in the last place of the exact value everywhere it is
// taken: around the switch between its two forms at 0.5, down to subnormals and out to where
// tanh is 1 in float; each lane on its own.
TEST(TanhLanes, WithinFourUlpsOfTheExactValue)
{
    std::vector<float> xs;
    for (float x = 1e-30f; x < 20.0f; x *= 1.0003f)
        xs.push_back(x);
    for (float x = 0.49f; x < 0.51f; x = std::nextafter(x, 1.0f))
        xs.push_back(x);
    xs.push_back(std::numeric_limits<float>::denorm_min());
    xs.push_back(88.0f);
    long worst = 0;
    for (size_t i = 0; i + 3 < xs.size(); i += 3)
    {
        const halvek::TanhFloat4 x = { xs[i], -xs[i + 1], xs[i + 2], -1.0f };
        const auto y = halvek::tanhLanes(x);
        for (int lane = 0; lane < 3; ++lane)
        {
            const float exact = (float) std::tanh((double) x[lane]);
            ASSERT_EQ(std::signbit(y[lane]), std::signbit(exact)) << x[lane];
            worst = std::max(worst, ulpsApart(std::fabs(y[lane]), std::fabs(exact)));
            ASSERT_LE(ulpsApart(std::fabs(y[lane]), std::fabs(exact)), 4) << x[lane];
        }
        ASSERT_EQ(y[3], (float) std::tanh(-1.0)) << "a lane does not take its neighbours' form";
    }
    RecordProperty("worst_ulps", (int) worst);
}

TEST(TanhLanes, ZerosInfinitiesAndNaN)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const auto y = halvek::tanhLanes(halvek::TanhFloat4 { -0.0f, inf, -inf, std::nanf("") });
    EXPECT_EQ(y[0], 0.0f);
    EXPECT_TRUE(std::signbit(y[0]));
    EXPECT_EQ(y[1], 1.0f);
    EXPECT_EQ(y[2], -1.0f);
    EXPECT_TRUE(std::isnan(y[3]));
}
