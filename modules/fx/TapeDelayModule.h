/*
 * Couples the tape echo kernel to the shared tempo handling and adds the time knob's position as
 * its own state.
 */
#pragma once

#include "modules/fx/RelaxedParam.h"
#include "modules/fx/TapeDelayFx.h"
#include "modules/fx/TempoDelayModule.h"

namespace halvek
{
// "builtin.delay.tape".
class TapeDelayModule : public TempoDelayModule<TapeDelayFx>
{
public:
    TapeDelayModule();
    void applyParam(const FxParamSpec& spec, float plainValue) override;
    double getTailSeconds() const override;

private:
    void updateDelayTime() override;

    // Agrees with the kernel's default: 1 + 1999 × 0.4178² is about 350 ms.
    RelaxedParam<float> timeValue { 0.4178f };
};
} // namespace halvek
