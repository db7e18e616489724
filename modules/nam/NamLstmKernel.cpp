#include "modules/nam/NamLstmKernel.h"

#include "modules/nam/NamConvKernel.h"
#include "modules/nam/NamFastMath.h"

#include <cmath>
#include <utility>

namespace halvek::nam
{
#define NAM_KERNEL_BODY "modules/nam/NamLstmKernelBody.inc"
#include "modules/nam/NamKernelFlavours.inc"
#undef NAM_KERNEL_BODY

namespace
{
template <int W, int Layers, bool Fast> LstmKernelFn pick()
{
    return pickFlavour<LstmKernelFn>(&flavourBaseline::lstm<W, Layers, Fast>, &flavourAvx2::lstm<W, Layers, Fast>,
                                     &flavourAvx512::lstm<W, Layers, Fast>);
}

template <int W, int Layers> LstmKernelFn pick(bool fast)
{
    return fast ? pick<W, Layers, true>() : pick<W, Layers, false>();
}

template <int W> LstmKernelFn pick(int layers, bool fast)
{
    return layers == 1 ? pick<W, 1>(fast) : pick<W, 2>(fast);
}
} // namespace

int lstmKernelWidth(int hidden)
{
    // Shapes in use are 1×12 … 1×24 and 2×8 … 2×16; a padded row costs less than scalar code, and
    // with vectors of 8 or 16 lanes a width of 12 runs faster as 16 than as three vectors of 4.
    if (hidden < 1 || hidden > 32)
        return 0;
    if (hidden <= 8)
        return hidden <= 4 ? 4 : 8;
    if (hidden <= 16)
        return activeConvKernelFlavour() == ConvKernelFlavour::Baseline ? (hidden + 3) / 4 * 4 : 16;
    return (hidden + 7) / 8 * 8;
}

LstmKernelFn findLstmKernel(int layers, int hidden, bool fastMath)
{
    if (layers < 1 || layers > LstmKernelArgs::maxLayers)
        return nullptr;
    switch (lstmKernelWidth(hidden))
    {
    case 4:
        return pick<4>(layers, fastMath);
    case 8:
        return pick<8>(layers, fastMath);
    case 12:
        return pick<12>(layers, fastMath);
    case 16:
        return pick<16>(layers, fastMath);
    case 24:
        return pick<24>(layers, fastMath);
    case 32:
        return pick<32>(layers, fastMath);
    default:
        return nullptr;
    }
}
} // namespace halvek::nam
