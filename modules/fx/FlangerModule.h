/*
 * Fits the flanger kernel it owns to the module interface: prepare, process and reset pass
 * straight through, while applyParam writes the kernel's parameters and getTailSeconds estimates
 * the ring-out from them.
 */
#pragma once

#include "modules/FxModule.h"
#include "modules/fx/FlangerFx.h"

namespace halvek
{
// "builtin.flanger".
class FlangerModule : public FxModule
{
public:
    FlangerModule();
    void prepareFx(int maxBlockSize, double sampleRate) override { kernel.prepare(maxBlockSize, sampleRate); }
    void processFx(float* left, float* right, int numSamples) override { kernel.process(left, right, numSamples); }
    void resetFx() override { kernel.reset(); }
    void applyParam(const FxParamSpec& spec, float plainValue) override;
    double getTailSeconds() const override;

    FlangerFx& getKernel() { return kernel; }

private:
    FlangerFx kernel;
};
} // namespace halvek
