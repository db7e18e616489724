/*
 * Runs a stack of LSTM layers and a linear head over a single channel, one recurrent step per
 * sample. load() reads the weights, packForKernel() rearranges them if a fixed-width kernel fits,
 * and resetState() then writes the initial state. processFrames() uses the kernel when there is
 * one and step() otherwise, so the state advances either in the kernel vectors or in the layers'
 * own, not in both. Two narrow layers may be merged into one kernel layer, with extra steps at the
 * ends of each block to keep them aligned.
 */
#include "modules/nam/NamLstm.h"

#include "modules/nam/NamConfigNumbers.h"
#include "modules/nam/NamFastMath.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace halvek::nam
{
Lstm::Lstm(const nlohmann::json& config, bool fastMath) : fast(fastMath)
{
    // The full int range goes in so that the test below judges all three values and reports them
    // in one message.
    constexpr int lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();
    const int numLayers = wholeNumber(config, "num_layers", lowest, highest, 0);
    const int inputSize = wholeNumber(config, "input_size", lowest, highest, 1);
    hidden = wholeNumber(config, "hidden_size", lowest, highest, 0);
    if (numLayers < 1 || hidden < 1 || inputSize != 1 || numLayers > 1024 || hidden > 65536)
        throw std::runtime_error("LSTM config needs num_layers 1 to 1024, hidden_size 1 to 65536 and input_size 1 (got " +
                                 std::to_string(numLayers) + ", " + std::to_string(hidden) + ", " +
                                 std::to_string(inputSize) + ")");
    layers.resize(static_cast<size_t>(numLayers));
    for (size_t n = 0; n < layers.size(); ++n)
        layers[n].inputSize = n == 0 ? inputSize : hidden;
}

Footprint Lstm::footprint() const
{
    // hidden ≤ 65536 and at most 1024 layers: every count fits 64 bits.
    const auto H = static_cast<std::uint64_t>(hidden);
    Footprint f;
    for (const auto& layer : layers)
    {
        const auto gateWeights = 4 * H * (static_cast<std::uint64_t>(layer.inputSize) + H);
        // Gate weights, four biases per unit, then the initial hidden and cell values. One layer
        // of 16 units takes 4 · 16 · 17 + 64 + 32 = 1184, and the head's 17 make it 1201.
        f.weights += gateWeights + 4 * H + 2 * H;
        f.multiplyAdds += gateWeights;
        // The weights, their copy for the kernel, and the state vectors.
        f.floats += 2 * gateWeights + 16 * H + 64;
    }
    f.weights += H + 1;
    f.multiplyAdds += H;
    f.floats += 2 * H + 1;
    return f;
}

void Lstm::load(WeightReader& weights)
{
    const int H = hidden;
    for (auto& layer : layers)
    {
        const int cols = layer.inputSize + H;
        layer.weights.resize(4 * H, cols);
        const float* w = weights.take(4 * static_cast<size_t>(H) * static_cast<size_t>(cols));
        // The stream holds each row whole, input columns first and then the H hidden ones. Rows
        // come in blocks of H for input gate, forget gate, candidate and output gate, the order in
        // which step() reads them.
        for (int r = 0; r < 4 * H; ++r)
            for (int c = 0; c < cols; ++c)
                layer.weights(r, c) = *w++;
        layer.bias = Eigen::Map<const Eigen::VectorXf>(weights.take(static_cast<size_t>(4 * H)), 4 * H);
        layer.initialHidden = Eigen::Map<const Eigen::VectorXf>(weights.take(static_cast<size_t>(H)), H);
        layer.initialCell = Eigen::Map<const Eigen::VectorXf>(weights.take(static_cast<size_t>(H)), H);
        layer.inputAndHidden = Eigen::VectorXf::Zero(cols);
        layer.gates = Eigen::VectorXf::Zero(4 * H);
        layer.cell = Eigen::VectorXf::Zero(H);
    }
    headWeights = Eigen::Map<const Eigen::RowVectorXf>(weights.take(static_cast<size_t>(H)), H);
    headBias = weights.takeOne();
    // The order matters: packing allocates the kernel's state vectors that resetState() fills.
    packForKernel();
    resetState();
}

void Lstm::packForKernel()
{
    const int layerCount = static_cast<int>(layers.size());
    const int H = hidden;
    // Two narrow layers run as one layer of twice the width, layer 0 one sample ahead of layer 1: both
    // read the joint state [h0(t) | h1(t − 1)], so each step advances both on one recurrent path.
    skewed = layerCount == 2 && lstmKernelWidth(2 * H) > 0 && lstmKernelWidth(2 * H) <= 16;
    // Exact math gets no kernel and runs in step().
    kernel = !fast ? nullptr : skewed ? findLstmKernel(1, 2 * H) : findLstmKernel(layerCount, H);
    if (kernel == nullptr)
    {
        skewed = false;
        return;
    }
    const int W = lstmKernelWidth(skewed ? 2 * H : H);
    // A packed column holds the four gates one after another, W rows each: with H 3 and W 4, unit
    // 2 of gate 1 moves from row 5 to row 6.
    const auto column = static_cast<size_t>(4 * W);

    // Places a model layer's gate rows at unit offset `at` of a kernel layer; its inputs come from the
    // kernel's columns from inputColumn on, its previous hidden state from hiddenColumn on.
    const auto place = [&](int kernelLayer, int at, const Layer& layer, int inputColumn, int hiddenColumn)
    {
        auto& packed = packedWeights[kernelLayer];
        auto& bias = packedBias[kernelLayer];
        for (int gate = 0; gate < 4; ++gate)
        {
            // σ(z) = ½·tanh(z/2) + ½: halving a row is exact, so the kernel gets z/2 for free.
            const float scale = gate != 2 ? 0.5f : 1.0f;
            for (int k = 0; k < H; ++k)
            {
                const int row = gate * H + k;
                const auto packedRow = static_cast<size_t>(gate * W + at + k);
                for (int i = 0; i < layer.inputSize; ++i)
                    packed[static_cast<size_t>(inputColumn + i) * column + packedRow] = scale * layer.weights(row, i);
                for (int j = 0; j < H; ++j)
                    packed[static_cast<size_t>(hiddenColumn + j) * column + packedRow] =
                        scale * layer.weights(row, layer.inputSize + j);
                bias[packedRow] = scale * layer.bias(row);
            }
        }
    };
    const int kernelLayers = skewed ? 1 : layerCount;
    for (int n = 0; n < kernelLayers; ++n)
    {
        // A second kernel layer reads the first one's whole padded state: its input columns past H stay zero.
        const int inputColumns = n == 0 ? 1 : W;
        packedWeights[n].assign(static_cast<size_t>(inputColumns + W) * column, 0.0f);
        packedBias[n].assign(column, 0.0f);
        kernelHidden[n].assign(static_cast<size_t>(W), 0.0f);
        kernelCell[n].assign(static_cast<size_t>(W), 0.0f);
    }
    packedHead.assign(static_cast<size_t>(W), 0.0f);
    if (skewed)
    {
        // With H 8, column 0 is the sample, columns 1 to 8 are layer 0's state and 9 to 16 are
        // layer 1's. Layer 1 fills units 8 to 15 and takes its input from columns 1 to 8, the
        // state layer 0 left one step earlier. Layer 0's rows stay zero in columns 9 to 16, so
        // nothing flows back into it.
        place(0, 0, layers[0], 0, 1);
        place(0, H, layers[1], 1, 1 + H);
    }
    else
    {
        place(0, 0, layers[0], 0, 1);
        if (layerCount == 2)
            place(1, 0, layers[1], 0, W);
    }
    // The head reads the last model layer only, which starts at unit H when the two are merged.
    for (int k = 0; k < H; ++k)
        packedHead[static_cast<size_t>(skewed ? H + k : k)] = headWeights(k);
}

void Lstm::resetState()
{
    for (size_t n = 0; n < layers.size(); ++n)
    {
        auto& layer = layers[n];
        layer.inputAndHidden.tail(hidden) = layer.initialHidden;
        layer.cell = layer.initialCell;
        if (kernel != nullptr)
        {
            // Merged, both model layers share kernel layer 0, with layer 1 starting at unit H.
            const size_t kernelLayer = skewed ? 0 : n;
            const size_t at = skewed ? n * static_cast<size_t>(hidden) : 0;
            for (int k = 0; k < hidden; ++k)
            {
                kernelHidden[kernelLayer][at + static_cast<size_t>(k)] = layer.initialHidden(k);
                kernelCell[kernelLayer][at + static_cast<size_t>(k)] = layer.initialCell(k);
            }
        }
    }
}

template <bool Fast> void Lstm::step(float x, float& y) noexcept
{
    const auto sig = [](float v) { return Fast ? fastSigmoid(v) : exactSigmoid(v); };
    const auto th = [](float v) { return Fast ? fastTanh(v) : std::tanh(v); };
    const int H = hidden;
    const Eigen::VectorXf* previous = nullptr;
    for (auto& layer : layers)
    {
        // Later layers read the state that the layer before has just computed for this same
        // sample.
        if (previous == nullptr)
            layer.inputAndHidden(0) = x;
        else
            layer.inputAndHidden.head(H) = previous->tail(H);
        // The gates are computed before the loop below overwrites the hidden part of
        // inputAndHidden, which still holds this layer's state from the previous sample.
        layer.gates.noalias() = layer.weights * layer.inputAndHidden;
        layer.gates += layer.bias;
        float* g = layer.gates.data();
        float* h = layer.inputAndHidden.data() + layer.inputSize;
        for (int k = 0; k < H; ++k)
        {
            // Forget gate times old cell plus input gate times candidate; the hidden value below
            // then uses the new cell.
            const float c = sig(g[H + k]) * layer.cell(k) + sig(g[k]) * th(g[2 * H + k]);
            layer.cell(k) = c;
            h[k] = sig(g[3 * H + k]) * th(c);
        }
        previous = &layer.inputAndHidden;
    }
    y = headWeights.dot(previous->tail(H)) + headBias;
}

void Lstm::processFrames(const float* in, float* out, int n) noexcept
{
    if (kernel == nullptr)
    {
        for (int i = 0; i < n; ++i)
        {
            if (fast)
                step<true>(in[i], out[i]);
            else
                step<false>(in[i], out[i]);
        }
        return;
    }
    LstmKernelArgs args;
    // Stops at the first layer without packed weights, so a single layer or a merged pair sets
    // only slot 0.
    for (size_t l = 0; l < LstmKernelArgs::maxLayers && !packedWeights[l].empty(); ++l)
    {
        args.weights[l] = packedWeights[l].data();
        args.bias[l] = packedBias[l].data();
        args.hidden[l] = kernelHidden[l].data();
        args.cell[l] = kernelCell[l].data();
    }
    args.headWeights = packedHead.data();
    args.headBias = headBias;
    if (!skewed)
    {
        kernel(args, in, out, n);
        return;
    }
    // The block's first step moves layer 0 alone to the first sample, its last one layer 1 alone to
    // the last sample: between blocks the state is not skewed, and the output has no extra delay.
    const auto keep = [&](size_t from, auto&& run)
    {
        // Saves the half of the joint state that must not move in this step and puts it back
        // afterwards.
        float h[8], c[8];
        const size_t count = static_cast<size_t>(hidden);
        std::memcpy(h, kernelHidden[0].data() + from, sizeof(float) * count);
        std::memcpy(c, kernelCell[0].data() + from, sizeof(float) * count);
        run();
        std::memcpy(kernelHidden[0].data() + from, h, sizeof(float) * count);
        std::memcpy(kernelCell[0].data() + from, c, sizeof(float) * count);
    };
    float discarded = 0.0f;
    // Traced with n 4: this step takes in[0] into layer 0 and restores layer 1, so its output is
    // worthless. The main run feeds in[1] to in[3] while layer 1 follows one sample behind, giving
    // out[0] to out[2]. The last step brings layer 1 to sample 3 for out[3] and restores layer 0,
    // so the zero input leaves no trace.
    keep(static_cast<size_t>(hidden), [&] { kernel(args, in, &discarded, 1); });
    kernel(args, in + 1, out, n - 1);
    const float silence = 0.0f;
    keep(0, [&] { kernel(args, &silence, out + n - 1, 1); });
}
} // namespace halvek::nam
