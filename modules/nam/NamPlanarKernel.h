#pragma once

#include "modules/nam/NamConvKernel.h"

namespace halvek::nam
{
// One whole plain residual layer (as LayerKernelFn computes it) for narrow captures, vectorised
// along time instead of along the channels: with three channels a register of channels would be
// mostly padding, while a register of frames is always full. Every block here is planar: channel
// i's frame t sits at base[i·ld + t], and the input history reaches back to minus the layer's
// receptive field. Weights are unpadded, the output channel fastest.
struct PlanarLayerArgs
{
    const float* x = nullptr; // the layer's input history at the block's first frame
    int ldx = 0;
    const int* offsets = nullptr; // each tap's look-back
    int taps = 1;
    const float* convW = nullptr;    // taps × C × C: [k][i][o]
    const float* convBias = nullptr; // C
    const float* mixW = nullptr;     // condCh × C: [m][o]
    const float* cond = nullptr;
    int ldc = 0, condCh = 1;
    const float* oneW = nullptr;    // C × C: [i][o]
    const float* oneBias = nullptr; // C
    float* r = nullptr;             // the residual output
    int ldr = 0;
    float* head = nullptr; // the head sum, added to
    int ldh = 0;
    LayerKernelArgs::Act act = LayerKernelArgs::FastTanh;
    float slope = 0.0f;
};

using PlanarLayerFn = void (*)(const PlanarLayerArgs& args, int n);

// Null when the channel count is better served by the channel-vectorised kernels (or has none).
PlanarLayerFn findPlanarLayerKernel(int channels);

// A convolution with few outputs (a narrow array's rechannel and head), vectorised along time as the
// planar layers are: the channel-vectorised kernel runs a one-output head one float at a time. For
// each frame t of n,
//   y[o·ldy + t] = bias[o] + Σ_k Σ_i W_k[o][i] · x[i·ldx + t − offsets[k]]
// with the weights packed as for ConvKernelFn (tap k's column i at weights[(k·in + i)·width]).
struct PlanarConvArgs
{
    const float* weights = nullptr;
    int width = 1;
    const float* bias = nullptr; // none when null
    int in = 1, taps = 1;
    const int* offsets = nullptr;
    const float* x = nullptr; // the input history at the block's first frame
    int ldx = 0;
    float* y = nullptr;
    int ldy = 0;
};

using PlanarConvFn = void (*)(const PlanarConvArgs& args, int n);

// Null for output widths without a planar kernel (the same widths as the planar layers have).
PlanarConvFn findPlanarConvKernel(int outChannels);
} // namespace halvek::nam
