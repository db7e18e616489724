#pragma once

#include "modules/nam/NamModel.h"
#include "modules/nam/NamWeightReader.h"

#include <Eigen/Dense>
#include <nlohmann/json_fwd.hpp>
#include <vector>

namespace halvek::nam
{
// A stacked LSTM capture, run one sample at a time, starting from its learned initial state.
class Lstm : public Model
{
public:
    Lstm(const nlohmann::json& config, bool fastMath);

    void load(WeightReader& weights);

    // The state keeps evolving under silence, so the count is exact, not a lower bound.
    int prewarmSamples() const override { return static_cast<int>(0.5 * getSampleRate()); }

protected:
    void resizeFrames(int) override {}
    void resetState() override;
    void processFrames(const float* in, float* out, int n) noexcept override;

private:
    struct Layer
    {
        int inputSize = 1;
        Eigen::MatrixXf weights; // 4H × (input + H), gate rows i, f, g, o
        Eigen::VectorXf bias, initialHidden, initialCell;
        Eigen::VectorXf inputAndHidden, gates, cell;
    };

    template <bool Fast> void step(float x, float& y) noexcept;

    int hidden = 0;
    bool fast = false;
    std::vector<Layer> layers;
    Eigen::RowVectorXf headWeights;
    float headBias = 0.0f;
};
} // namespace halvek::nam
