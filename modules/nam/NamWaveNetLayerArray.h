#pragma once

#include "modules/nam/NamWaveNetLayer.h"

#include <nlohmann/json_fwd.hpp>
#include <vector>

namespace halvek::nam
{
// A stack of residual layers with its input rechannel and its head convolution.
class WaveNetLayerArray
{
public:
    // Reads one entry of config.layers (legacy or extended keys).
    WaveNetLayerArray(const nlohmann::json& config, bool fastMath);

    Footprint footprint() const;
    void load(WeightReader& weights);
    void setMaxFrames(int maxFrames);
    void reset();

    // input (inputSize × n); headIn, when given, seeds the head sum (previous array's head output).
    void process(const Eigen::Ref<const Eigen::MatrixXf>& input, const Eigen::Ref<const Eigen::MatrixXf>& condition,
                 const Eigen::MatrixXf* headIn, int n);

    const Eigen::MatrixXf& layerOutput() const { return residual; }
    const Eigen::MatrixXf& headOutput() const { return head; }

    int inputSize() const { return inSize; }
    int conditionSize() const { return condSize; }
    int channels() const { return numChannels; }
    int headSumChannels() const { return headSumRows; }
    int headOutChannels() const { return headOut; }
    int receptiveField() const;

private:
    void processPlanar(const Eigen::Ref<const Eigen::MatrixXf>& input,
                       const Eigen::Ref<const Eigen::MatrixXf>& condition, const Eigen::MatrixXf* headIn, int n);

    int inSize = 1, condSize = 1, numChannels = 1, headSumRows = 1, headOut = 1;
    Conv1D rechannel, headConv;
    std::vector<WaveNetLayer> layers;
    bool allFused = false; // every layer fused: each writes its output straight into the next one's history
    bool planar = false;   // every layer runs planar (frames × channels): the scratch blocks below are used
    bool planarRechannel = false, planarHeadConv = false; // and the convolutions around them, when they can
    Eigen::MatrixXf residual, headSum, head;
    Eigen::MatrixXf planarCondition, planarHead, planarOut, planarHeadOut;
};
} // namespace halvek::nam
