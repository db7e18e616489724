#include "modules/nam/NamLstm.h"

#include "modules/nam/NamFastMath.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace halvek::nam
{
Lstm::Lstm(const nlohmann::json& config, bool fastMath) : fast(fastMath)
{
    const int numLayers = config.value("num_layers", 0);
    const int inputSize = config.value("input_size", 1);
    hidden = config.value("hidden_size", 0);
    if (numLayers < 1 || hidden < 1 || inputSize != 1 || numLayers > 1024 || hidden > 65536)
        throw std::runtime_error("LSTM config needs num_layers >= 1, hidden_size >= 1 and input_size 1 (got " +
                                 std::to_string(numLayers) + ", " + std::to_string(hidden) + ", " +
                                 std::to_string(inputSize) + ")");
    layers.resize(static_cast<size_t>(numLayers));
    for (size_t n = 0; n < layers.size(); ++n)
        layers[n].inputSize = n == 0 ? inputSize : hidden;
}

void Lstm::load(WeightReader& weights)
{
    const int H = hidden;
    for (auto& layer : layers)
    {
        const int cols = layer.inputSize + H;
        layer.weights.resize(4 * H, cols);
        const float* w = weights.take(static_cast<size_t>(4 * H * cols));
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
    packForKernel();
    resetState();
}

void Lstm::packForKernel()
{
    const int layerCount = static_cast<int>(layers.size());
    kernel = findLstmKernel(layerCount, hidden, fast);
    if (kernel == nullptr)
        return;
    const int H = hidden;
    const int W = lstmKernelWidth(H);
    const auto width = static_cast<size_t>(W);
    for (int n = 0; n < layerCount; ++n)
    {
        const auto& layer = layers[static_cast<size_t>(n)];
        // Layer 1 reads layer 0's whole padded state: its input columns past H stay zero.
        const int inputColumns = n == 0 ? 1 : W;
        auto& packed = packedWeights[n];
        auto& bias = packedBias[n];
        packed.assign(static_cast<size_t>(inputColumns + W) * 4 * width, 0.0f);
        bias.assign(4 * width, 0.0f);
        for (int gate = 0; gate < 4; ++gate)
        {
            // σ(z) = ½·tanh(z/2) + ½: halving a row is exact, so the kernel gets z/2 for free.
            const float scale = fast && gate != 2 ? 0.5f : 1.0f;
            for (int k = 0; k < H; ++k)
            {
                const int row = gate * H + k;
                const auto packedRow = static_cast<size_t>(gate) * width + static_cast<size_t>(k);
                for (int i = 0; i < layer.inputSize; ++i)
                    packed[static_cast<size_t>(i) * 4 * width + packedRow] = scale * layer.weights(row, i);
                for (int j = 0; j < H; ++j)
                    packed[static_cast<size_t>(inputColumns + j) * 4 * width + packedRow] =
                        scale * layer.weights(row, layer.inputSize + j);
                bias[packedRow] = scale * layer.bias(row);
            }
        }
        kernelHidden[n].assign(width, 0.0f);
        kernelCell[n].assign(width, 0.0f);
    }
    packedHead.assign(width, 0.0f);
    for (int k = 0; k < H; ++k)
        packedHead[static_cast<size_t>(k)] = headWeights(k);
}

void Lstm::resetState()
{
    for (size_t n = 0; n < layers.size(); ++n)
    {
        auto& layer = layers[n];
        layer.inputAndHidden.tail(hidden) = layer.initialHidden;
        layer.cell = layer.initialCell;
        if (kernel != nullptr)
            for (int k = 0; k < hidden; ++k)
            {
                kernelHidden[n][static_cast<size_t>(k)] = layer.initialHidden(k);
                kernelCell[n][static_cast<size_t>(k)] = layer.initialCell(k);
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
        if (previous == nullptr)
            layer.inputAndHidden(0) = x;
        else
            layer.inputAndHidden.head(H) = previous->tail(H);
        layer.gates.noalias() = layer.weights * layer.inputAndHidden;
        layer.gates += layer.bias;
        float* g = layer.gates.data();
        float* h = layer.inputAndHidden.data() + layer.inputSize;
        for (int k = 0; k < H; ++k)
        {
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
    if (kernel != nullptr)
    {
        LstmKernelArgs args;
        for (size_t l = 0; l < layers.size(); ++l)
        {
            args.weights[l] = packedWeights[l].data();
            args.bias[l] = packedBias[l].data();
            args.hidden[l] = kernelHidden[l].data();
            args.cell[l] = kernelCell[l].data();
        }
        args.headWeights = packedHead.data();
        args.headBias = headBias;
        kernel(args, in, out, n);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        if (fast)
            step<true>(in[i], out[i]);
        else
            step<false>(in[i], out[i]);
    }
}
} // namespace halvek::nam
