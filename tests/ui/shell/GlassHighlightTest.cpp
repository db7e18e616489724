#include "ui/shell/GlassHighlight.h"

#include "support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace t = sorvane::test;

namespace
{
// A black card of the given size with the sheen drawn over it.
juce::Image glass(int w, int h, float corner, float amount)
{
    juce::Image image(juce::Image::RGB, w, h, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::black);
    halvek::drawGlassHighlight(g, image.getBounds().toFloat(), corner, amount);
    return image;
}

int level(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getGreen();
}
} // namespace

TEST(GlassHighlight, StrengthFollowsTheClampedAmount)
{
    for (const float none : {0.0f, 0.01f, -0.5f})
    {
        const auto image = glass(100, 100, 0.0f, none);
        EXPECT_FALSE(t::anyPixelDiffers(image, image.getBounds(), juce::Colours::black, 0)) << none;
    }

    const auto full = glass(100, 100, 0.0f, 1.0f);
    // Gradient from 0.16 white at the top to nothing at half the height.
    EXPECT_NEAR(level(full, 50, 5), juce::roundToInt(255 * 0.16f * (1.0f - 5.5f / 50.0f)), 3);
    EXPECT_LE(level(full, 50, 50), 1);
    EXPECT_FALSE(t::anyPixelDiffers(full, {0, 51, 100, 49}, juce::Colours::black, 0));
    // The line at y 0.6 lies over the gradient's brightest row.
    EXPECT_GT(level(full, 50, 0), level(full, 50, 2) + 30);

    const auto beyond = glass(100, 100, 0.0f, 3.0f);
    for (int y : {0, 5, 20, 40})
        EXPECT_EQ(level(beyond, 50, y), level(full, 50, y)) << y;

    const auto half = glass(100, 100, 0.0f, 0.5f);
    EXPECT_NEAR(level(half, 50, 5), level(full, 50, 5) / 2, 2);
}

TEST(GlassHighlight, ShortCardsStillGetSixPixels)
{
    const auto card = glass(60, 8, 0.0f, 1.0f);
    EXPECT_GT(level(card, 30, 4), 0) << "below half of an 8 px card";
    EXPECT_LE(level(card, 30, 6), 1);
}

TEST(GlassHighlight, LineRunsBetweenTheCorners)
{
    const auto card = glass(100, 60, 8.0f, 1.0f);
    // Row 0 at x 6 is inside the rounded clip but before the line; at x 9 the line is there.
    EXPECT_GT(level(card, 9, 0), level(card, 6, 0) + 20);
    EXPECT_GT(level(card, 90, 0), level(card, 93, 0) + 20);
    EXPECT_EQ(level(card, 0, 0), 0) << "clipped to the rounded card";
}
