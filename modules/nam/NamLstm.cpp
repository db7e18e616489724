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
    resetState();
}

void Lstm::resetState()
{
    for (auto& layer : layers)
    {
        layer.inputAndHidden.tail(hidden) = layer.initialHidden;
        layer.cell = layer.initialCell;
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
    for (int i = 0; i < n; ++i)
    {
        if (fast)
            step<true>(in[i], out[i]);
        else
            step<false>(in[i], out[i]);
    }
}
} // namespace halvek::nam
