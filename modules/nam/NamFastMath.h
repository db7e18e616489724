#pragma once

#include <cmath>

namespace halvek::nam
{
// The rational tanh approximation that the NAM ecosystem trains and renders with; captures are
// voiced against it, so the constants must stay exactly these.
inline float fastTanh(float x) noexcept
{
    const float ax = std::fabs(x);
    const float x2 = x * x;
    return (x * (2.45550750702956f + 2.45550750702956f * ax + (0.893229853513558f + 0.821226666969744f * ax) * x2)) /
           (2.44506634652299f + (2.44506634652299f + x2) * std::fabs(x + 0.814642734961073f * x * ax));
}

inline float fastSigmoid(float x) noexcept
{
    return 0.5f * (fastTanh(0.5f * x) + 1.0f);
}

inline float exactSigmoid(float x) noexcept
{
    return 1.0f / (1.0f + std::exp(-x));
}
} // namespace halvek::nam
