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
// Without AVX2 the general path serves: such processors are rare, and four lanes gain little here.
template <int W, int Layers> LstmKernelFn pick()
{
    return pickFlavour<LstmKernelFn>(nullptr, &flavourAvx2::lstm<W, Layers>, &flavourAvx512::lstm<W, Layers>);
}

template <int W> LstmKernelFn pick(int layers)
{
    // Two layers of up to 8 run skewed as one layer of twice the width (see Lstm); wider pairs of
    // more than 16 are rare enough for the general path.
    if constexpr (W == 16)
        return layers == 1 ? pick<W, 1>() : pick<W, 2>();
    else
        return layers == 1 ? pick<W, 1>() : nullptr;
}
} // namespace

int lstmKernelWidth(int hidden)
{
    // Shapes in use are 1×12 … 1×24 and 2×8 … 2×16; a padded row costs less than scalar code, and
    // with vectors of 8 or 16 lanes a width of 12 runs faster as 16 than as three vectors of 4.
    if (hidden < 1 || hidden > 24)
        return 0;
    return hidden <= 4 ? 4 : hidden <= 8 ? 8 : hidden <= 16 ? 16 : 24;
}

LstmKernelFn findLstmKernel(int layers, int hidden)
{
    if (layers < 1 || layers > LstmKernelArgs::maxLayers)
        return nullptr;
    switch (lstmKernelWidth(hidden))
    {
    case 4:
        return pick<4>(layers);
    case 8:
        return pick<8>(layers);
    case 16:
        return pick<16>(layers);
    case 24:
        return pick<24>(layers);
    default:
        return nullptr;
    }
}
} // namespace halvek::nam
