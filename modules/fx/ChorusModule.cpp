/*
 * Declares the chorus's four knobs to the base class and hands each applied value to the kernel
 * field of the same name. The defaults here repeat the kernel's own starting values, so change
 * both together.
 */
#include "modules/fx/ChorusModule.h"

namespace halvek
{
ChorusModule::ChorusModule()
    : FxModule("builtin.chorus", "Chorus", "chorus", 6,
               {
                   { "rate", "Rate", "knob", 0.05f, 5.0f, 0.6f, "Hz", 2.0f, "", {} },
                   { "depth", "Depth", "knob", 0.0f, 1.0f, 0.5f, "", 1.0f, "", {} },
                   { "width", "Width", "knob", 0.0f, 1.0f, 0.7f, "", 1.0f, "", {} },
                   { "mix", "Mix", "knob", 0.0f, 1.0f, 0.4f, "", 1.0f, "", {} },
               })
{
}

// Ids must match the table above; an unknown one is ignored.
void ChorusModule::applyParam(const FxParamSpec& spec, float v)
{
    if (spec.id == "rate")
        kernel.rate = v;
    else if (spec.id == "depth")
        kernel.depth = v;
    else if (spec.id == "width")
        kernel.width = v;
    else if (spec.id == "mix")
        kernel.mix = v;
}
} // namespace halvek
