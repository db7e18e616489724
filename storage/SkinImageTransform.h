#pragma once

namespace halvek
{
// Where one skin image sits in its target area: centre as fractions of the area's width and
// height, width as a fraction of the area's width.
struct SkinImageTransform
{
    float cx = 0.5f;
    float cy = 0.5f;
    float scale = 1.0f;
};
} // namespace halvek
