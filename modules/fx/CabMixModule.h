#pragma once

#include "modules/FxModule.h"
#include "modules/fx/EqDesign.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace halvek
{
// "builtin.cab.412x212": two neural cabinet packages (Koskar 412 and Nerrow 212) run on the same
// input, the first delayed to line up with the second, mixed linearly and finished with a fixed
// 310 Hz mud-cut bell.
//
// Threads: prepareFx, setQualityMode, releaseResources and resetFx run on background or message
// threads and hold `cabLock` for their whole run (it covers package loading and session creation,
// so it is a mutex, never a spin lock). processFx on the audio thread only tries it once and lets
// the block pass unchanged when it is taken.
class CabMixModule : public FxModule
{
public:
    static constexpr const char* koskarId = "3fa0c7e915db2468";
    static constexpr const char* nerrowId = "b8e2146d07ac9f53";
    static constexpr const char* koskarName = "Koskar";
    static constexpr const char* nerrowName = "Nerrow";

    // The names of the cabinet packages the blend needs that are not installed now, in blend order.
    // Without them the blend cannot run at any rate; the editor says so instead of blaming the rate.
    static juce::StringArray missingCabinets();

    CabMixModule();
    ~CabMixModule() override;

    void prepareFx(int maxBlockSize, double sampleRate) override;
    void processFx(float* left, float* right, int numSamples) override;
    void resetFx() override;
    // The blend's delay line and both cabinets' model states.
    void clearState() override;
    void applyParam(const FxParamSpec& spec, float plainValue) override;

    void setQualityMode(int mode) override;
    void releaseResources() override;
    bool isReady() const override;
    // Both cabinets run on the left side, which is copied to the right.
    bool keepsMono() const override { return true; }
    int getLoadStatus() const override;
    double getLoadedSampleRate() const override;

private:
    static int qualityOf(const EffectModule& cab);

    // Set once, from empty to a module, inside prepareFx before `ready` is raised; never replaced.
    // Declared A before B so that B is destroyed first.
    std::unique_ptr<EffectModule> cabA, cabB;
    std::atomic<bool> ready { false };
    std::atomic<bool> prepareAttempted { false };
    std::atomic<int> qualityMode { 0 };
    std::atomic<float> mix { 0.5f };
    std::atomic<float> delaySamples { 0.0f };
    std::atomic<float> mudCutDb { -3.0f };

    // Everything below is touched under cabLock only (the audio thread holds it by a successful try).
    std::mutex cabLock;
    double rateScale = 1.0;
    std::vector<float> scratch;
    std::vector<float> delayRing;
    int writeIndex = 0;
    int blockSize = 256;
    float designedMudCutDb = 1.0e9f;
    BiquadCoefficients mudCut;
    float z1 = 0.0f, z2 = 0.0f;
};
} // namespace halvek
