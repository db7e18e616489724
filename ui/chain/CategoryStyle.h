#pragma once

#include "modules/EffectModule.h"

#include <array>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace halvek
{
// The one vocabulary every chain view uses for a gear category: its display name, colour and icon.
// Every function takes any integer; a value outside 0..10 (no gear, or a type this build does not
// know) reads as "Unknown" in grey and has no icon.
inline constexpr juce::uint32 unknownCategoryArgb = 0xff555555;
inline constexpr const char* unknownCategoryName = "Unknown";

juce::Colour categoryColour(int category);
juce::String categoryDisplayName(int category);
inline juce::Colour categoryColour(Category category)
{
    return categoryColour((int) category);
}
inline juce::String categoryDisplayName(Category category)
{
    return categoryDisplayName((int) category);
}

// A new drawable of the category's icon, drawn in its own colours; null outside 0..10.
std::unique_ptr<juce::Drawable> createCategoryIcon(int category);

// The gear selector's tabs from top to bottom.
inline constexpr std::array<int, 11> categoryTabOrder{7, 0, 1, 2, 3, 6, 5, 4, 8, 9, 10};
} // namespace halvek
