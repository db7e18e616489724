#pragma once

#include "core/EngineRebuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

class SlotChain;

// Runs the chain at the engine rate for a host at another rate: each channel is converted up with a
// windowed-sinc interpolator, processed through an inner block adapter at the engine rate, converted
// back and played from an output ring primed with a cushion of silence.
//
// The interpolators are fed exactly the input they consume, so the stream through the stage is
// continuous whatever the host's block sizes, and the delay is fixed: the cushion, plus each
// interpolator's base latency divided by its speed ratio (in its output samples), plus the inner
// adapter's chunk, all taken to host samples. `latency` is that delay rounded to whole samples.
//
// configure() and reset() run with the chain mutex held; render() runs on the audio thread (or the
// offline worker) under the same mutex and allocates nothing.
class EngineResampler
{
public:
    void configure(int numChannels, int hostBlock, double hostRate, double engineRate, int modelBlock,
                   bool resampling, bool supported);
    void reset() noexcept;

    // In place on the host block. Returns true when the inner adapter raised its latency (never
    // expected: it runs the FIFO path from the start).
    bool render(float* const* channels, int numChannels, int numSamples, SlotChain& chain);

    // The delay in host samples, before rounding.
    double exactLatency() const noexcept;

    // What a steady level comes out of one sinc stage at, read once from the interpolator itself.
    static float sincStageLevel() noexcept;

    double hostRate = 96000.0;
    double engineRate = 96000.0;
    int modelBlock = 256;
    bool resampling = false;
    bool supported = false;
    int numChannels = 1;
    int hostBlock = 1;
    int engineBlock = 1;
    int outputCushion = 512;
    int outputRingSize = 0;
    int latency = 0;
    double ratio = 1.0;
    double inverseRatio = 1.0;

    EngineRebuffer rebuffer;

    // Mirrors the interpolator's position so the stage knows how many outputs the input it holds can
    // give without the interpolator reading past it.
    //
    // JUCE's sinc table does not reach zero at the whole-sample crossings (it sits at +-0.01 there), so
    // its taps add up to 0.99 whatever the fraction or speed: every stage would take 0.087 dB off the
    // whole band. `gain` puts that back.
    struct SincStage
    {
        juce::WindowedSincInterpolator interpolator;
        double position = 1.0;
        float gain = 1.0f;

        void reset() noexcept;
        int outputsFor(double speed, int available, int maxOutputs) const noexcept;
        int run(double speed, const float* in, float* out, int count) noexcept;
    };

    std::vector<SincStage> upsamplers, downsamplers;
    std::vector<std::vector<float>> engineBuffers, upInput, downInput, downOutput;
    std::vector<int> upLeftoverCount, downLeftoverCount;
    std::vector<std::vector<float>> upLeftover, downLeftover;
    std::vector<float*> channelPointers;
    std::vector<std::vector<float>> outputRing;
    std::vector<int> ringReadPos, ringWritePos, ringCount;

private:
    bool renderPiece(float* const* channels, int b, int numSamples, SlotChain& chain);
};
