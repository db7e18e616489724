/*
 * Adapts the chorus kernel to the module interface: the audio calls are forwarded unchanged, and
 * parameters reach the kernel through applyParam.
 */
#pragma once

#include "modules/FxModule.h"
#include "modules/fx/ChorusFx.h"

namespace halvek
{
// "builtin.chorus".
class ChorusModule : public FxModule
{
public:
    ChorusModule();
    void prepareFx(int maxBlockSize, double sampleRate) override { kernel.prepare(maxBlockSize, sampleRate); }
    void processFx(float* left, float* right, int numSamples) override { kernel.process(left, right, numSamples); }
    void resetFx() override { kernel.reset(); }
    void applyParam(const FxParamSpec& spec, float plainValue) override;

    // The reference is valid only as long as this module lives.
    ChorusFx& getKernel() { return kernel; }

private:
    ChorusFx kernel;
};
} // namespace halvek
