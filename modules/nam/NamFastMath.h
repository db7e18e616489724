#pragma once

#include <cmath>

namespace halvek::nam
{
// The rational tanh approximation that the NAM ecosystem trains and renders with; captures are
// voiced against it, so the constants must stay exactly these:
// fastTanh(x) = x·(a + a·|x| + (b + c·|x|)·x²) / (d + (d + x²)·|x + k·x·|x||).
// Every kernel writes it out with these terms, in whatever order of operations suits its path.
namespace fastTanhTerms
{
constexpr float a = 2.45550750702956f;
constexpr float b = 0.893229853513558f;
constexpr float c = 0.821226666969744f;
constexpr float d = 2.44506634652299f;
constexpr float k = 0.814642734961073f;
} // namespace fastTanhTerms

inline float fastTanh(float x) noexcept
{
    const float ax = std::fabs(x);
    const float x2 = x * x;
    return (x * (fastTanhTerms::a + fastTanhTerms::a * ax + (fastTanhTerms::b + fastTanhTerms::c * ax) * x2)) /
           (fastTanhTerms::d + (fastTanhTerms::d + x2) * std::fabs(x + fastTanhTerms::k * x * ax));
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
