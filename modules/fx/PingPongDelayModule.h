#pragma once

#include "modules/FxModule.h"
#include "modules/fx/PingPongDelayFx.h"
#include "modules/fx/RelaxedParam.h"
#include "modules/fx/TempoSync.h"

namespace halvek
{
// "builtin.delay.pingpong"; tempo state as in DelayModule, with a time value per side.
class PingPongDelayModule : public FxModule
{
public:
    PingPongDelayModule();
    void setTempo(int numerator, int denominator, double bpm) override;
    void prepareFx(int maxBlockSize, double sampleRate) override { kernel.prepare(maxBlockSize, sampleRate); }
    void processFx(float* left, float* right, int numSamples) override { kernel.process(left, right, numSamples); }
    void resetFx() override { kernel.reset(); }
    void applyParam(const FxParamSpec& spec, float plainValue) override;

    PingPongDelayFx& getKernel() { return kernel; }

private:
    void updateDelayTime();

    PingPongDelayFx kernel;
    RelaxedParam<float> timeLValue { 0.3f };
    RelaxedParam<float> timeRValue { 0.45f };
    DelayTempoState tempo;
};
} // namespace halvek
