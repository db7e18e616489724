#include "modules/nam/NamPlanarKernel.h"

#include "modules/nam/NamFastMath.h"

#include <cmath>
#include <utility>

namespace halvek::nam
{
#define NAM_KERNEL_BODY "modules/nam/NamPlanarKernelBody.inc"
#include "modules/nam/NamKernelFlavours.inc"
#undef NAM_KERNEL_BODY

namespace
{
template <int C> PlanarLayerFn pick()
{
    return pickFlavour<PlanarLayerFn>(&flavourBaseline::planarLayer<C>, &flavourAvx2::planarLayer<C>,
                                      &flavourAvx512::planarLayer<C>);
}
} // namespace

PlanarLayerFn findPlanarLayerKernel(int channels)
{
    // Where a column of channels fills whole registers (8 lanes below AVX-512, 16 with it) the
    // channel-vectorised kernels are as fast, and keep their accumulators in fewer registers.
    const auto flavour = activeConvKernelFlavour();
    switch (channels)
    {
    case 1:
        return pick<1>();
    case 2:
        return pick<2>();
    case 3:
        return pick<3>();
    case 4:
        return pick<4>();
    case 5:
        return pick<5>();
    case 6:
        return pick<6>();
    case 8:
        return flavour == ConvKernelFlavour::Avx512 ? pick<8>() : nullptr;
    case 12:
        return flavour == ConvKernelFlavour::Baseline ? nullptr : pick<12>();
    default:
        return nullptr;
    }
}
} // namespace halvek::nam
