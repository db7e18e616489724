/*
 * Declares the vibe's four knobs and its mode button, and passes their values to the kernel.
 */
#include "modules/fx/VibeModule.h"

#include <cmath>

namespace halvek
{
// The order of the mode labels matters: Chorus stands for 0 and Vibrato for 1, as applyParam reads
// them.
VibeModule::VibeModule()
    : FxModule("builtin.vibe", "Vibe", "vibe", 6,
               {
                   { "speed", "Speed", "knob", 0.1f, 10.0f, 2.0f, "Hz", 2.0f, "", {} },
                   { "intensity", "Intensity", "knob", 0.0f, 1.0f, 0.6f, "", 1.0f, "", {} },
                   { "mix", "Mix", "knob", 0.0f, 1.0f, 0.5f, "", 1.0f, "", {} },
                   { "width", "Width", "knob", 0.0f, 1.0f, 1.0f, "", 1.0f, "", {} },
                   { "mode", "Mode", "button", 0.0f, 1.0f, 0.0f, "", 1.0f, "", { "Chorus", "Vibrato" } },
               })
{
}

void VibeModule::applyParam(const FxParamSpec& spec, float v)
{
    // The kernel limits the knob values when it reads them. Mode is rounded first, so 0.5 already
    // selects vibrato and 0.49 stays in chorus.
    if (spec.id == "speed")
        kernel.speed = v;
    else if (spec.id == "intensity")
        kernel.intensity = v;
    else if (spec.id == "mix")
        kernel.mix = v;
    else if (spec.id == "width")
        kernel.width = v;
    else if (spec.id == "mode")
        kernel.vibratoMode = (int) std::round(v) == 1;
}
} // namespace halvek
