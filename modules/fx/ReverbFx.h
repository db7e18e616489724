#pragma once

#include "modules/FxModule.h"
#include "modules/fx/RelaxedParam.h"
#include "modules/fx/ReverbParts.h"

#include <array>
#include <memory>

namespace halvek
{
// Hall: pre-delay, four diffusers and a modulated eight-line Hadamard feedback network whose line
// gains follow an RT60 decay time.
class ReverbFx : public FxBase
{
public:
    struct Engine
    {
        struct BlockParams
        {
            float rt60 = 1.0f;
            float dampingCoefficient = 0.5f;
            float predelaySamples = 0.0f;
            float width = 1.0f;
            float dryGain = 1.0f;
            float wetGain = 0.0f;
        };

        void prepare(double sampleRate);
        void reset();
        float lineGain(int line, float rt60) const;
        void process(float* left, float* right, int numSamples, const BlockParams& p);

        double sampleRate = 0.0;
        DelayBuffer predelayLine;
        std::array<AllpassStage, 4> diffusers;
        std::array<DelayBuffer, 8> lines;
        std::array<float, 8> lineDamping {};
        std::array<int, 8> baseDelay {};
        std::array<float, 8> lfoPhase {};
        std::array<float, 8> lfoIncrement {};
        float modDepth = 0.0f;
        std::array<float, 4> dcState {};
        float dcCoefficient = 0.0f;
        // Samples a block is processed in at a time (see process()).
        static constexpr int maxChunk = 64;
        int chunkLimit = 1;
    };

    ReverbFx();
    void prepare(int maxBlockSize, double sampleRate) override;
    void process(float* left, float* right, int numSamples) override;
    void reset() override;
    const char* getName() const override { return "Reverb"; }

    // The block parameters the current fields give.
    Engine::BlockParams blockParams() const;
    Engine& getEngine() { return *engine; }

    RelaxedParam<float> size { 0.5f };
    RelaxedParam<float> damping { 0.5f };
    RelaxedParam<float> mix { 0.18f };
    RelaxedParam<float> width { 1.0f };
    RelaxedParam<float> predelayMs { 15.0f };

private:
    double sampleRate = 96000.0;
    bool prepared = false;
    std::unique_ptr<Engine> engine;
};
} // namespace halvek
