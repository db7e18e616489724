#pragma once

#include <cstring>

namespace halvek
{
// Four floats in one SSE register.
using TanhFloat4 = float __attribute__((vector_size(16)));

// tanh of four lanes at once, within a few units in the last place of float (the saturators take
// it per side and sample, where the library's tanh cost more than the rest of their loop). Below
// |x| = 0.5 the odd series through x^15 (its next term is under 1e-8 of the result there); above,
// 1 − 2 / (e^2|x| + 1) with e^z split into 2^n · e^r, |r| ≤ ln 2 / 2, and e^r a series through
// r^7. Past |x| = 10 the result is ±1 in float anyway; NaN stays NaN.
inline TanhFloat4 tanhLanes(TanhFloat4 x) noexcept
{
    using Int4 = int __attribute__((vector_size(16)));
    Int4 bits;
    std::memcpy(&bits, &x, sizeof bits);
    const Int4 signBit = bits & (int) 0x80000000;
    Int4 absBits = bits & 0x7fffffff;
    TanhFloat4 ax;
    std::memcpy(&ax, &absBits, sizeof ax);

    const TanhFloat4 x2 = x * x;
    TanhFloat4 series = TanhFloat4 {} + -929569.0f / 638512875.0f;
    series = series * x2 + 21844.0f / 6081075.0f;
    series = series * x2 + -1382.0f / 155925.0f;
    series = series * x2 + 62.0f / 2835.0f;
    series = series * x2 + -17.0f / 315.0f;
    series = series * x2 + 2.0f / 15.0f;
    series = series * x2 + -1.0f / 3.0f;
    const TanhFloat4 small = x * (1.0f + x2 * series); // keeps the sign of a zero

    // Held below 10, so that 2^n stays a normal float; the NaN test keeps a NaN for the result.
    const TanhFloat4 z = 2.0f * (ax < 10.0f ? ax : TanhFloat4 {} + 10.0f);
    const Int4 n = __builtin_convertvector(z * 1.44269504088896341f + 0.5f, Int4);
    const TanhFloat4 nf = __builtin_convertvector(n, TanhFloat4);
    const TanhFloat4 r = (z - nf * 0.693145751953125f) - nf * 1.428606765330187045e-06f;
    TanhFloat4 er = TanhFloat4 {} + 1.0f / 5040.0f;
    er = er * r + 1.0f / 720.0f;
    er = er * r + 1.0f / 120.0f;
    er = er * r + 1.0f / 24.0f;
    er = er * r + 1.0f / 6.0f;
    er = er * r + 0.5f;
    er = er * r + 1.0f;
    er = er * r + 1.0f;
    const Int4 scaleBits = (n + 127) << 23;
    TanhFloat4 scale;
    std::memcpy(&scale, &scaleBits, sizeof scale);
    const TanhFloat4 large = 1.0f - 2.0f / (er * scale + 1.0f);
    Int4 largeBits;
    std::memcpy(&largeBits, &large, sizeof largeBits);
    largeBits |= signBit;
    TanhFloat4 signedLarge;
    std::memcpy(&signedLarge, &largeBits, sizeof signedLarge);

    const Int4 useSeries = ax < 0.5f;
    const Int4 isNan = x != x;
    TanhFloat4 result = useSeries ? small : signedLarge;
    return isNan ? x : result;
}
} // namespace halvek
