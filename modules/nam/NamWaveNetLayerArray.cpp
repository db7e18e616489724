/*
 * Reads the configuration of one layer array and runs it: the rechannel convolution brings the
 * input to the array's width, each layer updates that residual and adds to a shared head sum, and
 * the head convolution turns the sum into the head output. load() settles which of three routes
 * the layers take: planar, fused or one by one. On the first two a layer writes its output
 * straight into the next layer's input history, which saves a copy. load() has to come before
 * setMaxFrames(), because the planar buffers are allocated only when that route was chosen.
 */
#include "modules/nam/NamWaveNetLayerArray.h"

#include "modules/nam/NamConfigNumbers.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace halvek::nam
{
namespace
{
// A key that holds one value for every layer or a list of one value per layer.
const nlohmann::json& perLayer(const nlohmann::json& value, size_t layer, size_t numLayers, const char* key)
{
    // A list must match the layer count exactly; 2 entries for 3 layers throw. The result refers
    // into value, which must outlive it.
    if (value.is_array())
    {
        if (value.size() != numLayers)
            throw std::runtime_error(std::string("\"") + key + "\" has " + std::to_string(value.size()) +
                                     " entries for " + std::to_string(numLayers) + " layers");
        return value[layer];
    }
    return value;
}

// A width of the array: every product of widths is counted before anything is allocated.
int requireInt(const nlohmann::json& obj, const char* key)
{
    const auto it = obj.find(key);
    // A missing key is an error here, and so is 3.0, which JSON holds as a float.
    if (it == obj.end() || !it->is_number_integer())
        throw std::runtime_error(std::string("layer array without a valid \"") + key + "\"");
    return wholeNumber(*it, std::string("the layer array's \"") + key + "\"", 1, maxConfigChannels);
}

constexpr int lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();

WaveNetLayer::Gating gatingFromName(const std::string& name)
{
    if (name == "none")
        return WaveNetLayer::Gating::None;
    if (name == "gated")
        return WaveNetLayer::Gating::Gated;
    if (name == "blended")
        return WaveNetLayer::Gating::Blended;
    throw std::runtime_error("unknown gating_mode \"" + name + "\"");
}

void readOneByOne(const nlohmann::json& config, const char* key, bool defaultActive, bool& active, int& groups,
                  int* outChannels)
{
    // Absent or null keeps the defaults, a boolean only switches the convolution on or off, and an
    // object is active unless it says otherwise. outChannels is written only when the object names
    // out_channels, so the caller must preset it.
    active = defaultActive;
    groups = 1;
    const auto it = config.find(key);
    if (it == config.end() || it->is_null())
        return;
    if (it->is_boolean())
    {
        active = it->get<bool>();
        return;
    }
    active = it->value("active", true);
    groups = wholeNumber(*it, "groups", 1, maxConfigChannels, 1);
    if (outChannels != nullptr && it->contains("out_channels"))
        *outChannels =
            wholeNumber((*it)["out_channels"], std::string("\"") + key + "\" out_channels", 1, maxConfigChannels);
}
} // namespace

WaveNetLayerArray::WaveNetLayerArray(const nlohmann::json& config, bool fastMath)
{
    if (!config.is_object())
        throw std::runtime_error("layer array must be an object");
    inSize = requireInt(config, "input_size");
    condSize = requireInt(config, "condition_size");
    numChannels = requireInt(config, "channels");
    const int bottleneck = config.contains("bottleneck") ? requireInt(config, "bottleneck") : numChannels;

    const auto& dilations = config.at("dilations");
    if (!dilations.is_array() || dilations.empty())
        throw std::runtime_error("layer array without dilations");
    const size_t numLayers = dilations.size();

    // A "kernel_sizes" list takes precedence, and "kernel_size" is then not read; without the list
    // that one size serves each layer.
    std::vector<int> kernels;
    if (config.contains("kernel_sizes"))
    {
        const auto& ks = config["kernel_sizes"];
        if (!ks.is_array() || ks.size() != numLayers)
            throw std::runtime_error("\"kernel_sizes\" needs one entry per layer");
        for (const auto& k : ks)
            kernels.push_back(wholeNumber(k, "a kernel size", lowest, highest));
    }
    else
        kernels.assign(numLayers, requireInt(config, "kernel_size"));

    // A "gating_mode" that is not null wins over the boolean "gated"; with neither, the layers are
    // ungated.
    const nlohmann::json gatingSpec = config.contains("gating_mode") && !config["gating_mode"].is_null()
                                          ? config["gating_mode"]
                                          : nlohmann::json(config.value("gated", false) ? "gated" : "none");
    const nlohmann::json activationSpec = config.at("activation");
    const nlohmann::json secondarySpec =
        config.contains("secondary_activation") ? config["secondary_activation"] : nlohmann::json();

    // Settings common to all layers are gathered once; the loop below copies them and fills in
    // what differs per layer.
    WaveNetLayer::Config base;
    base.channels = numChannels;
    base.bottleneck = bottleneck;
    base.conditionSize = condSize;
    base.groupsInput = wholeNumber(config, "groups_input", 1, maxConfigChannels, 1);
    base.groupsInputMixin = wholeNumber(config, "groups_input_mixin", 1, maxConfigChannels, 1);
    readOneByOne(config, "layer1x1", true, base.layer1x1Active, base.layer1x1Groups, nullptr);
    // The preset stays when "head1x1" names no out_channels, so the head 1x1 then keeps the
    // bottleneck's width.
    base.head1x1OutChannels = bottleneck;
    readOneByOne(config, "head1x1", false, base.head1x1Active, base.head1x1Groups, &base.head1x1OutChannels);

    // The index is the only link to WaveNetLayer's FilmSlot, so both orders must agree: entry 2
    // here is MixinPre there.
    static const char* filmKeys[8] = {"conv_pre_film",         "conv_post_film",      "input_mixin_pre_film",
                                      "input_mixin_post_film", "activation_pre_film", "activation_post_film",
                                      "layer1x1_post_film",    "head1x1_post_film"};
    for (int i = 0; i < 8; ++i)
        if (Film::isActive(config, filmKeys[i]))
            base.films[i] = config[filmKeys[i]];

    for (size_t l = 0; l < numLayers; ++l)
    {
        WaveNetLayer::Config lc = base;
        lc.kernelSize = kernels[l];
        lc.dilation = wholeNumber(dilations[l], "a dilation", lowest, highest);
        lc.gating = gatingFromName(perLayer(gatingSpec, l, numLayers, "gating_mode").get<std::string>());
        lc.activation = Activation::fromJson(perLayer(activationSpec, l, numLayers, "activation"), fastMath);
        if (lc.gating != WaveNetLayer::Gating::None)
        {
            // Both branches yield a temporary json, which the reference keeps alive to the end of
            // the block. A missing or null setting, or an empty name, falls back to Sigmoid.
            const auto& sec = secondarySpec.is_null() ? nlohmann::json("Sigmoid")
                                                      : perLayer(secondarySpec, l, numLayers, "secondary_activation");
            lc.secondary = Activation::fromJson(
                sec.is_string() && sec.get<std::string>().empty() ? nlohmann::json("Sigmoid") : sec, fastMath);
        }
        layers.emplace_back(std::move(lc));
    }
    // The bottleneck and the head 1x1 are the same for all layers, so the first one gives the
    // width of the shared sum.
    headSumRows = layers.front().headChannels();

    // These stay at 1 when the head is given by "head_size" and "head_bias" alone; only a "head"
    // object can change them.
    int headKernel = 1, headDilation = 1;
    bool headBias = false;
    const auto headIt = config.find("head");
    if (headIt != config.end() && headIt->is_object())
    {
        headOut = wholeNumber(headIt->at("out_channels"), "the head's \"out_channels\"", 1, maxConfigChannels);
        headKernel = wholeNumber(*headIt, "kernel_size", lowest, highest, 1);
        headBias = headIt->value("bias", false);
        headDilation = wholeNumber(*headIt, "head_dilation", lowest, highest, 1);
    }
    else
    {
        headOut = requireInt(config, "head_size");
        headBias = config.value("head_bias", false);
    }

    // With input_size 1, channels 16, bottleneck 8 and no head 1x1, the rechannel goes from 1 to
    // 16 and the head convolution starts from 8 rows.
    rechannel = Conv1D(inSize, numChannels, 1, 1, 1, false);
    headConv = Conv1D(headSumRows, headOut, headKernel, headDilation, 1, headBias);
}

Footprint WaveNetLayerArray::footprint() const
{
    Footprint f = rechannel.footprint();
    for (const auto& layer : layers)
        f += layer.footprint();
    f += headConv.footprint();
    return f;
}

void WaveNetLayerArray::load(WeightReader& weights)
{
    rechannel.load(weights);
    // One layer that cannot take a route rules it out for the whole array, because neighbours
    // write into each other's history and must share its layout.
    allFused = true;
    planar = true;
    for (auto& layer : layers)
    {
        layer.load(weights);
        allFused = allFused && layer.isFused();
        planar = planar && layer.canRunPlanar();
    }
    // Switched in a second pass, since the last layer can still veto the planar route and the
    // switch cannot be undone.
    if (planar)
        for (auto& layer : layers)
            layer.usePlanar();
    headConv.load(weights);
    // The rechannel writes the first layer's planar history directly (its input is one channel,
    // so frames-last is already planar), and the layers sum straight into the head's history.
    planarRechannel = planar && inSize == 1 && rechannel.hasPlanarKernel();
    planarHeadConv = planar && headConv.hasPlanarKernel();
    // A head kernel of size 1 needs no past frames, so the sum then goes to planarHead instead of
    // the history.
    headConv.setPlanarHistory(planarHeadConv && headConv.getKernelSize() > 1);
}

void WaveNetLayerArray::setMaxFrames(int maxFrames)
{
    rechannel.setMaxFrames(maxFrames);
    headConv.setMaxFrames(maxFrames);
    for (auto& layer : layers)
        layer.setMaxFrames(maxFrames);
    residual = Eigen::MatrixXf::Zero(numChannels, maxFrames);
    headSum = Eigen::MatrixXf::Zero(headSumRows, maxFrames);
    head = Eigen::MatrixXf::Zero(headOut, maxFrames);
    if (planar)
    {
        // Rows are frames here, so each channel is contiguous and channels lie maxFrames apart,
        // whatever the size of the block.
        planarCondition = Eigen::MatrixXf::Zero(maxFrames, condSize);
        planarHead = Eigen::MatrixXf::Zero(maxFrames, headSumRows);
        planarOut = Eigen::MatrixXf::Zero(maxFrames, numChannels);
        planarHeadOut = Eigen::MatrixXf::Zero(planarHeadConv ? maxFrames : 0, headOut);
    }
}

void WaveNetLayerArray::reset()
{
    // The rechannel has kernel size 1 and so carries nothing from one block to the next.
    headConv.reset();
    for (auto& layer : layers)
        layer.reset();
}

void WaveNetLayerArray::process(const Eigen::Ref<const Eigen::MatrixXf>& input,
                                const Eigen::Ref<const Eigen::MatrixXf>& condition, const Eigen::MatrixXf* headIn,
                                int n)
{
    auto r = residual.leftCols(n);
    auto h = headSum.leftCols(n);
    if (planar && n > 0)
    {
        processPlanar(input, condition, headIn, n);
        // With a planar head convolution the head output is already written. Otherwise the planar
        // route has left the sum in headSum, and the convolution at the end still has to run.
        if (planarHeadConv)
            return;
    }
    else
    {
        // The layers only add to the sum, so it must be set first: to the previous array's head
        // output, or to zero.
        if (headIn != nullptr)
            h = headIn->leftCols(n);
        else
            h.setZero();
        if (allFused && n > 0)
        {
            Eigen::Map<Eigen::MatrixXf> first(layers.front().reserveInput(n), numChannels, n);
            rechannel.process(input, first);
            for (size_t l = 0; l < layers.size(); ++l)
            {
                // With three layers the rechannel fills the history of layer 0, layer 0 that of
                // layer 1, layer 1 that of layer 2, and layer 2 writes residual. The next history
                // has to be reserved before the current layer runs, as it is the output.
                float* out = l + 1 < layers.size() ? layers[l + 1].reserveInput(n) : r.data();
                layers[l].processReserved(out, condition, h, n);
            }
        }
        else
        {
            // Here one buffer holds the residual throughout, and each layer updates it in place.
            rechannel.process(input, r);
            for (auto& layer : layers)
                layer.process(r, condition, h);
        }
    }
    auto out = head.leftCols(n);
    headConv.process(h, out);
}

void WaveNetLayerArray::processPlanar(const Eigen::Ref<const Eigen::MatrixXf>& input,
                                      const Eigen::Ref<const Eigen::MatrixXf>& condition, const Eigen::MatrixXf* headIn,
                                      int n)
{
    // The blocks around the array stay frames-last for the rest of the model; the transposes are a
    // few floats per frame.
    const float* cond = condition.data();
    int ldCond = static_cast<int>(condition.outerStride());
    // One channel at stride 1 looks the same in both layouts and is used where it is. With two
    // channels, frame t moves from positions 2t and 2t + 1 into two separate runs of frames.
    if (condSize > 1 || ldCond != 1)
    {
        planarCondition.topRows(n) = condition.transpose();
        cond = planarCondition.data();
        ldCond = static_cast<int>(planarCondition.rows());
    }
    float* headFirst = planarHead.data();
    int ldHead = static_cast<int>(planarHead.rows());
    // A longer head kernel also reads earlier frames, so the sum is built inside its history and
    // needs no copy afterwards.
    if (planarHeadConv && headConv.getKernelSize() > 1)
    {
        headFirst = headConv.reserve(n);
        ldHead = headConv.historyStride();
    }
    // Frame t of channel c is at headFirst[c·ldHead + t], the same place the layers add to.
    Eigen::Map<Eigen::MatrixXf, 0, Eigen::OuterStride<>> hp(headFirst, n, headSumRows, Eigen::OuterStride<>(ldHead));
    if (headIn != nullptr)
        hp = headIn->leftCols(n).transpose();
    else
        hp.setZero();

    auto r = residual.leftCols(n);
    float* first = layers.front().reserveInput(n);
    const int ldFirst = layers.front().inputStride();
    // The direct route needs the samples of the single input channel side by side. Any other input
    // goes through the frames-last rechannel and is then transposed into the history.
    if (planarRechannel && input.outerStride() == 1)
        rechannel.processPlanar(input.data(), 1, first, ldFirst, n);
    else
    {
        rechannel.process(input, r);
        Eigen::Map<Eigen::MatrixXf, 0, Eigen::OuterStride<>>(first, n, numChannels, Eigen::OuterStride<>(ldFirst)) =
            r.transpose();
    }
    for (size_t l = 0; l < layers.size(); ++l)
    {
        const bool last = l + 1 == layers.size();
        // The last layer has no successor whose history could take its output, so it writes to
        // planarOut.
        float* out = last ? planarOut.data() : layers[l + 1].reserveInput(n);
        const int ldOut = last ? static_cast<int>(planarOut.rows()) : layers[l + 1].inputStride();
        layers[l].processPlanar(out, ldOut, cond, ldCond, headFirst, ldHead, n);
    }
    // Transposed back because the next array expects its input as columns of channels.
    r = planarOut.topRows(n).transpose();
    if (planarHeadConv)
    {
        // headFirst is either the convolution's own history or planarHead, as chosen above, and
        // ldHead goes with it.
        headConv.processPlanar(headFirst, ldHead, planarHeadOut.data(), static_cast<int>(planarHeadOut.rows()), n);
        head.leftCols(n) = planarHeadOut.topRows(n).transpose();
    }
    else
        headSum.leftCols(n) = hp.transpose();
}

int WaveNetLayerArray::receptiveField() const
{
    // The layers run in series, so their look-backs add up. The rechannel sees only the current
    // frame and adds none.
    int total = 0;
    for (const auto& layer : layers)
        total += layer.receptiveField();
    return total + headConv.receptiveField();
}
} // namespace halvek::nam
