/*
 * Compares the engine's LSTM output with a plain double-precision LSTM written out here, over
 * random weights and many shapes. For each shape one weight list feeds both sides: the reference
 * reads it directly, the loader through a JSON capture. The reference runs once per math mode, and
 * its output is the yardstick for each kernel flavour and block size. Both sides must start from
 * the initial state stored in the weights, so prewarming is turned off.
 */
#include "modules/nam/NamConvKernel.h"
#include "modules/nam/NamModelLoader.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace
{
using halvek::nam::ConvKernelFlavour;

// A textbook stacked LSTM in double precision, from the learned initial state.
class ReferenceLstm
{
public:
    // Cuts the flat list in the order the capture stores it: per layer the gate matrix row by row,
    // the biases, the initial h and the initial c, then the head and its bias. Nothing checks the
    // length, so the list must hold at least that many values.
    ReferenceLstm(int layerCount, int hidden, const std::vector<float>& weights, bool fast) : H(hidden), fast(fast)
    {
        size_t pos = 0;
        const auto take = [&](size_t n)
        {
            std::vector<double> v(weights.begin() + static_cast<long>(pos),
                                  weights.begin() + static_cast<long>(pos + n));
            pos += n;
            return v;
        };
        for (int n = 0; n < layerCount; ++n)
        {
            Layer layer;
            layer.in = n == 0 ? 1 : H;
            layer.w = take(static_cast<size_t>(4 * H * (layer.in + H)));
            layer.b = take(static_cast<size_t>(4 * H));
            layer.h = take(static_cast<size_t>(H));
            layer.c = take(static_cast<size_t>(H));
            layers.push_back(layer);
        }
        head = take(static_cast<size_t>(H));
        headBias = take(1)[0];
    }

    double step(double x)
    {
        std::vector<double> input = {x};
        for (auto& layer : layers)
        {
            const int cols = layer.in + H;
            std::vector<double> z(static_cast<size_t>(4 * H));
            // All rows are summed before the loop below writes h, because each row reads the
            // previous step's h. The columns hold the layer's input first, then h.
            for (int r = 0; r < 4 * H; ++r)
            {
                double s = layer.b[static_cast<size_t>(r)];
                for (int col = 0; col < cols; ++col)
                    s += layer.w[static_cast<size_t>(r * cols + col)] *
                         (col < layer.in ? input[static_cast<size_t>(col)]
                                         : layer.h[static_cast<size_t>(col - layer.in)]);
                z[static_cast<size_t>(r)] = s;
            }
            for (int k = 0; k < H; ++k)
            {
                const auto at = [&](int gate) { return z[static_cast<size_t>(gate * H + k)]; };
                auto& c = layer.c[static_cast<size_t>(k)];
                // The rows come in four groups of H: input gate, forget gate, candidate and output
                // gate. The cell is updated from its old value first, since h is computed from the
                // new one.
                c = sigmoid(at(1)) * c + sigmoid(at(0)) * tanh(at(2));
                layer.h[static_cast<size_t>(k)] = sigmoid(at(3)) * tanh(c);
            }
            // The new h feeds the next layer within the same sample; after the last layer it is
            // what the head reads.
            input = layer.h;
        }
        double y = headBias;
        for (int k = 0; k < H; ++k)
            y += head[static_cast<size_t>(k)] * input[static_cast<size_t>(k)];
        return y;
    }

private:
    struct Layer
    {
        int in = 1;
        std::vector<double> w, b, h, c;
    };

    // Fast mode uses a rational approximation in place of tanh, and the sigmoid is derived from
    // it, so the reference follows the fast curve and not the exact one. The std:: prefix keeps
    // the exact branch from calling this member again.
    double tanh(double v) const
    {
        if (!fast)
            return std::tanh(v);
        const double a = std::fabs(v), v2 = v * v;
        return v * (2.45550750702956 + 2.45550750702956 * a + (0.893229853513558 + 0.821226666969744 * a) * v2) /
               (2.44506634652299 + (2.44506634652299 + v2) * std::fabs(v + 0.814642734961073 * v * a));
    }
    double sigmoid(double v) const { return fast ? 0.5 * (tanh(0.5 * v) + 1.0) : 1.0 / (1.0 + std::exp(-v)); }

    int H;
    bool fast;
    std::vector<Layer> layers;
    std::vector<double> head;
    double headBias = 0.0;
};
} // namespace

// Hidden sizes that fill the kernels' registers, that are padded (3, 5, 12, 20), that run two
// layers as one (2×5, 2×8) and that no kernel covers (three layers, 32, 40), in every flavour this
// machine runs, in blocks of one, of an odd size and of the prepared maximum, in fast and exact
// math, against a double-precision LSTM.
TEST(NamLstmKernels, EveryShapeFollowsAPlainLstmInEveryFlavourAndBlockSize)
{
    struct Shape
    {
        int layers, hidden;
    };
    const Shape shapes[] = {{1, 3}, {1, 8}, {1, 12}, {1, 16}, {1, 20}, {1, 24},
                            {2, 5}, {2, 8}, {2, 16}, {1, 32}, {3, 4},  {1, 40}};
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> sample(-0.8f, 0.8f);
    std::vector<float> input(1500);
    for (auto& x : input)
        x = sample(rng);

    for (const auto& shape : shapes)
    {
        const auto H = static_cast<size_t>(shape.hidden);
        // Must agree with what the reference reads and the loader expects. For two layers of 5: 6
        // for the head and its bias, 150 for the first layer and 230 for the second, 386 in all.
        size_t count = H + 1;
        for (int n = 0; n < shape.layers; ++n)
            count += 4 * H * ((n == 0 ? 1 : H) + H) + 4 * H + 2 * H;
        std::normal_distribution<float> weight(0.0f, 0.4f);
        std::vector<float> weights(count);
        for (auto& w : weights)
            w = weight(rng);
        nlohmann::json capture = {{"version", "0.5.4"}, {"architecture", "LSTM"}, {"weights", weights}};
        capture["config"] = {{"num_layers", shape.layers}, {"input_size", 1}, {"hidden_size", shape.hidden}};

        for (const bool fast : {false, true})
        {
            // Stepping changes h and c, so each math mode starts with a new reference.
            ReferenceLstm reference(shape.layers, shape.hidden, weights, fast);
            std::vector<double> expected;
            double sq = 0.0;
            for (const float x : input)
            {
                expected.push_back(reference.step(x));
                sq += expected.back() * expected.back();
            }
            // One limit for the whole run: 1e-4, scaled up only when the expected output's rms
            // exceeds 1.
            const double tolerance = 1e-4 * std::max(1.0, std::sqrt(sq / static_cast<double>(input.size())));

            for (const auto flavour : {ConvKernelFlavour::Avx512, ConvKernelFlavour::Avx2, ConvKernelFlavour::Baseline})
            {
                if (static_cast<int>(flavour) > static_cast<int>(halvek::nam::bestConvKernelFlavour()))
                    continue;
                halvek::nam::limitConvKernels(flavour);
                for (const int block : {1, 37, 64})
                {
                    halvek::nam::LoadOptions options;
                    options.fastMath = fast;
                    options.maxBlockSize = 64;
                    // A prewarm would run zeros through the model first and move it away from the
                    // state in which the reference starts.
                    options.prewarm = false;
                    auto model = halvek::nam::ModelLoader::loadJson(capture, options);
                    std::vector<float> out(input.size());
                    for (size_t pos = 0; pos < input.size(); pos += static_cast<size_t>(block))
                        model->process(
                            input.data() + pos, out.data() + pos,
                            static_cast<int>(std::min<size_t>(static_cast<size_t>(block), input.size() - pos)));
                    double worst = 0.0;
                    for (size_t i = 0; i < input.size(); ++i)
                        worst = std::max(worst, std::fabs(out[i] - expected[i]));
                    EXPECT_LE(worst, tolerance) << shape.layers << "x" << shape.hidden << (fast ? " fast" : " exact")
                                                << " flavour " << static_cast<int>(flavour) << " block " << block;
                }
            }
        }
    }
    // Lifts the limit that the baseline pass left behind, so later tests can use the widest
    // kernels again.
    halvek::nam::limitConvKernels(ConvKernelFlavour::Avx512);
}
