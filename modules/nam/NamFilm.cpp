/*
 * Scales, and optionally shifts, a block in place by values computed from the condition with a
 * one-tap convolution. setMaxFrames() has to run before apply(), which borrows the first n columns
 * of its buffer.
 */
#include "modules/nam/NamFilm.h"

#include "modules/nam/NamConfigNumbers.h"

#include <nlohmann/json.hpp>

namespace halvek::nam
{
// With 8 channels and a shift the convolution has 16 outputs: rows 0 to 7 scale, rows 8 to 15
// shift.
Film::Film(int conditionChannels, int channels, bool shift, int groups)
    : dim(channels), withShift(shift), conv(conditionChannels, (shift ? 2 : 1) * channels, 1, 1, groups, true)
{
}

bool Film::isActive(const nlohmann::json& layerConfig, const char* key)
{
    const auto it = layerConfig.find(key);
    if (it == layerConfig.end() || it->is_null())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_object())
        return it->value("active", true);
    return false;
}

Film Film::fromJson(const nlohmann::json& spec, int conditionChannels, int channels)
{
    // These defaults serve a spec of plain true, which carries no settings.
    bool shift = true;
    int groups = 1;
    if (spec.is_object())
    {
        shift = spec.value("shift", true);
        groups = wholeNumber(spec, "groups", 1, maxConfigChannels, 1);
    }
    return Film(conditionChannels, channels, shift, groups);
}

void Film::setMaxFrames(int maxFrames)
{
    scaleShift = Eigen::MatrixXf::Zero(conv.getOutChannels(), maxFrames);
}

void Film::apply(Eigen::Ref<Eigen::MatrixXf> x, const Eigen::Ref<const Eigen::MatrixXf>& condition)
{
    const Eigen::Index n = x.cols();
    auto ss = scaleShift.leftCols(n);
    conv.process(condition, ss);
    // Each element depends only on its own old value, so x can be read and written in one pass.
    if (withShift)
        x = x.cwiseProduct(ss.topRows(dim)) + ss.bottomRows(dim);
    else
        x = x.cwiseProduct(ss.topRows(dim));
}
} // namespace halvek::nam
