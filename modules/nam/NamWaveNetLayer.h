#pragma once

#include "modules/nam/NamActivation.h"
#include "modules/nam/NamConv1D.h"
#include "modules/nam/NamFilm.h"
#include "modules/nam/NamPlanarKernel.h"

#include <nlohmann/json.hpp>
#include <optional>

namespace halvek::nam
{
// One residual layer of a WaveNet layer array.
class WaveNetLayer
{
public:
    enum class Gating
    {
        None,
        Gated,
        Blended
    };

    struct Config
    {
        int channels = 0;   // residual width C
        int bottleneck = 0; // B
        int conditionSize = 0;
        int kernelSize = 1;
        int dilation = 1;
        Gating gating = Gating::None;
        Activation activation;
        Activation secondary;
        int groupsInput = 1;
        int groupsInputMixin = 1;
        bool layer1x1Active = true;
        int layer1x1Groups = 1;
        bool head1x1Active = false;
        int head1x1OutChannels = 0;
        int head1x1Groups = 1;
        // conv_pre, conv_post, input_mixin_pre, input_mixin_post, activation_pre, activation_post,
        // layer1x1_post, head1x1_post: the order of the weights.
        std::optional<nlohmann::json> films[8];
    };

    explicit WaveNetLayer(Config config);

    Footprint footprint() const;
    void load(WeightReader& weights);
    void setMaxFrames(int maxFrames);
    void reset();

    // residual (C × n) is updated in place; the layer's head contribution is added to headSum.
    void process(Eigen::Ref<Eigen::MatrixXf> residual, const Eigen::Ref<const Eigen::MatrixXf>& condition,
                 Eigen::Ref<Eigen::MatrixXf> headSum);

    // The fused path of a plain layer: reserveInput() gives the columns where the producer of the
    // layer's next n input frames writes them (leading dimension = channels); processReserved() then
    // runs the layer on them and writes its residual output to out (same leading dimension).
    bool isFused() const { return fused != nullptr; }
    float* reserveInput(int n);
    void processReserved(float* out, const Eigen::Ref<const Eigen::MatrixXf>& condition,
                         Eigen::Ref<Eigen::MatrixXf> headSum, int n);

    // The planar form of the fused path, for narrow layers (see PlanarLayerArgs): usePlanar() switches
    // the layer to it for good; reserveInput() then returns channel 0's row, inputStride() apart, and
    // processPlanar() takes the condition and head sum planar as well.
    bool canRunPlanar() const { return planarFn != nullptr; }
    void usePlanar();
    int inputStride() const { return conv.historyStride(); }
    void processPlanar(float* out, int ldOut, const float* condition, int ldCondition, float* headSum, int ldHead,
                       int n);

    int headChannels() const { return cfg.head1x1Active ? cfg.head1x1OutChannels : cfg.bottleneck; }
    int receptiveField() const { return conv.receptiveField(); }

private:
    enum FilmSlot
    {
        ConvPre,
        ConvPost,
        MixinPre,
        MixinPost,
        ActivationPre,
        ActivationPost,
        Layer1x1Post,
        Head1x1Post,
        NumFilms
    };

    // The fused kernel and its fixed arguments when the layer has the plain legacy form; null otherwise.
    void chooseFusedKernel();
    void runFused(LayerKernelArgs& args, const Eigen::Ref<const Eigen::MatrixXf>& condition,
                  Eigen::Ref<Eigen::MatrixXf> headSum, int n);

    Config cfg;
    int gateRows = 1;
    LayerKernelFn fused = nullptr;
    LayerKernelArgs fusedArgs; // the activation's part; the rest is filled per call
    PlanarLayerFn planarFn = nullptr;
    // The planar kernel's weights: conv taps, mixin, 1x1, then the conv and 1x1 biases.
    std::vector<float> planarWeights;
    const float* reservedInput = nullptr;
    Conv1D conv, mixin, layer1x1, head1x1;
    std::optional<Film> films[NumFilms];
    Eigen::MatrixXf convIn, z, mixed, mixinIn, activated, top, residualStep, headStep;
};
} // namespace halvek::nam
