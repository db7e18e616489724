/*
 * Runs a chain of layer arrays in which each array passes two signals to the next: its layer
 * output becomes the input, and its head output starts the next head sum. The last head output,
 * scaled, is the result, after an optional stack of activations and convolutions. A nested model,
 * when there is one, turns the input into the condition that every array reads; otherwise the raw
 * input is the condition. The constructor checks that the widths fit, load() takes the weights in
 * a fixed order, and the buffers must be sized before run().
 */
#include "modules/nam/NamWaveNet.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace halvek::nam
{
WaveNet::WaveNet(const nlohmann::json& config, std::unique_ptr<WaveNet> conditionDsp, bool fastMath)
    : condition(std::move(conditionDsp))
{
    if (!config.is_object())
        throw std::runtime_error("WaveNet config must be an object");
    const auto it = config.find("layers");
    if (it == config.end() || !it->is_array() || it->empty())
        throw std::runtime_error("WaveNet config without layers");
    // The bounds admit every int, so a count such as 2 reaches the check below and its specific
    // message.
    inChannels =
        wholeNumber(config, "in_channels", std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 1);
    if (inChannels != 1)
        throw std::runtime_error("WaveNet with " + std::to_string(inChannels) + " input channels is not supported");
    for (const auto& arrayConfig : *it)
        arrays.emplace_back(arrayConfig, fastMath);

    const int conditionChannels = condition ? condition->outputChannels() : inChannels;
    for (size_t i = 0; i < arrays.size(); ++i)
    {
        const auto& a = arrays[i];
        if (a.conditionSize() != conditionChannels)
            throw std::runtime_error("layer array " + std::to_string(i) + " expects a condition of " +
                                     std::to_string(a.conditionSize()) + " channels, the model gives " +
                                     std::to_string(conditionChannels));
        // With arrays of 16 and then 8 channels, the second needs input_size 16. Its head sum must
        // also have as many rows as the first array's head output, because the sum starts from a
        // copy of it.
        const int expectedInput = i == 0 ? inChannels : arrays[i - 1].channels();
        if (a.inputSize() != expectedInput)
            throw std::runtime_error("layer array " + std::to_string(i) + " has input_size " +
                                     std::to_string(a.inputSize()) + ", expected " + std::to_string(expectedInput));
        if (i > 0 && arrays[i - 1].headOutChannels() != a.headSumChannels())
            throw std::runtime_error("layer array " + std::to_string(i - 1) + " head gives " +
                                     std::to_string(arrays[i - 1].headOutChannels()) + " channels, the next " +
                                     "array sums " + std::to_string(a.headSumChannels()));
    }
    outChannels = arrays.back().headOutChannels();

    const auto headIt = config.find("head");
    if (headIt != config.end() && headIt->is_object())
    {
        const auto& head = *headIt;
        const int channels = wholeNumber(head.at("channels"), "the head's \"channels\"", 1, maxConfigChannels);
        const int out = wholeNumber(head.at("out_channels"), "the head's \"out_channels\"", 1, maxConfigChannels);
        const auto& kernels = head.at("kernel_sizes");
        if (!kernels.is_array() || kernels.empty())
            throw std::runtime_error("post-stack head without kernel_sizes");
        postHeadActivation = Activation::fromJson(head.at("activation"), fastMath);
        // Widths chain on from the last array's head. With a head output of 1, channels 8,
        // out_channels 1 and three kernels, the convolutions go 1 to 8, 8 to 8 and 8 to 1.
        int width = outChannels;
        for (size_t i = 0; i < kernels.size(); ++i)
        {
            const int next = i + 1 == kernels.size() ? out : channels;
            postHead.emplace_back(width, next,
                                  wholeNumber(kernels[i], "a head kernel size", std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max()),
                                  1, 1, true);
            width = next;
        }
        outChannels = out;
    }
    const auto scale = config.find("head_scale");
    headScale = scale != config.end() && !scale->is_null() ? finiteFloat(*scale, "\"head_scale\"") : 1.0f;
}

Footprint WaveNet::footprint() const
{
    Footprint f;
    for (const auto& a : arrays)
        f += a.footprint();
    for (const auto& conv : postHead)
        f += conv.footprint();
    f.weights = Footprint::add(f.weights, 1); // head_scale
    // The condition's capture runs on every sample too (its weights and buffers are its own).
    if (condition != nullptr)
        f.multiplyAdds = Footprint::add(f.multiplyAdds, condition->footprint().multiplyAdds);
    return f;
}

void WaveNet::load(WeightReader& weights)
{
    // The weights are read in sequence, so this order is part of the format: arrays, post-stack
    // convolutions, then one scale.
    for (auto& a : arrays)
        a.load(weights);
    for (auto& conv : postHead)
        conv.load(weights);
    // The stored head_scale overrides the config's.
    headScale = weights.takeOne();
}

int WaveNet::receptiveField() const
{
    // The stages run one after the other, so their look-backs add up, the condition's included.
    int total = condition ? condition->receptiveField() : 0;
    for (const auto& a : arrays)
        total += a.receptiveField();
    for (const auto& conv : postHead)
        total += conv.receptiveField();
    return total;
}

void WaveNet::resizeFrames(int maxFrames)
{
    if (condition)
        condition->setMaxBlockSize(maxFrames);
    for (auto& a : arrays)
        a.setMaxFrames(maxFrames);
    // Both scratch buffers must hold the widest signal inside the post stack, not just the output:
    // a stack going 1 to 8 to 1 needs 8 rows.
    int widest = arrays.back().headOutChannels();
    for (auto& conv : postHead)
    {
        conv.setMaxFrames(maxFrames);
        widest = std::max(widest, conv.getOutChannels());
    }
    inputFrame = Eigen::MatrixXf::Zero(inChannels, maxFrames);
    output = Eigen::MatrixXf::Zero(outChannels, maxFrames);
    postScratch = Eigen::MatrixXf::Zero(widest, maxFrames);
    postOut = Eigen::MatrixXf::Zero(widest, maxFrames);
}

void WaveNet::resetState()
{
    if (condition)
        condition->resetState();
    for (auto& a : arrays)
        a.reset();
    for (auto& conv : postHead)
        conv.reset();
}

// The result refers to a member buffer that the next call overwrites, and only its first n columns
// belong to this block.
const Eigen::MatrixXf& WaveNet::run(const Eigen::Ref<const Eigen::MatrixXf>& input, int n) noexcept
{
    const Eigen::MatrixXf* cond = nullptr;
    if (condition)
        cond = &condition->run(input, n);

    for (size_t i = 0; i < arrays.size(); ++i)
    {
        // A nested model returns its full-size output buffer, so the view is cut to the n columns
        // just computed.
        const auto condN = cond != nullptr ? Eigen::Ref<const Eigen::MatrixXf>(cond->leftCols(n))
                                           : Eigen::Ref<const Eigen::MatrixXf>(input.leftCols(n));
        // The first array has no head to continue and gets null, which starts its sum at zero.
        if (i == 0)
            arrays[i].process(input.leftCols(n), condN, nullptr, n);
        else
            arrays[i].process(arrays[i - 1].layerOutput().leftCols(n), condN, &arrays[i - 1].headOutput(), n);
    }

    const auto& last = arrays.back().headOutput();
    if (postHead.empty())
    {
        output.leftCols(n) = headScale * last.leftCols(n);
        return output;
    }
    // Each post-stack block: y = Conv(act(y)).
    postScratch.topLeftCorner(last.rows(), n) = headScale * last.leftCols(n);
    // The scale is already applied here, ahead of the stack; since the activations are nonlinear,
    // scaling the result instead would change the sound.
    int width = static_cast<int>(last.rows());
    for (auto& conv : postHead)
    {
        auto in = postScratch.topLeftCorner(width, n);
        postHeadActivation.apply(in);
        auto out = postOut.topLeftCorner(conv.getOutChannels(), n);
        conv.process(in, out);
        width = conv.getOutChannels();
        // Copied back because the next activation works in place and the next convolution reads
        // from postScratch.
        postScratch.topLeftCorner(width, n) = out;
    }
    output.leftCols(n) = postScratch.topLeftCorner(outChannels, n);
    return output;
}

void WaveNet::processFrames(const float* in, float* out, int n) noexcept
{
    // The constructor admits one input channel only, so a single row is filled. Of the output only
    // channel 0 is written; a nested model's further channels are read through run() instead.
    inputFrame.row(0).head(n) = Eigen::Map<const Eigen::RowVectorXf>(in, n);
    const auto& y = run(inputFrame.leftCols(n), n);
    Eigen::Map<Eigen::RowVectorXf>(out, n) = y.row(0).head(n);
}
} // namespace halvek::nam
