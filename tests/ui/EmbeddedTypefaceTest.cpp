/*
 * Asks for the embedded typeface by weight index and compares pointers, so that it checks the
 * sharing of typeface objects as well as their names.
 */
#include "ui/shell/EmbeddedTypeface.h"

#include <gtest/gtest.h>

TEST(EmbeddedTypeface, WeightsAndCache)
{
    const auto regular = sorvane::theme::getEmbeddedTypeface(0);
    const auto medium = sorvane::theme::getEmbeddedTypeface(1);
    const auto bold = sorvane::theme::getEmbeddedTypeface(2);
    ASSERT_NE(regular, nullptr);
    ASSERT_NE(medium, nullptr);
    ASSERT_NE(bold, nullptr);
    EXPECT_NE(regular.get(), medium.get());
    EXPECT_NE(regular.get(), bold.get());
    EXPECT_EQ(regular->getName(), "Inter");
    // Indexes outside 0 to 2 fall back to the regular object itself.
    EXPECT_EQ(sorvane::theme::getEmbeddedTypeface(5).get(), regular.get());
    EXPECT_EQ(sorvane::theme::getEmbeddedTypeface(-1).get(), regular.get());
    EXPECT_EQ(sorvane::theme::getEmbeddedTypeface(2).get(), bold.get());
    EXPECT_EQ(bold->getStyle(), "Bold");
}
