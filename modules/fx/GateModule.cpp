/*
 * Lists the gate's six controls with their ranges and stores each change in the kernel, which
 * picks it up at the start of a block.
 */
#include "modules/fx/GateModule.h"

#include <cmath>

namespace halvek
{
// The defaults equal the kernel's initial values, so applying them to a fresh gate changes
// nothing.
GateModule::GateModule()
    : FxModule("builtin.gate", "Noise Gate", "gate", 7,
               {
                   { "threshold", "Threshold", "knob", -80.0f, 0.0f, -55.0f, "dB", 1.0f, "", {} },
                   { "attack", "Attack", "knob", 0.1f, 50.0f, 2.0f, "ms", 2.0f, "", {} },
                   { "release", "Release", "knob", 5.0f, 1000.0f, 120.0f, "ms", 2.0f, "", {} },
                   { "hold", "Hold", "knob", 0.0f, 500.0f, 30.0f, "ms", 1.0f, "", {} },
                   { "range", "Range", "knob", -80.0f, 0.0f, -80.0f, "dB", 1.0f, "", {} },
                   { "hifocus", "Hi Focus", "switch", 0.0f, 1.0f, 0.0f, "", 1.0f, "", {} },
               })
{
}

// An id without a branch is ignored, and the switch counts as on only above 0.5.
void GateModule::applyParam(const FxParamSpec& spec, float v)
{
    if (spec.id == "threshold")
        kernel.thresholdDb = v;
    else if (spec.id == "attack")
        kernel.attackMs = v;
    else if (spec.id == "release")
        kernel.releaseMs = v;
    else if (spec.id == "hold")
        kernel.holdMs = v;
    else if (spec.id == "range")
        kernel.rangeDb = v;
    else if (spec.id == "hifocus")
        kernel.hiFocus = v > 0.5f;
}
} // namespace halvek
