/*
 * Owns a reverb kernel by value and relays the prepare, process and reset calls to it, so the
 * reverb's state lives as long as the module; applyParam and getTailSeconds work on its
 * parameters.
 */
#pragma once

#include "modules/FxModule.h"
#include "modules/fx/ReverbFx.h"

namespace halvek
{
// "builtin.reverb.hall".
class HallReverbModule : public FxModule
{
public:
    HallReverbModule();
    void prepareFx(int maxBlockSize, double sampleRate) override { kernel.prepare(maxBlockSize, sampleRate); }
    void processFx(float* left, float* right, int numSamples) override { kernel.process(left, right, numSamples); }
    void resetFx() override { kernel.reset(); }
    void applyParam(const FxParamSpec& spec, float plainValue) override;
    double getTailSeconds() const override;

    ReverbFx& getKernel() { return kernel; }

private:
    ReverbFx kernel;
};
} // namespace halvek
