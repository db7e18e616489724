#pragma once

#include "modules/FxModule.h"
#include "modules/fx/DelayFx.h"
#include "modules/fx/RelaxedParam.h"
#include "modules/fx/TempoSync.h"

namespace halvek
{
// "builtin.delay". The tempo state is written by setTempo (audio thread) and by applyParam (any
// thread), hence relaxed atomics.
class DelayModule : public FxModule
{
public:
    DelayModule();
    void setTempo(int numerator, int denominator, double bpm) override;
    void prepareFx(int maxBlockSize, double sampleRate) override { kernel.prepare(maxBlockSize, sampleRate); }
    void processFx(float* left, float* right, int numSamples) override { kernel.process(left, right, numSamples); }
    void resetFx() override { kernel.reset(); }
    void applyParam(const FxParamSpec& spec, float plainValue) override;

    DelayFx& getKernel() { return kernel; }

private:
    DelayFx kernel;
    RelaxedParam<float> timeValue { 0.4178f };
    DelayTempoState tempo;
};
} // namespace halvek
