/*
 * Joins the delay kernel to the shared tempo handling and keeps the time knob's raw position.
 */
#pragma once

#include "modules/fx/DelayFx.h"
#include "modules/fx/RelaxedParam.h"
#include "modules/fx/TempoDelayModule.h"

namespace halvek
{
// "builtin.delay".
class DelayModule : public TempoDelayModule<DelayFx>
{
public:
    DelayModule();
    void applyParam(const FxParamSpec& spec, float plainValue) override;
    double getTailSeconds() const override;

private:
    void updateDelayTime() override;

    // Position from 0 to 1, not milliseconds; its start matches the time parameter's default.
    RelaxedParam<float> timeValue { 0.4178f };
};
} // namespace halvek
