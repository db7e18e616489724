#pragma once

#include "modules/nam/NamConfigNumbers.h"
#include "modules/nam/NamConvKernel.h"
#include "modules/nam/NamPlanarKernel.h"
#include "modules/nam/NamWeightReader.h"

#include <Eigen/Dense>
#include <vector>

namespace halvek::nam
{
// A dilated causal 1-D convolution (1×1 when the kernel is 1) over blocks of channels × frames.
// Grouped weights are stored as one dense matrix per tap with zeros between the groups, so the
// process loop is the same for every form. With a kernel above 1 it keeps its own input history
// in a ring with rewind; process() never allocates once setMaxFrames() has run. Common output
// widths run a fixed-width kernel; the others run Eigen products.
class Conv1D
{
public:
    Conv1D() = default;
    Conv1D(int inChannels, int outChannels, int kernelSize, int dilation, int groups, bool bias);

    // Reads (out, in/groups, K) with the tap fastest, then the bias; throws on a bad shape.
    // What load() takes from the weights (out × in/groups × K, and the bias) and what it and the
    // history allocate before any block size is known; counted before load() runs.
    Footprint footprint() const;
    void load(WeightReader& weights);

    void setMaxFrames(int maxFrames);
    void reset();

    // out (outChannels × n) = conv(in (inChannels × n)), history included; with accumulate the
    // result is added to out instead.
    void process(const Eigen::Ref<const Eigen::MatrixXf>& in, Eigen::Ref<Eigen::MatrixXf> out, bool accumulate = false);

    // Pushes a block (inChannels × n) into the input history and returns its first column, the
    // history's leading dimension being inChannels. Only for a kernel above 1.
    const float* append(const Eigen::Ref<const Eigen::MatrixXf>& in);

    // Makes room for the next n input frames and returns their first column for the caller to fill
    // before the history is read again (a producer can write its output there and skip the copy).
    float* reserve(int n);

    // A planar history keeps each input channel's frames contiguous, historyStride() apart, for the
    // kernels that vectorise along time; reserve() then returns channel 0's first new frame. Only
    // reserve() feeds such a history. Set before setMaxFrames(); a change clears the history.
    void setPlanarHistory(bool planar);
    int historyStride() const { return planarHistory ? static_cast<int>(history.rows()) : inCh; }

    // Whether processPlanar() runs for this output width.
    bool hasPlanarKernel() const { return planarFn != nullptr; }

    // The convolution of n planar input frames (channel i's frame t at x[i·ldx + t]) into planar
    // output (channel o's frame t at y[o·ldy + t]). With a kernel above 1, x and ldx are what
    // reserve(n) and historyStride() of a planar history gave, filled since.
    void processPlanar(const float* x, int ldx, float* y, int ldy, int n) const;

    // The fixed-width kernel's packed taps, padded bias and look-backs (see ConvKernelFn).
    const float* packedWeights() const { return packed.data(); }
    const float* packedBias() const { return paddedBias.data(); }
    const int* tapOffsets() const { return offsets.data(); }
    int getKernelSize() const { return kernel; }

    int getInChannels() const { return inCh; }
    int getOutChannels() const { return outCh; }
    int receptiveField() const { return dilation * (kernel - 1); }

private:
    int inCh = 0, outCh = 0, kernel = 1, dilation = 1, groups = 1;
    bool hasBias = false;
    std::vector<Eigen::MatrixXf> taps; // taps[k] multiplies x[t - dilation * (kernel - 1 - k)]
    Eigen::VectorXf bias;
    // The fixed-width kernel's copy of the taps, one after another, and each tap's look-back.
    ConvKernelFn kernelFn = nullptr;
    PlanarConvFn planarFn = nullptr;
    std::vector<float> packed, paddedBias;
    std::vector<int> offsets;
    Eigen::MatrixXf history; // inCh × frames, or frames × inCh when planar
    bool planarHistory = false;
    int writePos = 0;
};
} // namespace halvek::nam
