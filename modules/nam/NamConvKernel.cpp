/*
 * Chooses, by output width and CPU, which compiled convolution or fused layer kernel a caller
 * gets. The same kernel body is included three times, each in its own namespace and two of them
 * under wider target options, so the flavours exist side by side. The find functions turn a
 * run-time width into a template argument, and flavour() decides the namespace as the lower of
 * what the CPU has and what limitConvKernels() allows.
 */
#include "modules/nam/NamConvKernel.h"

#include "modules/nam/NamFastMath.h"

#include <atomic>

namespace halvek::nam
{
namespace baseline
{
// SSE registers hold four floats; wider generic vectors would be split by the compiler and spilled.
constexpr int widestLanes = 4;
#include "modules/nam/NamConvKernelBody.inc"
} // namespace baseline

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace avx2
{
constexpr int widestLanes = 8;
#include "modules/nam/NamConvKernelBody.inc"
} // namespace avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2,fma,avx512f,avx512vl")
namespace avx512
{
constexpr int widestLanes = 16;
#include "modules/nam/NamConvKernelBody.inc"
} // namespace avx512
#pragma GCC pop_options

namespace
{
std::atomic<ConvKernelFlavour> ceiling{ConvKernelFlavour::Avx512};

ConvKernelFlavour flavour()
{
    const auto best = bestConvKernelFlavour();
    const auto limit = ceiling.load();
    // Relies on the enumerators rising from Baseline to Avx512: a ceiling of Avx2 on an AVX-512
    // machine gives Avx2, and a ceiling of Avx512 on an AVX2 machine gives Avx2 too.
    return static_cast<int>(limit) < static_cast<int>(best) ? limit : best;
}

template <int O> ConvKernelFn pick()
{
    switch (flavour())
    {
    case ConvKernelFlavour::Avx512:
        return &avx512::conv<O>;
    case ConvKernelFlavour::Avx2:
        return &avx2::conv<O>;
    case ConvKernelFlavour::Baseline:
        break;
    }
    return &baseline::conv<O>;
}

template <int O> LayerKernelFn pickLayer()
{
    switch (flavour())
    {
    case ConvKernelFlavour::Avx512:
        return &avx512::layer<O>;
    case ConvKernelFlavour::Avx2:
        return &avx2::layer<O>;
    case ConvKernelFlavour::Baseline:
        break;
    }
    return &baseline::layer<O>;
}
} // namespace

LayerKernelFn findLayerKernel(int channels)
{
    switch (channels)
    {
    case 1:
        return pickLayer<1>();
    case 2:
        return pickLayer<2>();
    case 3:
        return pickLayer<3>();
    case 4:
        return pickLayer<4>();
    case 6:
        return pickLayer<6>();
    case 8:
        return pickLayer<8>();
    case 12:
        return pickLayer<12>();
    case 16:
        return pickLayer<16>();
    case 24:
        return pickLayer<24>();
    case 32:
        return pickLayer<32>();
    default:
        return nullptr;
    }
}

ConvKernelFn findConvKernel(int outChannels)
{
    // Template arguments have to be constants, so each supported width needs a case of its own.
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

int convKernelWidth(int outChannels)
{
    // One width serves every flavour, so the packed layout does not depend on which kernel was
    // picked.
    return baseline::paddedWidth(outChannels);
}

ConvKernelFlavour bestConvKernelFlavour()
{
    static const ConvKernelFlavour best = []
    {
        __builtin_cpu_init();
        // These tests must match the target options above: a kernel using an instruction the CPU
        // lacks would end the process with an illegal instruction.
        if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
            return ConvKernelFlavour::Baseline;
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
            return ConvKernelFlavour::Avx512;
        return ConvKernelFlavour::Avx2;
    }();
    return best;
}

ConvKernelFlavour activeConvKernelFlavour()
{
    return flavour();
}

void limitConvKernels(ConvKernelFlavour highest)
{
    // Conv1D keeps the pointers it found in load(), so convolutions already loaded are unaffected.
    ceiling.store(highest);
}
} // namespace halvek::nam
