#pragma once

namespace halvek::nam
{
// The inner loop of every convolution: for each frame t of n,
//   y[:, t] = (accumulate ? y[:, t] : 0) + bias + Σ_k W_k · x[:, t − offsets[k]]
// with W_k (out × in) column-major, padded to convKernelWidth(out) rows and stored one tap after another, x and y
// column-major with leading dimensions ldx and ldy. Compiled for fixed output widths (the common capture shapes) in a
// baseline, an AVX2/FMA and an AVX-512 flavour; the CPU picks the flavour at run time.
using ConvKernelFn = void (*)(const float* weights, const float* bias, int in, int taps, const int* offsets,
                              const float* x, int ldx, float* y, int ldy, int n, bool accumulate);

// Null when no fixed-width kernel exists for that output width (the caller falls back to Eigen).
ConvKernelFn findConvKernel(int outChannels);

// The kernel's weight and bias columns hold this many rows (zeros past outChannels).
int convKernelWidth(int outChannels);

// One whole ungated residual layer without FiLMs, fused so that z and the activation never leave registers:
//   z[:, t] = convBias + Σ_k W_k · x[:, t − offsets[k]] + M · c[:, t];   a = act(z)
//   head[:, t] += a;   r[:, t] = x[:, t] + oneBias + W1 · a
// Weights are packed as for ConvKernelFn (M is condCh columns, W1 is `channels` columns); x is the layer's
// input history (leading dimension = channels) at the block's first frame.
struct LayerKernelArgs
{
    enum Act
    {
        FastTanh,
        Leaky // ReLU, LeakyReLU and PReLU with one slope
    };

    const float* convW = nullptr;
    const float* convBias = nullptr;
    const int* offsets = nullptr;
    int taps = 1;
    const float* mixW = nullptr;
    const float* cond = nullptr;
    int condCh = 1, ldc = 1;
    const float* oneW = nullptr;
    const float* oneBias = nullptr;
    const float* x = nullptr;
    float* r = nullptr;
    int ldr = 1;
    float* head = nullptr;
    int ldh = 1;
    Act act = FastTanh;
    float slope = 0.0f;
};

using LayerKernelFn = void (*)(const LayerKernelArgs& args, int n);

// Null when no fused kernel exists for that residual width.
LayerKernelFn findLayerKernel(int channels);

// The instruction sets the kernels are compiled for; the CPU picks the widest it has at run time.
enum class ConvKernelFlavour
{
    Baseline,
    Avx2,  // AVX2 with FMA
    Avx512 // AVX-512 F and VL: one register holds a 16-channel column
};

// The widest flavour the running CPU supports.
ConvKernelFlavour bestConvKernelFlavour();

// The flavour that kernels found from now on use.
ConvKernelFlavour activeConvKernelFlavour();

// Makes kernels found from now on use at most that flavour (tests check every flavour the machine
// has). Call only while no capture is being loaded.
void limitConvKernels(ConvKernelFlavour highest);
} // namespace halvek::nam
