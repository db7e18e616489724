/*
 * Adds a second time control to the shared tempo-delay base, which supplies the kernel and the
 * tempo conversion used here.
 */
#pragma once

#include "modules/fx/PingPongDelayFx.h"
#include "modules/fx/RelaxedParam.h"
#include "modules/fx/TempoDelayModule.h"

namespace halvek
{
// "builtin.delay.pingpong", with a time value per side.
class PingPongDelayModule : public TempoDelayModule<PingPongDelayFx>
{
public:
    PingPongDelayModule();
    void applyParam(const FxParamSpec& spec, float plainValue) override;
    double getTailSeconds() const override;

private:
    void updateDelayTime() override;

    // Knob positions, not milliseconds, with the same defaults as the specs.
    RelaxedParam<float> timeLValue { 0.3f };
    RelaxedParam<float> timeRValue { 0.45f };
};
} // namespace halvek
