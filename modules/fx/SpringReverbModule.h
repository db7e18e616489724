/*
 * Adapts the spring kernel to the FxModule interface: preparing, processing and resetting go
 * straight to the kernel, while parameter values land in its relaxed fields and take effect from
 * the next block it processes.
 */
#pragma once

#include "modules/FxModule.h"
#include "modules/fx/SpringReverbFx.h"

namespace halvek
{
// "builtin.reverb.spring".
class SpringReverbModule : public FxModule
{
public:
    SpringReverbModule();
    void prepareFx(int maxBlockSize, double sampleRate) override { kernel.prepare(maxBlockSize, sampleRate); }
    void processFx(float* left, float* right, int numSamples) override { kernel.process(left, right, numSamples); }
    void resetFx() override { kernel.reset(); }
    void applyParam(const FxParamSpec& spec, float plainValue) override;
    double getTailSeconds() const override;

    SpringReverbFx& getKernel() { return kernel; }

private:
    SpringReverbFx kernel;
};
} // namespace halvek
