/*
 * Joins a phaser kernel, held by value, to the module interface: audio calls go straight to it,
 * applyParam sets its parameters, and getTailSeconds reports how long its resonance may ring.
 */
#pragma once

#include "modules/FxModule.h"
#include "modules/fx/PhaserFx.h"

namespace halvek
{
// "builtin.phaser".
class PhaserModule : public FxModule
{
public:
    PhaserModule();
    void prepareFx(int maxBlockSize, double sampleRate) override { kernel.prepare(maxBlockSize, sampleRate); }
    void processFx(float* left, float* right, int numSamples) override { kernel.process(left, right, numSamples); }
    void resetFx() override { kernel.reset(); }
    void applyParam(const FxParamSpec& spec, float plainValue) override;
    double getTailSeconds() const override;

    PhaserFx& getKernel() { return kernel; }

private:
    PhaserFx kernel;
};
} // namespace halvek
