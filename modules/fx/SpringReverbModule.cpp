#include "modules/fx/SpringReverbModule.h"

#include "modules/fx/TailTime.h"

#include <cmath>

namespace halvek
{
SpringReverbModule::SpringReverbModule()
    : FxModule("builtin.reverb.spring", "Spring Reverb", "reverb", 4,
               {
                   { "dwell", "Dwell", "knob", 0.0f, 1.0f, 0.5f, "", 1.0f, "", {} },
                   { "tone", "Tone", "knob", 0.0f, 1.0f, 0.5f, "", 1.0f, "", {} },
                   { "mix", "Mix", "knob", 0.0f, 1.0f, 0.25f, "", 1.0f, "", {} },
                   { "boing", "Boing", "knob", 0.0f, 1.0f, 0.4f, "", 1.0f, "", {} },
               })
{
}

double SpringReverbModule::getTailSeconds() const
{
    // A pass round a tank is its loop line and ten dispersion stages, 0.16 s at most; the stages'
    // own echoes (0.62 per turn of the longest, 22 ms) ring some 0.7 s after the last pass.
    return feedbackTailSeconds(0.16, kernel.loopFeedback()) + 0.7;
}

void SpringReverbModule::applyParam(const FxParamSpec& spec, float v)
{
    if (spec.id == "dwell")
        kernel.dwell = v;
    else if (spec.id == "tone")
        kernel.tone = v;
    else if (spec.id == "mix")
        kernel.mix = v;
    else if (spec.id == "boing")
        kernel.boing = v;
}
} // namespace halvek
