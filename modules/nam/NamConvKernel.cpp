#include "modules/nam/NamConvKernel.h"

#include <atomic>

namespace halvek::nam
{
namespace baseline
{
#include "modules/nam/NamConvKernelBody.inc"
} // namespace baseline

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace avx2
{
#include "modules/nam/NamConvKernelBody.inc"
} // namespace avx2
#pragma GCC pop_options

namespace
{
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
    return cpuHasAvx2() && !baselineForced.load() ? &avx2::conv<O> : &baseline::conv<O>;
}

template <int O> LayerKernelFn pickLayer()
{
    return cpuHasAvx2() && !baselineForced.load() ? &avx2::layer<O> : &baseline::layer<O>;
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
    return baseline::paddedWidth(outChannels);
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
