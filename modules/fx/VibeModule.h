/*
 * Wraps the vibe kernel as a module, forwarding preparation, audio and reset unchanged.
 */
#pragma once

#include "modules/FxModule.h"
#include "modules/fx/VibeFx.h"

namespace halvek
{
// "builtin.vibe".
class VibeModule : public FxModule
{
public:
    VibeModule();
    void prepareFx(int maxBlockSize, double sampleRate) override { kernel.prepare(maxBlockSize, sampleRate); }
    void processFx(float* left, float* right, int numSamples) override { kernel.process(left, right, numSamples); }
    void resetFx() override { kernel.reset(); }
    void applyParam(const FxParamSpec& spec, float plainValue) override;

    VibeFx& getKernel() { return kernel; }

private:
    // Audio and parameter calls meet in this one object, through the kernel's relaxed fields.
    VibeFx kernel;
};
} // namespace halvek
