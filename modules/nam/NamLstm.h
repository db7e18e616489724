#pragma once

#include "modules/nam/NamConfigNumbers.h"
#include "modules/nam/NamLstmKernel.h"
#include "modules/nam/NamModel.h"
#include "modules/nam/NamWeightReader.h"

#include <Eigen/Dense>
#include <nlohmann/json_fwd.hpp>
#include <vector>

namespace halvek::nam
{
// A stacked LSTM capture, run one sample at a time, starting from its learned initial state. The
// common shapes run a fixed-width kernel (see LstmKernelArgs); the others run Eigen products.
class Lstm : public Model
{
public:
    Lstm(const nlohmann::json& config, bool fastMath);

    // What load() takes from the weights and allocates, known before it runs.
    Footprint footprint() const;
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
    void packForKernel();

    int hidden = 0;
    bool fast = false;
    std::vector<Layer> layers;
    Eigen::RowVectorXf headWeights;
    float headBias = 0.0f;

    // The kernel's copy of the weights and its padded state, one vector each per kernel layer.
    LstmKernelFn kernel = nullptr;
    bool skewed = false; // two layers of at most 8 run as one kernel layer (see packForKernel)
    std::vector<float> packedWeights[LstmKernelArgs::maxLayers], packedBias[LstmKernelArgs::maxLayers],
        kernelHidden[LstmKernelArgs::maxLayers], kernelCell[LstmKernelArgs::maxLayers];
    std::vector<float> packedHead;
};
} // namespace halvek::nam
