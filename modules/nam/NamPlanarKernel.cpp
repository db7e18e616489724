#include "modules/nam/NamPlanarKernel.h"

#include "modules/nam/NamFastMath.h"

#include <cmath>
#include <type_traits>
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
    // Where a column of channels fills whole registers (8 lanes below AVX-512, 16 with it) the
    // channel-vectorised kernels are as fast, and keep their accumulators in fewer registers: 8
    // channels run planar with AVX-512 only, 12 with AVX2 or AVX-512.
    constexpr bool baseline = C <= 6, avx2 = C <= 6 || C == 12;
    PlanarLayerFn flavours[3] = {nullptr, nullptr, &flavourAvx512::planarLayer<C>};
    if constexpr (baseline)
        flavours[0] = &flavourBaseline::planarLayer<C>;
    if constexpr (avx2)
        flavours[1] = &flavourAvx2::planarLayer<C>;
    return pickFlavour(flavours[0], flavours[1], flavours[2]);
}

template <int O> PlanarConvFn pickConv()
{
    return pickFlavour(&flavourBaseline::planarConv<O>, &flavourAvx2::planarConv<O>, &flavourAvx512::planarConv<O>);
}

// The widths with planar kernels, the same for the layers and for the convolutions around them:
// `pick` is handed the width as a std::integral_constant.
template <typename Fn, typename Pick> Fn byPlanarWidth(int width, Pick pick)
{
    switch (width)
    {
    case 1:
        return pick(std::integral_constant<int, 1>{});
    case 2:
        return pick(std::integral_constant<int, 2>{});
    case 3:
        return pick(std::integral_constant<int, 3>{});
    case 4:
        return pick(std::integral_constant<int, 4>{});
    case 5:
        return pick(std::integral_constant<int, 5>{});
    case 6:
        return pick(std::integral_constant<int, 6>{});
    case 8:
        return pick(std::integral_constant<int, 8>{});
    case 12:
        return pick(std::integral_constant<int, 12>{});
    default:
        return nullptr;
    }
}
} // namespace

PlanarLayerFn findPlanarLayerKernel(int channels)
{
    return byPlanarWidth<PlanarLayerFn>(channels, [](auto c) { return pick<decltype(c)::value>(); });
}

PlanarConvFn findPlanarConvKernel(int outChannels)
{
    return byPlanarWidth<PlanarConvFn>(outChannels, [](auto c) { return pickConv<decltype(c)::value>(); });
}
} // namespace halvek::nam
