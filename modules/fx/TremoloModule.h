/*
 * Wraps the tremolo kernel as a module, forwarding preparation, audio and reset unchanged.
 */
#pragma once

#include "modules/FxModule.h"
#include "modules/fx/TremoloFx.h"

namespace halvek
{
// "builtin.tremolo".
class TremoloModule : public FxModule
{
public:
    TremoloModule();
    void prepareFx(int maxBlockSize, double sampleRate) override { kernel.prepare(maxBlockSize, sampleRate); }
    void processFx(float* left, float* right, int numSamples) override { kernel.process(left, right, numSamples); }
    void resetFx() override { kernel.reset(); }
    void applyParam(const FxParamSpec& spec, float plainValue) override;

    TremoloFx& getKernel() { return kernel; }

private:
    // Held by value, so a reference from getKernel is valid only while the module lives.
    TremoloFx kernel;
};
} // namespace halvek
