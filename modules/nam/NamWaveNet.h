#pragma once

#include "modules/nam/NamModel.h"
#include "modules/nam/NamWaveNetLayerArray.h"

#include <memory>

namespace halvek::nam
{
// A WaveNet capture, legacy (0.5) or extended (0.6, 0.7) form. A slimmable one runs at full width.
class WaveNet : public Model
{
public:
    // config: the "config" object; conditionDsp: the already loaded nested model, when any.
    WaveNet(const nlohmann::json& config, std::unique_ptr<WaveNet> conditionDsp, bool fastMath);

    // What load() takes from the weights and allocates, known before it runs (the condition's
    // own capture aside: it is loaded before this one).
    Footprint footprint() const;
    void load(WeightReader& weights);

    int prewarmSamples() const override { return receptiveField() + 1; }
    int receptiveField() const;
    int outputChannels() const { return outChannels; }

    // input: inChannels × n, n at most the prepared maximum; the result is outChannels × n.
    const Eigen::MatrixXf& run(const Eigen::Ref<const Eigen::MatrixXf>& input, int n) noexcept;

protected:
    void resizeFrames(int maxFrames) override;
    void resetState() override;
    void processFrames(const float* in, float* out, int n) noexcept override;

private:
    std::unique_ptr<WaveNet> condition;
    std::vector<WaveNetLayerArray> arrays;
    std::vector<Conv1D> postHead;
    Activation postHeadActivation;
    float headScale = 1.0f;
    int inChannels = 1;
    int outChannels = 1;
    Eigen::MatrixXf inputFrame, output, postScratch, postOut;
};
} // namespace halvek::nam
