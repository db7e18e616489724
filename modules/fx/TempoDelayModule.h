#pragma once

#include "modules/FxModule.h"
#include "modules/fx/TempoSync.h"

namespace halvek
{
// What the three delay modules share: their kernel, and the host tempo and "sync" switch their time
// knobs follow. A module says how its kernel's times follow them (updateDelayTime) and hands its
// other parameters to the kernel. The tempo state is written by setTempo (audio thread) and by
// applyParam (any thread), hence relaxed atomics.
template <typename Kernel>
class TempoDelayModule : public FxModule
{
public:
    using FxModule::FxModule;

    void setTempo(int numerator, int denominator, double bpm) override
    {
        if (tempo.setTempo(numerator, denominator, bpm))
            updateDelayTime();
    }
    void prepareFx(int maxBlockSize, double sampleRate) override { kernel.prepare(maxBlockSize, sampleRate); }
    void processFx(float* left, float* right, int numSamples) override { kernel.process(left, right, numSamples); }
    void resetFx() override { kernel.reset(); }

    Kernel& getKernel() { return kernel; }

protected:
    virtual void updateDelayTime() = 0;

    // True when the parameter was the sync switch, which is taken here.
    bool applySync(const FxParamSpec& spec, float plainValue)
    {
        if (spec.id != "sync")
            return false;
        tempo.syncOn = plainValue > 0.5f;
        updateDelayTime();
        return true;
    }

    Kernel kernel;
    DelayTempoState tempo;
};
} // namespace halvek
