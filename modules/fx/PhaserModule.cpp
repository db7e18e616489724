#include "modules/fx/PhaserModule.h"

#include <cmath>

namespace halvek
{
PhaserModule::PhaserModule()
    : FxModule("builtin.phaser", "Phaser", "phaser", 6,
               {
                   { "rate", "Rate", "knob", 0.02f, 8.0f, 0.5f, "Hz", 2.0f, "", {} },
                   { "depth", "Depth", "knob", 0.0f, 1.0f, 0.6f, "", 1.0f, "", {} },
                   { "resonance", "Resonance", "knob", 0.0f, 0.95f, 0.4f, "", 1.0f, "", {} },
                   { "mix", "Mix", "knob", 0.0f, 1.0f, 0.5f, "", 1.0f, "", {} },
                   { "width", "Width", "knob", 0.0f, 1.0f, 1.0f, "", 1.0f, "", {} },
                   { "stages", "Stages", "button", 0.0f, 1.0f, 1.0f, "", 1.0f, "", { "4", "6", "8" } },
               })
{
}

void PhaserModule::applyParam(const FxParamSpec& spec, float v)
{
    if (spec.id == "rate")
        kernel.rate = v;
    else if (spec.id == "depth")
        kernel.depth = v;
    else if (spec.id == "resonance")
        kernel.resonance = v;
    else if (spec.id == "mix")
        kernel.mix = v;
    else if (spec.id == "width")
        kernel.width = v;
    else if (spec.id == "stages")
        kernel.stages = juce::jlimit(2, 8, 4 + 2 * (int) std::round(v));
}
} // namespace halvek
