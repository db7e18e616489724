#pragma once

namespace halvek::nam
{
// The recurrent loop of a stacked LSTM of one or two layers with a fixed hidden width, in fast
// math (with exact math the library's tanh and exp dominate, and the general path serves), the
// state held in registers across the block. Each layer's weights are packed as one column of 4·W
// floats per input (layer 0: the sample; layer 1: the W hidden values of layer 0, zeros past the
// real ones) followed by one per hidden value, the gate rows i, f, g, o each padded to W =
// lstmKernelWidth(hidden). The i, f and o rows (weights and bias) come pre-halved so that
// σ(z) = ½·tanh(z/2) + ½ needs no scaling on the recurrent path. hidden and cell hold W floats each,
// zero past the real hidden size, and are read at the start and written back at the end of every
// call.
struct LstmKernelArgs
{
    static constexpr int maxLayers = 2;
    const float* weights[maxLayers] = {};
    const float* bias[maxLayers] = {};
    float* hidden[maxLayers] = {};
    float* cell[maxLayers] = {};
    const float* headWeights = nullptr; // W, zero past the hidden size
    float headBias = 0.0f;
};

using LstmKernelFn = void (*)(const LstmKernelArgs& args, const float* in, float* out, int n);

// The padded width of the gate rows and the state, or 0 when no kernel covers that hidden size.
int lstmKernelWidth(int hidden);

// Null when no kernel covers that shape (the caller runs its general path), in the flavour that
// limitConvKernels() allows; the baseline flavour has none. Two layers are covered at a width of
// 16: narrower pairs run as one skewed layer of twice the width.
LstmKernelFn findLstmKernel(int layers, int hidden);
} // namespace halvek::nam
