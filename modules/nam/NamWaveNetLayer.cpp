/*
 * Runs one residual layer: a dilated convolution of the input plus a projection of the condition
 * is activated, optionally gated, and added to the residual and to the head sum. A layer of the
 * plain form may also have two faster routes, a fused kernel over columns of channels and a planar
 * kernel over rows of frames, chosen at the end of load(). Before processReserved() or
 * processPlanar(), the caller must fill the space that reserveInput() returned for the same n.
 * usePlanar() has to come before processPlanar(), because it packs the weights that call reads.
 */
#include "modules/nam/NamWaveNetLayer.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace halvek::nam
{
WaveNetLayer::WaveNetLayer(Config config) : cfg(std::move(config))
{
    const int C = cfg.channels, B = cfg.bottleneck;
    // Gated and blended layers compute 2·B rows: the upper B are the signal, the lower B the gate
    // or blend factor. With B = 8 the convolution and the mixin each give 16 rows.
    gateRows = cfg.gating == Gating::None ? 1 : 2;
    conv = Conv1D(C, gateRows * B, cfg.kernelSize, cfg.dilation, cfg.groupsInput, true);
    mixin = Conv1D(cfg.conditionSize, gateRows * B, 1, 1, cfg.groupsInputMixin, false);
    if (cfg.layer1x1Active)
        layer1x1 = Conv1D(B, C, 1, 1, cfg.layer1x1Groups, true);
    else if (B != C)
        throw std::runtime_error("a layer without layer1x1 needs bottleneck == channels");
    if (cfg.head1x1Active)
        head1x1 = Conv1D(B, cfg.head1x1OutChannels, 1, 1, cfg.head1x1Groups, true);

    // Rows of the signal that each FiLM modulates, in FilmSlot order. With C = 16, B = 8 and
    // gating, the entries are 16, 16, the condition size, 16, 16, 8, 16 and the head width.
    const int dims[NumFilms] = {C,
                                gateRows * B,
                                cfg.conditionSize,
                                gateRows * B,
                                gateRows * B,
                                B,
                                C,
                                cfg.head1x1Active ? cfg.head1x1OutChannels : B};
    for (int i = 0; i < NumFilms; ++i)
        if (cfg.films[i].has_value())
            films[i] = Film::fromJson(*cfg.films[i], cfg.conditionSize, dims[i]);

    // Each activation is applied to B rows at a time, also when z has 2·B, so B is the count to
    // check against.
    cfg.activation.checkChannels(B);
    if (cfg.gating != Gating::None)
        cfg.secondary.checkChannels(B);
}

// Runs before load() has picked a kernel, so the planar copy is counted even for a layer that will
// not use it.
Footprint WaveNetLayer::footprint() const
{
    Footprint f = conv.footprint();
    f += mixin.footprint();
    if (cfg.layer1x1Active)
        f += layer1x1.footprint();
    if (cfg.head1x1Active)
        f += head1x1.footprint();
    for (const auto& film : films)
        if (film.has_value())
            f += film->footprint();
    // The planar kernel's copy of the taps.
    f.floats = Footprint::add(f.floats, conv.footprint().floats);
    return f;
}

void WaveNetLayer::load(WeightReader& weights)
{
    // The reads follow the order of the stored weights and must not be rearranged; an inactive
    // part takes none.
    conv.load(weights);
    mixin.load(weights);
    if (cfg.layer1x1Active)
        layer1x1.load(weights);
    if (cfg.head1x1Active)
        head1x1.load(weights);
    for (auto& f : films)
        if (f.has_value())
            f->load(weights);
    chooseFusedKernel();
}

void WaveNetLayer::chooseFusedKernel()
{
    // Cleared first, so that each early return below leaves the layer on the general route.
    fused = nullptr;
    planarFn = nullptr;
    const int C = cfg.channels;
    // The fast kernels compute one fixed form, so a single deviation rules them out, such as B = 4
    // with C = 8 or one active FiLM.
    bool plain = cfg.gating == Gating::None && cfg.bottleneck == C && cfg.kernelSize > 1 && cfg.groupsInput == 1 &&
                 cfg.groupsInputMixin == 1 && cfg.layer1x1Active && cfg.layer1x1Groups == 1 && !cfg.head1x1Active;
    for (const auto& f : films)
        plain = plain && !f.has_value();
    if (!plain)
        return;

    const auto& act = cfg.activation;
    switch (act.getType())
    {
    case Activation::Type::Tanh:
        // Tanh maps to the kernels' fast form only when fast math is allowed; an exact one stays
        // on the general route.
        if (!act.isFastMath())
            return;
        fusedArgs.act = LayerKernelArgs::FastTanh;
        break;
    case Activation::Type::FastTanh:
        fusedArgs.act = LayerKernelArgs::FastTanh;
        break;
    case Activation::Type::ReLU:
        fusedArgs.act = LayerKernelArgs::Leaky;
        // ReLU is the leaky form with slope 0: -2 becomes 0 and 3 stays 3.
        fusedArgs.slope = 0.0f;
        break;
    case Activation::Type::LeakyReLU:
    case Activation::Type::PReLU:
        // The kernel arguments hold one slope for the whole layer, so slopes per channel cannot be
        // passed.
        if (act.hasChannelSlopes())
            return;
        fusedArgs.act = LayerKernelArgs::Leaky;
        fusedArgs.slope = act.getNegativeSlope();
        break;
    default:
        return;
    }
    fused = findLayerKernel(C);
    // Null for a width without a planar kernel, such as 7, and canRunPlanar() is then false.
    planarFn = findPlanarLayerKernel(C);
}

void WaveNetLayer::usePlanar()
{
    const int C = cfg.channels, M = cfg.conditionSize, K = cfg.kernelSize;
    const auto unpad = [this](const Conv1D& from, int columns)
    {
        // Packed columns lie width floats apart, which may exceed the channel count, and only the
        // first C of each are kept. With C = 3 and a width of 8, column 2 is read from 16, 17 and
        // 18.
        const int width = convKernelWidth(from.getOutChannels());
        for (int col = 0; col < columns; ++col)
            for (int o = 0; o < cfg.channels; ++o)
                planarWeights.push_back(from.packedWeights()[col * width + o]);
    };
    // processPlanar() finds the blocks by their sizes alone, so the order of the pushes here and
    // the pointer sums there must change together.
    planarWeights.clear();
    unpad(conv, K * C);
    unpad(mixin, M);
    unpad(layer1x1, C);
    for (int o = 0; o < C; ++o)
        planarWeights.push_back(conv.packedBias()[o]);
    for (int o = 0; o < C; ++o)
        planarWeights.push_back(layer1x1.packedBias()[o]);
    // From here on the history holds rows of frames, so the routes that exchange columns of
    // channels no longer suit this layer.
    conv.setPlanarHistory(true);
}

void WaveNetLayer::processPlanar(float* out, int ldOut, const float* condition, int ldCondition, float* headSum,
                                 int ldHead, int n)
{
    const int C = cfg.channels, M = cfg.conditionSize, K = cfg.kernelSize;
    PlanarLayerArgs args;
    args.x = reservedInput;
    args.ldx = conv.historyStride();
    args.offsets = conv.tapOffsets();
    args.taps = K;
    args.convW = planarWeights.data();
    // With C = 3, M = 1 and K = 3 the taps take 27 floats, so mixW starts at 27, oneW at 30,
    // convBias at 39 and oneBias at 42.
    args.mixW = args.convW + K * C * C;
    args.oneW = args.mixW + M * C;
    args.convBias = args.oneW + C * C;
    args.oneBias = args.convBias + C;
    args.cond = condition;
    args.ldc = ldCondition;
    args.condCh = M;
    args.r = out;
    args.ldr = ldOut;
    args.head = headSum;
    args.ldh = ldHead;
    args.act = fusedArgs.act;
    args.slope = fusedArgs.slope;
    planarFn(args, n);
}

void WaveNetLayer::setMaxFrames(int maxFrames)
{
    conv.setMaxFrames(maxFrames);
    for (auto& f : films)
        if (f.has_value())
            f->setMaxFrames(maxFrames);
    const int B = cfg.bottleneck;
    // process() takes views of the first n columns of these buffers, so n must not exceed
    // maxFrames.
    convIn = Eigen::MatrixXf::Zero(cfg.channels, maxFrames);
    z = Eigen::MatrixXf::Zero(gateRows * B, maxFrames);
    mixed = Eigen::MatrixXf::Zero(gateRows * B, maxFrames);
    mixinIn = Eigen::MatrixXf::Zero(cfg.conditionSize, maxFrames);
    activated = Eigen::MatrixXf::Zero(B, maxFrames);
    top = Eigen::MatrixXf::Zero(B, maxFrames);
    residualStep = Eigen::MatrixXf::Zero(cfg.channels, maxFrames);
    headStep = Eigen::MatrixXf::Zero(headChannels(), maxFrames);
}

void WaveNetLayer::reset()
{
    // Only this convolution looks back in time; the mixin and the 1x1s have kernel size 1.
    conv.reset();
}

float* WaveNetLayer::reserveInput(int n)
{
    float* columns = conv.reserve(n);
    // Kept for the processing call that follows, which takes its input from here and not from a
    // parameter.
    reservedInput = columns;
    return columns;
}

void WaveNetLayer::processReserved(float* out, const Eigen::Ref<const Eigen::MatrixXf>& condition,
                                   Eigen::Ref<Eigen::MatrixXf> headSum, int n)
{
    LayerKernelArgs args = fusedArgs;
    args.r = out;
    args.ldr = cfg.channels;
    runFused(args, condition, headSum, n);
}

void WaveNetLayer::runFused(LayerKernelArgs& args, const Eigen::Ref<const Eigen::MatrixXf>& condition,
                            Eigen::Ref<Eigen::MatrixXf> headSum, int n)
{
    // The weight pointers are taken here, not at load, so that a moved or copied layer reads its own.
    args.convW = conv.packedWeights();
    args.convBias = conv.packedBias();
    args.offsets = conv.tapOffsets();
    args.taps = conv.getKernelSize();
    args.mixW = mixin.packedWeights();
    args.condCh = cfg.conditionSize;
    args.oneW = layer1x1.packedWeights();
    args.oneBias = layer1x1.packedBias();
    args.x = reservedInput;
    args.cond = condition.data();
    args.ldc = static_cast<int>(condition.outerStride());
    args.head = headSum.data();
    args.ldh = static_cast<int>(headSum.outerStride());
    fused(args, n);
}

void WaveNetLayer::process(Eigen::Ref<Eigen::MatrixXf> residual, const Eigen::Ref<const Eigen::MatrixXf>& condition,
                           Eigen::Ref<Eigen::MatrixXf> headSum)
{
    const Eigen::Index n = residual.cols();
    const int B = cfg.bottleneck;
    if (fused != nullptr && n > 0)
    {
        // The kernel reads the block through this pointer and writes its result over residual, so
        // no separate output buffer is needed.
        reservedInput = conv.append(residual);
        LayerKernelArgs args = fusedArgs;
        args.r = residual.data();
        args.ldr = static_cast<int>(residual.outerStride());
        runFused(args, condition, headSum, static_cast<int>(n));
        return;
    }
    auto zn = z.leftCols(n);

    if (films[ConvPre])
    {
        // The FiLM changes its argument in place, so it gets a copy: residual itself is still
        // needed unmodulated for the sum at the end.
        auto u = convIn.leftCols(n);
        u = residual;
        films[ConvPre]->apply(u, condition);
        conv.process(u, zn);
    }
    else
        conv.process(residual, zn);
    if (films[ConvPost])
        films[ConvPost]->apply(zn, condition);

    // Without FiLMs around it the mixin adds straight into z.
    if (films[MixinPre] || films[MixinPost])
    {
        auto mn = mixed.leftCols(n);
        if (films[MixinPre])
        {
            // A copy again, because the later FiLMs need the condition as it came in.
            auto m = mixinIn.leftCols(n);
            m = condition;
            films[MixinPre]->apply(m, condition);
            mixin.process(m, mn);
        }
        else
            mixin.process(condition, mn);
        if (films[MixinPost])
            films[MixinPost]->apply(mn, condition);
        zn += mn;
    }
    else
        mixin.process(condition, zn, true);
    if (films[ActivationPre])
        films[ActivationPre]->apply(zn, condition);

    // Without gating the activation works in place in z, which has exactly B rows then.
    auto a = (cfg.gating == Gating::None ? z : activated).leftCols(n);
    switch (cfg.gating)
    {
    case Gating::None:
        cfg.activation.apply(a);
        break;
    case Gating::Gated:
    {
        // An activated signal of 0.8 under a gate of 0.5 gives 0.4.
        a = zn.topRows(B);
        cfg.activation.apply(a);
        auto gate = zn.bottomRows(B);
        cfg.secondary.apply(gate);
        a = a.cwiseProduct(gate);
        break;
    }
    case Gating::Blended:
    {
        // The signal from before the activation is kept, as the blend needs both. With alpha 0.25,
        // activated 0.8 and raw 2.0 the result is 0.2 + 1.5 = 1.7.
        auto raw = top.leftCols(n);
        raw = zn.topRows(B);
        a = raw;
        cfg.activation.apply(a);
        auto alpha = zn.bottomRows(B);
        cfg.secondary.apply(alpha);
        a = alpha.cwiseProduct(a) + (1.0f - alpha.array()).matrix().cwiseProduct(raw);
        break;
    }
    }
    if (films[ActivationPost])
        films[ActivationPost]->apply(a, condition);

    if (cfg.layer1x1Active)
    {
        if (cfg.gating == Gating::Blended && films[Layer1x1Post])
        {
            // The FiLM must act on the step alone, before it joins the residual, hence the extra
            // buffer.
            auto step = residualStep.leftCols(n);
            layer1x1.process(a, step);
            films[Layer1x1Post]->apply(step, condition);
            residual += step;
        }
        else
            layer1x1.process(a, residual, true);
    }

    // The head is fed from the activated signal, not from the updated residual. Without the 1x1 it
    // adds B rows, in line with headChannels().
    if (cfg.head1x1Active)
    {
        if (films[Head1x1Post])
        {
            auto h = headStep.leftCols(n);
            head1x1.process(a, h);
            films[Head1x1Post]->apply(h, condition);
            headSum += h;
        }
        else
            head1x1.process(a, headSum, true);
    }
    else
        headSum += a;
}
} // namespace halvek::nam
