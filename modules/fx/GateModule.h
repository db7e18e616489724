/*
 * Wraps one gate kernel as a module: the audio calls are forwarded unchanged, and control values
 * reach it through applyParam.
 */
#pragma once

#include "modules/FxModule.h"
#include "modules/fx/GateFx.h"

namespace halvek
{
// "builtin.gate".
class GateModule : public FxModule
{
public:
    GateModule();
    void prepareFx(int maxBlockSize, double sampleRate) override { kernel.prepare(maxBlockSize, sampleRate); }
    void processFx(float* left, float* right, int numSamples) override { kernel.process(left, right, numSamples); }
    void resetFx() override { kernel.reset(); }
    void applyParam(const FxParamSpec& spec, float plainValue) override;

    // One gain scales both sides, so equal inputs give equal outputs.
    bool keepsMono() const override { return true; }
    GateFx& getKernel() { return kernel; }

private:
    GateFx kernel;
};
} // namespace halvek
