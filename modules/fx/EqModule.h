#pragma once

#include "modules/FxModule.h"
#include "modules/fx/EqFx.h"

namespace halvek
{
// "builtin.eq": no parameters of its own; its bands come from the slot's EqBankStore, bound by the
// processor (SorvaneAudioProcessor::bindEqStore).
class EqModule : public FxModule
{
public:
    EqModule();
    void prepareFx(int maxBlockSize, double sampleRate) override { kernel.prepare(maxBlockSize, sampleRate); }
    void processFx(float* left, float* right, int numSamples) override { kernel.process(left, right, numSamples); }
    void resetFx() override { kernel.reset(); }
    void applyParam(const FxParamSpec&, float) override {}
    double getTailSeconds() const override;

    bool keepsMono() const override { return true; }
    EqFx& getKernel() { return kernel; }

private:
    EqFx kernel;
};
} // namespace halvek
