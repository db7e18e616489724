/*
 * Declares the tremolo's five knobs and passes their values to the kernel.
 */
#include "modules/fx/TremoloModule.h"

#include <cmath>

namespace halvek
{
// The ids here must match the strings compared in applyParam, and the defaults repeat the kernel's
// initial values.
TremoloModule::TremoloModule()
    : FxModule("builtin.tremolo", "Tremolo", "tremolo", 6,
               {
                   { "speed", "Speed", "knob", 0.1f, 12.0f, 4.0f, "Hz", 2.0f, "", {} },
                   { "depth", "Depth", "knob", 0.0f, 1.0f, 0.6f, "", 1.0f, "", {} },
                   { "shape", "Shape", "knob", 0.0f, 1.0f, 0.0f, "", 1.0f, "", {} },
                   { "width", "Width", "knob", 0.0f, 1.0f, 0.0f, "", 1.0f, "", {} },
                   { "mix", "Mix", "knob", 0.0f, 1.0f, 1.0f, "", 1.0f, "", {} },
               })
{
}

void TremoloModule::applyParam(const FxParamSpec& spec, float v)
{
    // Only stores the value: the kernel limits it and picks it up at its next block. An id that
    // matches nothing is ignored.
    if (spec.id == "speed")
        kernel.speed = v;
    else if (spec.id == "depth")
        kernel.depth = v;
    else if (spec.id == "shape")
        kernel.shape = v;
    else if (spec.id == "width")
        kernel.width = v;
    else if (spec.id == "mix")
        kernel.mix = v;
}
} // namespace halvek
