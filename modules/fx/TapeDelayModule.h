#pragma once

#include "modules/FxModule.h"
#include "modules/fx/RelaxedParam.h"
#include "modules/fx/TempoSync.h"
#include "modules/fx/TapeDelayFx.h"

namespace halvek
{
// "builtin.delay.tape"; tempo state as in DelayModule.
class TapeDelayModule : public FxModule
{
public:
    TapeDelayModule();
    void setTempo(int numerator, int denominator, double bpm) override;
    void prepareFx(int maxBlockSize, double sampleRate) override { kernel.prepare(maxBlockSize, sampleRate); }
    void processFx(float* left, float* right, int numSamples) override { kernel.process(left, right, numSamples); }
    void resetFx() override { kernel.reset(); }
    void applyParam(const FxParamSpec& spec, float plainValue) override;

    TapeDelayFx& getKernel() { return kernel; }

private:
    void updateDelayTime();

    TapeDelayFx kernel;
    RelaxedParam<float> timeValue { 0.4178f };
    DelayTempoState tempo;
};
} // namespace halvek
