/*
 * Maps a category number to its name, colour and icon through one constant table. The public
 * functions share a single bounds-checked lookup and choose their own fallback when it finds no
 * row, so callers can pass a raw integer without checking it first.
 */
#include "ui/chain/CategoryStyle.h"

#include <BinaryData.h>

namespace halvek
{
namespace
{
// Holds plain pointers only: the names are literals and the icons point into the embedded binary
// data, so nothing here is owned or freed.
struct CategoryRow
{
    const char* name;
    juce::uint32 argb;
    const char* icon;
    int iconSize;
};

// Indexed by Category value.
const std::array<CategoryRow, 11> rows{{
    {"Booster", 0xff5e7a94, BinaryData::booster_slim_svg, BinaryData::booster_slim_svgSize},
    {"Amp", 0xffa0662a, BinaryData::amp_slim_svg, BinaryData::amp_slim_svgSize},
    {"Comp", 0xff4878a8, BinaryData::comp_slim_svg, BinaryData::comp_slim_svgSize},
    {"Cab", 0xff6a8a3a, BinaryData::cab_slim_svg, BinaryData::cab_slim_svgSize},
    {"Reverb", 0xff7a5e94, BinaryData::reverb_slim_svg, BinaryData::reverb_slim_svgSize},
    {"Delay", 0xff2a8a8a, BinaryData::delay_slim_svg, BinaryData::delay_slim_svgSize},
    {"Modulation", 0xffa84878, BinaryData::modulation_slim_svg, BinaryData::modulation_slim_svgSize},
    {"Gate", 0xffd46a6a, BinaryData::gate_slim_svg, BinaryData::gate_slim_svgSize},
    {"EQ", 0xff4fa8e0, BinaryData::eq_slim_svg, BinaryData::eq_slim_svgSize},
    {"NAM", 0xff6c8cff, BinaryData::nam_slim_svg, BinaryData::nam_slim_svgSize},
    {"IR", 0xffe0a24a, BinaryData::ir_slim_svg, BinaryData::ir_slim_svgSize},
}};

// The position in the table is the key: 1 gives "Amp", while -1 and 11 give null. Reordering rows
// would silently restyle every category that moved.
const CategoryRow* rowFor(int category)
{
    return category >= 0 && category < (int) rows.size() ? &rows[(size_t) category] : nullptr;
}
} // namespace

juce::Colour categoryColour(int category)
{
    const auto* row = rowFor(category);
    return juce::Colour(row != nullptr ? row->argb : unknownCategoryArgb);
}

juce::String categoryDisplayName(int category)
{
    const auto* row = rowFor(category);
    return row != nullptr ? row->name : unknownCategoryName;
}

std::unique_ptr<juce::Drawable> createCategoryIcon(int category)
{
    const auto* row = rowFor(category);
    if (row == nullptr)
        return nullptr;
    // Parses the embedded SVG anew on each call, so every caller owns a separate drawable.
    return juce::Drawable::createFromImageData(row->icon, (size_t) row->iconSize);
}
} // namespace halvek
