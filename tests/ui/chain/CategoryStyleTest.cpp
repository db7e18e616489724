/*
 * Runs one table of category numbers through the name, colour and icon lookups, so that the three
 * agree on which numbers are known: 0 to 10 have an icon and a name of their own, while -7, -1 and
 * 11 get "Unknown", one grey and a null icon.
 */
#include "ui/chain/CategoryStyle.h"

#include "support/GuiTestSupport.h"

#include <gtest/gtest.h>

TEST(CategoryStyle, NameColourAndIconOfEveryValue)
{
    struct Case
    {
        int category;
        const char* name;
        juce::uint32 argb;
        bool icon;
    };
    const Case cases[] = {
        {0, "Booster", 0xff5e7a94, true},    {1, "Amp", 0xffa0662a, true},       {2, "Comp", 0xff4878a8, true},
        {3, "Cab", 0xff6a8a3a, true},        {4, "Reverb", 0xff7a5e94, true},    {5, "Delay", 0xff2a8a8a, true},
        {6, "Modulation", 0xffa84878, true}, {7, "Gate", 0xffd46a6a, true},      {8, "EQ", 0xff4fa8e0, true},
        {9, "NAM", 0xff6c8cff, true},        {10, "IR", 0xffe0a24a, true},       {-1, "Unknown", 0xff555555, false},
        {11, "Unknown", 0xff555555, false},  {-7, "Unknown", 0xff555555, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(halvek::categoryDisplayName(c.category), c.name) << c.category;
        EXPECT_EQ(halvek::categoryColour(c.category).getARGB(), c.argb) << c.category;
        const auto icon = halvek::createCategoryIcon(c.category);
        EXPECT_EQ(icon != nullptr, c.icon) << c.category;
        if (icon != nullptr)
            EXPECT_FALSE(icon->getDrawableBounds().isEmpty()) << c.category;
        EXPECT_TRUE(sorvane::test::missingGlyphs(c.name).isEmpty()) << c.name;
    }
    // The enumerators must lead to the same entries as the plain numbers: Eq to the colour of 8,
    // Nam to the name in row 9.
    EXPECT_EQ(halvek::categoryColour(Category::Eq), halvek::categoryColour(8));
    EXPECT_EQ(halvek::categoryDisplayName(Category::Nam), "NAM");
}
