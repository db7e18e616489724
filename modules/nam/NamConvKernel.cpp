#include "modules/nam/NamConvKernel.h"

#include <atomic>

namespace halvek::nam
{
namespace
{
template <int W> struct Lanes;
template <> struct Lanes<8>
{
    typedef float type __attribute__((vector_size(32), aligned(4)));
};
template <> struct Lanes<4>
{
    typedef float type __attribute__((vector_size(16), aligned(4)));
};
template <> struct Lanes<1>
{
    using type = float;
};

constexpr int lanesFor(int o)
{
    return o % 8 == 0 ? 8 : (o % 4 == 0 ? 4 : 1);
}

// Four frames at a time give the FMA units independent accumulators, and each weight vector is
// loaded once for the four. Vectors run along the output channels, which are contiguous in both
// the weights and the output.
#define HALVEK_NAM_CONV_BODY                                                                                           \
    constexpr int L = lanesFor(O);                                                                                     \
    constexpr int NV = O / L;                                                                                          \
    using V = typename Lanes<L>::type;                                                                                 \
    const V* biasV = reinterpret_cast<const V*>(bias);                                                                 \
    int t = 0;                                                                                                         \
    for (; t + 4 <= n; t += 4)                                                                                         \
    {                                                                                                                  \
        V a0[NV], a1[NV], a2[NV], a3[NV];                                                                              \
        V* y0 = reinterpret_cast<V*>(y + static_cast<long>(t) * ldy);                                                  \
        V* y1 = reinterpret_cast<V*>(y + static_cast<long>(t + 1) * ldy);                                              \
        V* y2 = reinterpret_cast<V*>(y + static_cast<long>(t + 2) * ldy);                                              \
        V* y3 = reinterpret_cast<V*>(y + static_cast<long>(t + 3) * ldy);                                              \
        _Pragma("GCC unroll 16") for (int j = 0; j < NV; ++j)                                                          \
        {                                                                                                              \
            const V b = biasV != nullptr ? biasV[j] : V{};                                                             \
            a0[j] = accumulate ? y0[j] + b : b;                                                                        \
            a1[j] = accumulate ? y1[j] + b : b;                                                                        \
            a2[j] = accumulate ? y2[j] + b : b;                                                                        \
            a3[j] = accumulate ? y3[j] + b : b;                                                                        \
        }                                                                                                              \
        for (int k = 0; k < taps; ++k)                                                                                 \
        {                                                                                                              \
            const V* w = reinterpret_cast<const V*>(weights + k * O * in);                                             \
            const float* x0 = x + static_cast<long>(t - offsets[k]) * ldx;                                             \
            for (int i = 0; i < in; ++i, w += NV)                                                                      \
            {                                                                                                          \
                const float v0 = x0[i], v1 = x0[i + ldx], v2 = x0[i + 2 * ldx], v3 = x0[i + 3 * ldx];                  \
                _Pragma("GCC unroll 16") for (int j = 0; j < NV; ++j)                                                  \
                {                                                                                                      \
                    const V wj = w[j];                                                                                 \
                    a0[j] += wj * v0;                                                                                  \
                    a1[j] += wj * v1;                                                                                  \
                    a2[j] += wj * v2;                                                                                  \
                    a3[j] += wj * v3;                                                                                  \
                }                                                                                                      \
            }                                                                                                          \
        }                                                                                                              \
        _Pragma("GCC unroll 16") for (int j = 0; j < NV; ++j)                                                          \
        {                                                                                                              \
            y0[j] = a0[j];                                                                                             \
            y1[j] = a1[j];                                                                                             \
            y2[j] = a2[j];                                                                                             \
            y3[j] = a3[j];                                                                                             \
        }                                                                                                              \
    }                                                                                                                  \
    for (; t < n; ++t)                                                                                                 \
    {                                                                                                                  \
        V a[NV];                                                                                                       \
        V* y0 = reinterpret_cast<V*>(y + static_cast<long>(t) * ldy);                                                  \
        _Pragma("GCC unroll 16") for (int j = 0; j < NV; ++j)                                                          \
        {                                                                                                              \
            const V b = biasV != nullptr ? biasV[j] : V{};                                                             \
            a[j] = accumulate ? y0[j] + b : b;                                                                         \
        }                                                                                                              \
        for (int k = 0; k < taps; ++k)                                                                                 \
        {                                                                                                              \
            const V* w = reinterpret_cast<const V*>(weights + k * O * in);                                             \
            const float* x0 = x + static_cast<long>(t - offsets[k]) * ldx;                                             \
            for (int i = 0; i < in; ++i, w += NV)                                                                      \
            {                                                                                                          \
                const float v = x0[i];                                                                                 \
                _Pragma("GCC unroll 16") for (int j = 0; j < NV; ++j) a[j] += w[j] * v;                                \
            }                                                                                                          \
        }                                                                                                              \
        _Pragma("GCC unroll 16") for (int j = 0; j < NV; ++j) y0[j] = a[j];                                            \
    }

template <int O>
void convBaseline(const float* weights, const float* bias, int in, int taps, const int* offsets, const float* x,
                  int ldx, float* y, int ldy, int n, bool accumulate)
{
    HALVEK_NAM_CONV_BODY
}

template <int O>
__attribute__((target("avx2,fma"))) void convAvx2(const float* weights, const float* bias, int in, int taps,
                                                  const int* offsets, const float* x, int ldx, float* y, int ldy, int n,
                                                  bool accumulate)
{
    HALVEK_NAM_CONV_BODY
}

#undef HALVEK_NAM_CONV_BODY

bool cpuHasAvx2()
{
    static const bool has = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return has;
}

std::atomic<bool> baselineForced{false};

template <int O> ConvKernelFn pick()
{
    return cpuHasAvx2() && !baselineForced.load() ? &convAvx2<O> : &convBaseline<O>;
}
} // namespace

ConvKernelFn findConvKernel(int outChannels)
{
    switch (outChannels)
    {
    case 1:
        return pick<1>();
    case 2:
        return pick<2>();
    case 3:
        return pick<3>();
    case 4:
        return pick<4>();
    case 6:
        return pick<6>();
    case 8:
        return pick<8>();
    case 12:
        return pick<12>();
    case 16:
        return pick<16>();
    case 24:
        return pick<24>();
    case 32:
        return pick<32>();
    default:
        return nullptr;
    }
}

bool convKernelsUseAvx2()
{
    return cpuHasAvx2() && !baselineForced.load();
}

void forceBaselineConvKernels(bool baseline)
{
    baselineForced.store(baseline);
}
} // namespace halvek::nam
