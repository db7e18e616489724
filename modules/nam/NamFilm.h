#pragma once

#include "modules/nam/NamConv1D.h"

#include <nlohmann/json_fwd.hpp>

namespace halvek::nam
{
// Feature-wise modulation of a block by the condition: [scale; shift] = Conv1x1(condition), then
// x ⊙ scale + shift (no shift when the FiLM is configured without one).
class Film
{
public:
    Film() = default;
    Film(int conditionChannels, int channels, bool shift, int groups);

    // absent, false or {"active": false} mean no FiLM; otherwise {active, shift, groups}.
    static bool isActive(const nlohmann::json& layerConfig, const char* key);
    static Film fromJson(const nlohmann::json& spec, int conditionChannels, int channels);

    Footprint footprint() const { return conv.footprint(); }
    void load(WeightReader& weights) { conv.load(weights); }
    void setMaxFrames(int maxFrames);
    void apply(Eigen::Ref<Eigen::MatrixXf> x, const Eigen::Ref<const Eigen::MatrixXf>& condition);

private:
    int dim = 0;
    bool withShift = true;
    Conv1D conv;
    Eigen::MatrixXf scaleShift;
};
} // namespace halvek::nam
