/*
 * Reads an activation function from a capture's config and applies it in place to a matrix of
 * samples. fromJson settles the type and its parameters and throws on bad input. checkChannels
 * then has to confirm that any per-channel slopes fit the matrix, because apply indexes them
 * without looking. The element-wise cases run through forEach, while per-channel PReLU needs its
 * own loop.
 */
#include "modules/nam/NamActivation.h"

#include "modules/nam/NamConfigNumbers.h"
#include "modules/nam/NamFastMath.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace halvek::nam
{
namespace
{
// Replaces each element with fn of its value. fn sees neither row nor column, so it suits only
// functions that treat all channels alike.
template <typename Fn> void forEach(Eigen::Ref<Eigen::MatrixXf>& x, Fn fn)
{
    const Eigen::Index rows = x.rows();
    // The stride is the distance between column starts. A 4-row view into an 8-row matrix has
    // stride 8, and running straight through it would overwrite the 4 rows outside the view.
    if (x.outerStride() == rows)
    {
        // One contiguous run: lets the compiler vectorise the whole block.
        float* p = x.data();
        const Eigen::Index size = rows * x.cols();
        for (Eigen::Index i = 0; i < size; ++i)
            p[i] = fn(p[i]);
        return;
    }
    for (Eigen::Index c = 0; c < x.cols(); ++c)
    {
        float* p = x.col(c).data();
        for (Eigen::Index r = 0; r < rows; ++r)
            p[r] = fn(p[r]);
    }
}

// A missing key or a value that is not a number gives the fallback; a number too large for a float
// throws.
float numberOr(const nlohmann::json& obj, const char* key, float fallback)
{
    const auto it = obj.find(key);
    return (it != obj.end() && it->is_number()) ? finiteFloat(*it, std::string("\"") + key + "\"") : fallback;
}
} // namespace

Activation::Activation(Type t, bool fastMath) : type(t), fast(fastMath) {}

Activation Activation::fromJson(const nlohmann::json& spec, bool fastMath)
{
    std::string name;
    // Stays null when the config gives just a name, which leaves the parameters at their member
    // defaults.
    const nlohmann::json* params = nullptr;
    if (spec.is_string())
        name = spec.get<std::string>();
    else if (spec.is_object() && spec.contains("type") && spec["type"].is_string())
    {
        name = spec["type"].get<std::string>();
        params = &spec;
    }
    else
        throw std::runtime_error("activation must be a name or an object with a \"type\"");

    // Both spellings of LeakyHardtanh are accepted. Identity is not listed, so a config cannot ask
    // for it by name.
    static const std::pair<const char*, Type> names[] = {
        {"Tanh", Type::Tanh},   {"Hardtanh", Type::Hardtanh},           {"Fasttanh", Type::FastTanh},
        {"ReLU", Type::ReLU},   {"LeakyReLU", Type::LeakyReLU},         {"Sigmoid", Type::Sigmoid},
        {"SiLU", Type::SiLU},   {"Hardswish", Type::Hardswish},         {"Softsign", Type::Softsign},
        {"PReLU", Type::PReLU}, {"LeakyHardtanh", Type::LeakyHardtanh}, {"LeakyHardTanh", Type::LeakyHardtanh}};

    Activation a;
    a.fast = fastMath;
    // Needed because a starts out as Identity, so its type alone would not show that the name was
    // unknown.
    bool found = false;
    for (const auto& [n, t] : names)
        if (name == n)
        {
            a.type = t;
            found = true;
        }
    if (!found)
        throw std::runtime_error("unknown activation \"" + name + "\"");

    if (params != nullptr)
    {
        // PReLU reads the single slope too, since apply falls back to it when there is no list.
        if (a.type == Type::LeakyReLU || a.type == Type::PReLU)
            a.negativeSlope = numberOr(*params, "negative_slope", 0.01f);
        // An empty array acts like a missing one: the single slope then serves every channel.
        if (a.type == Type::PReLU && params->contains("negative_slopes"))
        {
            const auto& slopes = (*params)["negative_slopes"];
            if (!slopes.is_array())
                throw std::runtime_error("PReLU negative_slopes must be an array");
            for (const auto& s : slopes)
                a.negativeSlopes.push_back(finiteFloat(s, "a PReLU negative slope"));
        }
        if (a.type == Type::LeakyHardtanh)
        {
            a.minVal = numberOr(*params, "min_val", -1.0f);
            a.maxVal = numberOr(*params, "max_val", 1.0f);
            a.minSlope = numberOr(*params, "min_slope", 0.01f);
            a.maxSlope = numberOr(*params, "max_slope", 0.01f);
        }
    }
    return a;
}

void Activation::checkChannels(int rows) const
{
    // An empty list passes for any row count, since one shared slope fits any width.
    if (!negativeSlopes.empty() && static_cast<int>(negativeSlopes.size()) != rows)
        throw std::runtime_error("PReLU has " + std::to_string(negativeSlopes.size()) + " slopes for " +
                                 std::to_string(rows) + " channels");
}

// x is a view, so the results land in the caller's matrix. The activation itself is not changed.
void Activation::apply(Eigen::Ref<Eigen::MatrixXf> x) const
{
    switch (type)
    {
    case Type::Identity:
        return;
    case Type::Tanh:
        if (fast)
            forEach(x, [](float v) { return fastTanh(v); });
        else
            forEach(x, [](float v) { return std::tanh(v); });
        return;
    case Type::FastTanh:
        forEach(x, [](float v) { return fastTanh(v); });
        return;
    case Type::Hardtanh:
        forEach(x, [](float v) { return std::clamp(v, -1.0f, 1.0f); });
        return;
    case Type::ReLU:
        forEach(x, [](float v) { return v > 0.0f ? v : 0.0f; });
        return;
    case Type::LeakyReLU:
    {
        const float s = negativeSlope;
        forEach(x, [s](float v) { return v > 0.0f ? v : s * v; });
        return;
    }
    case Type::PReLU:
        if (negativeSlopes.empty())
        {
            const float s = negativeSlope;
            forEach(x, [s](float v) { return v > 0.0f ? v : s * v; });
        }
        else
        {
            // Rows are channels and columns are frames, so the row picks the slope. Going down
            // each column follows Eigen's default storage order.
            for (Eigen::Index c = 0; c < x.cols(); ++c)
                for (Eigen::Index r = 0; r < x.rows(); ++r)
                {
                    const float v = x(r, c);
                    x(r, c) = v > 0.0f ? v : negativeSlopes[static_cast<size_t>(r)] * v;
                }
        }
        return;
    case Type::Sigmoid:
        // The fast-math switch has no effect here or in SiLU; it only selects the Tanh variant.
        forEach(x, [](float v) { return exactSigmoid(v); });
        return;
    case Type::SiLU:
        forEach(x, [](float v) { return v * exactSigmoid(v); });
        return;
    case Type::Hardswish:
        // Zero up to -3 and v itself from 3 on, with a curve between: v = 1 gives 1 × 4 / 6, about
        // 0.667.
        forEach(x, [](float v) { return v * std::clamp(v + 3.0f, 0.0f, 6.0f) / 6.0f; });
        return;
    case Type::Softsign:
        forEach(x, [](float v) { return v / (1.0f + std::fabs(v)); });
        return;
    case Type::LeakyHardtanh:
    {
        const float lo = minVal, hi = maxVal, sLo = minSlope, sHi = maxSlope;
        forEach(x,
                [=](float v)
                {
                    // Beyond a limit the line goes on from that limit with its own slope, so there
                    // is no jump. With the defaults, 3 gives 1 + 0.01 × 2 = 1.02 and -2 gives
                    // -1.01.
                    if (v < lo)
                        return lo + sLo * (v - lo);
                    if (v > hi)
                        return hi + sHi * (v - hi);
                    return v;
                });
        return;
    }
    }
}
} // namespace halvek::nam
