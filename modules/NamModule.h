#pragma once

#include "modules/FxModule.h"
#include "modules/nam/NamEngine.h"

#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>
#include <vector>

namespace halvek
{
// Plays one of the user's NAM captures at the capture's own rate, resampling to and from it when
// the engine rate differs. prepareFx() runs on the background job thread under the chain mutex;
// processFx() on the audio thread. The gains are atomics written by whatever thread sets a
// parameter.
class NamModule : public FxModule
{
public:
    NamModule(juce::String moduleId, juce::String displayName, juce::File captureFile);
    ~NamModule() override;

    void prepareFx(int maxBlockSize, double sampleRate) override;
    void processFx(float* left, float* right, int numSamples) override;
    void resetFx() override;
    // Also settles the capture again from its start state (a prewarm: off the audio thread).
    void clearState() override;
    void applyParam(const FxParamSpec& spec, float plainValue) override;
    bool isReady() const override;
    bool keepsMono() const override { return true; }

    double getModelRate() const { return modelRate; }
    bool isResampling() const { return resampling; }
    double getRatio() const { return ratio; }
    // The sample count of the most recent engine call (diagnostics and tests); audio thread writes.
    int getLastEngineCallSize() const { return lastEngineCall.load(std::memory_order_relaxed); }

private:
    static void take(std::vector<float>& queue, size_t count);

    juce::File file;
    std::unique_ptr<NamEngine> engine;
    juce::LagrangeInterpolator toModel, fromModel;
    std::vector<float> monoBuffer, inputQueue, modelQueue, outputQueue, modelIn, modelOut, hostOut;
    double hostRate = 96000.0;
    double modelRate = 48000.0;
    bool resampling = false;
    double ratio = 2.0;
    std::atomic<float> namInputGain{1.0f}, namOutputGain{1.0f};
    bool prepared = false;
    std::atomic<int> lastEngineCall{0};
};
} // namespace halvek
