/*
 * Runs a dilated causal convolution block by block, with a fixed-width kernel where the output
 * width has one and with Eigen products otherwise. load() unpacks the weight stream into one dense
 * matrix per tap and copies those into the padded layout the kernels read, so both paths use the
 * same numbers. A kernel above 1 needs past input: setMaxFrames() sizes the history, and reserve()
 * hands out space from writePos on, moving the last receptive field to the front when the end is
 * reached. load() comes before any processing and, with such a kernel, so does setMaxFrames().
 */
#include "modules/nam/NamConv1D.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace halvek::nam
{
Conv1D::Conv1D(int inChannels, int outChannels, int kernelSize, int dilationIn, int groupsIn, bool bias)
    : inCh(inChannels), outCh(outChannels), kernel(kernelSize), dilation(dilationIn), groups(groupsIn), hasBias(bias)
{
    if (inCh < 1 || outCh < 1 || kernel < 1 || dilation < 1 || groups < 1)
        throw std::runtime_error("convolution with a non-positive size (in " + std::to_string(inCh) + ", out " +
                                 std::to_string(outCh) + ", kernel " + std::to_string(kernel) + ", dilation " +
                                 std::to_string(dilation) + ", groups " + std::to_string(groups) + ")");
    // Far beyond any real capture; keeps a hostile file from overflowing the history arithmetic.
    constexpr long limit = 1L << 22;
    // A kernel of 1 passes with any dilation, because the span dilation · (kernel − 1) is then 0;
    // with kernel 3 the dilation may go up to 2097152.
    if (inCh > 65536 || outCh > 65536 || kernel > 65536 || static_cast<long>(dilation) * (kernel - 1) > limit)
        throw std::runtime_error("convolution too large (in " + std::to_string(inCh) + ", out " +
                                 std::to_string(outCh) + ", kernel " + std::to_string(kernel) + ", dilation " +
                                 std::to_string(dilation) + ")");
    // Also rejects more groups than channels, since 4 % 8 leaves 4. The size test above has
    // already ruled out a division by zero.
    if (inCh % groups != 0 || outCh % groups != 0)
        throw std::runtime_error("convolution channels " + std::to_string(inCh) + "->" + std::to_string(outCh) +
                                 " do not divide into " + std::to_string(groups) + " groups");
}

Footprint Conv1D::footprint() const
{
    // Each factor is at most 2^22 (the constructor's limits): no product of three overflows.
    const auto in = static_cast<std::uint64_t>(inCh), out = static_cast<std::uint64_t>(outCh);
    const auto taps = static_cast<std::uint64_t>(kernel);
    const auto width = static_cast<std::uint64_t>(std::max(outCh, convKernelWidth(outCh)));
    const auto span = static_cast<std::uint64_t>(receptiveField());
    Footprint f;
    // With 16 channels in and out, 4 groups and kernel 3 this is 16 · 4 · 3 = 192, and a bias
    // makes the weights 208. The zeros between groups are not counted here, but the floats below
    // include them.
    f.multiplyAdds = out * (in / static_cast<std::uint64_t>(groups)) * taps;
    f.weights = f.multiplyAdds + (hasBias ? out : 0);
    // Dense taps, their packed copy, the biases and (kernel above 1) the history, which holds at
    // least three spans of input.
    f.floats = taps * out * in + taps * width * in + out + width + (kernel > 1 ? 3 * span * in : 0);
    return f;
}

void Conv1D::load(WeightReader& weights)
{
    // Starts at zero because the loop below writes within the groups only; the entries it skips
    // have to multiply other groups' inputs by 0.
    taps.assign(static_cast<size_t>(kernel), Eigen::MatrixXf::Zero(outCh, inCh));
    const int inPerGroup = inCh / groups;
    const int outPerGroup = outCh / groups;
    const float* w =
        weights.take(static_cast<size_t>(outCh) * static_cast<size_t>(inPerGroup) * static_cast<size_t>(kernel));
    for (int o = 0; o < outCh; ++o)
    {
        // With 4 inputs, 4 outputs and 2 groups, output 3 is in group 1 and its weights go to
        // columns 2 and 3.
        const int g = o / outPerGroup;
        for (int i = 0; i < inPerGroup; ++i)
            for (int k = 0; k < kernel; ++k)
                taps[static_cast<size_t>(k)](o, g * inPerGroup + i) = *w++;
    }
    bias = Eigen::VectorXf::Zero(outCh);
    if (hasBias)
    {
        const float* b = weights.take(static_cast<size_t>(outCh));
        for (int o = 0; o < outCh; ++o)
            bias(o) = b[o];
    }
    // Either pointer may be null. process() then takes the Eigen path, while processPlanar() calls
    // its pointer unchecked, so hasPlanarKernel() has to be asked first.
    kernelFn = findConvKernel(outCh);
    planarFn = findPlanarConvKernel(outCh);
    const int width = convKernelWidth(outCh);
    // Rows past outCh stay zero. With 2 inputs and a width of 4, tap 1, input 0, output 3 lands at
    // (1 · 2 + 0) · 4 + 3 = 11.
    packed.assign(static_cast<size_t>(kernel) * static_cast<size_t>(width) * static_cast<size_t>(inCh), 0.0f);
    paddedBias.assign(static_cast<size_t>(width), 0.0f);
    offsets.clear();
    for (int k = 0; k < kernel; ++k)
    {
        const auto& tap = taps[static_cast<size_t>(k)];
        for (int i = 0; i < inCh; ++i)
            for (int o = 0; o < outCh; ++o)
                packed[(static_cast<size_t>(k) * static_cast<size_t>(inCh) + static_cast<size_t>(i)) *
                           static_cast<size_t>(width) +
                       static_cast<size_t>(o)] = tap(o, i);
        // Oldest tap first: kernel 3 with dilation 4 gives 8, 4, 0.
        offsets.push_back(dilation * (kernel - 1 - k));
    }
    for (int o = 0; o < outCh; ++o)
        paddedBias[static_cast<size_t>(o)] = bias(o);
}

void Conv1D::setMaxFrames(int maxFrames)
{
    if (kernel == 1)
        return;
    // Room for a few blocks past the history makes the rewind copy rare; room of twice the history
    // keeps its amortised cost to a fraction of a block's copy even for the widest dilations. A
    // resize keeps the history, so a prewarmed model stays settled.
    const int span = receptiveField();
    // At 128 frames and a span of 8 the room is 512: four full blocks fit and the fifth rewinds.
    const int room = std::max(4 * std::max(1, maxFrames), 2 * span);
    Eigen::MatrixXf fresh;
    if (planarHistory)
    {
        fresh = Eigen::MatrixXf::Zero(span + room, inCh);
        // Only a history in the present layout with a full span before writePos is carried over;
        // otherwise the past starts as silence.
        if (history.cols() == inCh && writePos >= span && history.rows() >= writePos)
            fresh.topRows(span) = history.middleRows(writePos - span, span);
    }
    else
    {
        fresh = Eigen::MatrixXf::Zero(inCh, span + room);
        if (history.rows() == inCh && writePos >= span && history.cols() >= writePos)
            fresh.leftCols(span) = history.middleCols(writePos - span, span);
    }
    history.swap(fresh);
    writePos = span;
}

void Conv1D::setPlanarHistory(bool planar)
{
    if (planar == planarHistory)
        return;
    planarHistory = planar;
    history.resize(0, 0);
    // With no storage and writePos at 0, the next setMaxFrames() finds nothing to carry over; it
    // has to run before reserve() is used again.
    writePos = 0;
}

void Conv1D::reset()
{
    if (kernel == 1)
        return;
    history.setZero();
    writePos = receptiveField();
}

const float* Conv1D::append(const Eigen::Ref<const Eigen::MatrixXf>& in)
{
    const int n = static_cast<int>(in.cols());
    float* dst = reserve(n);
    // A single copy works only when the columns lie end to end; a view into a taller matrix goes
    // through the map instead.
    if (in.outerStride() == inCh)
        std::memcpy(dst, in.data(), sizeof(float) * static_cast<size_t>(n) * static_cast<size_t>(inCh));
    else
        Eigen::Map<Eigen::MatrixXf>(dst, inCh, n) = in;
    return dst;
}

float* Conv1D::reserve(int n)
{
    const int span = receptiveField();
    const int frames = static_cast<int>(planarHistory ? history.rows() : history.cols());
    // The oldest tap still needs the span just before writePos, so that is what moves. Afterwards
    // n frames fit as long as n stays within the maxFrames given to setMaxFrames().
    if (writePos + n > frames)
    {
        // Source and destination may overlap when the history is longer than the free room.
        if (planarHistory)
            for (int c = 0; c < inCh; ++c)
                std::memmove(history.col(c).data(), history.col(c).data() + (writePos - span),
                             sizeof(float) * static_cast<size_t>(span));
        else
            std::memmove(history.data(), history.col(writePos - span).data(),
                         sizeof(float) * static_cast<size_t>(span) * static_cast<size_t>(inCh));
        writePos = span;
    }
    float* dst = planarHistory ? history.col(0).data() + writePos : history.col(writePos).data();
    writePos += n;
    return dst;
}

void Conv1D::process(const Eigen::Ref<const Eigen::MatrixXf>& in, Eigen::Ref<Eigen::MatrixXf> out, bool accumulate)
{
    const Eigen::Index n = in.cols();
    if (kernel == 1)
    {
        if (kernelFn != nullptr)
        {
            kernelFn(packed.data(), hasBias ? paddedBias.data() : nullptr, inCh, 1, offsets.data(), in.data(),
                     static_cast<int>(in.outerStride()), out.data(), static_cast<int>(out.outerStride()),
                     static_cast<int>(n), accumulate);
            return;
        }
        if (accumulate)
            out.noalias() += taps[0] * in;
        else
            out.noalias() = taps[0] * in;
    }
    else
    {
        const float* x = append(in);
        if (kernelFn != nullptr)
        {
            kernelFn(packed.data(), hasBias ? paddedBias.data() : nullptr, inCh, kernel, offsets.data(), x, inCh,
                     out.data(), static_cast<int>(out.outerStride()), static_cast<int>(n), accumulate);
            return;
        }
        // append() has moved past the new block; stepping back makes writePos its first column for
        // the products below, and it is restored after them.
        writePos -= static_cast<int>(n);
        // The newest tap alone decides between overwriting and adding; the older taps then add to
        // its result.
        if (accumulate)
            out.noalias() += taps[static_cast<size_t>(kernel - 1)] * history.middleCols(writePos, n);
        else
            out.noalias() = taps[static_cast<size_t>(kernel - 1)] * history.middleCols(writePos, n);
        for (int k = 0; k < kernel - 1; ++k)
            out.noalias() +=
                taps[static_cast<size_t>(k)] * history.middleCols(writePos - dilation * (kernel - 1 - k), n);
        writePos += static_cast<int>(n);
    }
    // Reached by the Eigen products only, as the fixed-width kernels got the bias as an argument.
    if (hasBias)
        out.colwise() += bias;
}

void Conv1D::processPlanar(const float* x, int ldx, float* y, int ldy, int n) const
{
    PlanarConvArgs args;
    args.weights = packed.data();
    args.width = convKernelWidth(outCh);
    args.bias = hasBias ? paddedBias.data() : nullptr;
    args.in = inCh;
    args.taps = kernel;
    args.offsets = offsets.data();
    args.x = x;
    args.ldx = ldx;
    args.y = y;
    args.ldy = ldy;
    planarFn(args, n);
}
} // namespace halvek::nam
