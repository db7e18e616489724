#pragma once

#include <Eigen/Dense>
#include <nlohmann/json_fwd.hpp>
#include <vector>

namespace halvek::nam
{
// One named activation of a capture, applied in place to a block of channels × frames.
// Tanh follows the engine's fast-math switch; "Fasttanh" is always the approximation.
class Activation
{
public:
    enum class Type
    {
        Identity,
        Tanh,
        FastTanh,
        Hardtanh,
        ReLU,
        LeakyReLU,
        PReLU,
        Sigmoid,
        SiLU,
        Hardswish,
        Softsign,
        LeakyHardtanh
    };

    Activation() = default;
    Activation(Type t, bool fastMath);

    // A name string or, from 0.6, an object {"type": ..., params}; throws on an unknown name.
    static Activation fromJson(const nlohmann::json& spec, bool fastMath);

    // Per-channel slopes must match the rows they act on; throws otherwise.
    void checkChannels(int rows) const;

    void apply(Eigen::Ref<Eigen::MatrixXf> x) const;

    Type getType() const { return type; }
    bool isFastMath() const { return fast; }
    float getNegativeSlope() const { return negativeSlope; }
    bool hasChannelSlopes() const { return !negativeSlopes.empty(); }

private:
    Type type = Type::Identity;
    bool fast = false;
    float negativeSlope = 0.01f;
    std::vector<float> negativeSlopes;
    float minVal = -1.0f, maxVal = 1.0f, minSlope = 0.01f, maxSlope = 0.01f;
};
} // namespace halvek::nam
