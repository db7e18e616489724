/*
 * Presents a reverb kernel with five controls and turns its current settings into a tail length.
 * Parameter changes are only stored in the kernel; getTailSeconds reads them back through
 * blockParams, in the form the kernel derives from them.
 */
#include "modules/fx/HallReverbModule.h"

#include "modules/fx/TailTime.h"

#include <cmath>

namespace halvek
{
HallReverbModule::HallReverbModule()
    : FxModule("builtin.reverb.hall", "Hall Reverb", "reverb", 4,
               {
                   { "size", "Decay", "knob", 0.0f, 1.0f, 0.65f, "s", 1.0f, "rt60", {} },
                   { "damping", "Damping", "knob", 0.0f, 1.0f, 0.4f, "", 1.0f, "", {} },
                   { "mix", "Mix", "knob", 0.0f, 1.0f, 0.22f, "", 1.0f, "", {} },
                   { "width", "Width", "knob", 0.0f, 1.0f, 1.0f, "", 1.0f, "", {} },
                   { "predelay", "Pre-delay", "knob", 0.0f, 100.0f, 30.0f, "ms", 2.0f, "", {} },
               })
{
}

double HallReverbModule::getTailSeconds() const
{
    // The network's lines and diffusers (some 60 ms) sit behind the pre-delay.
    const auto p = kernel.blockParams();
    // Samples over the sample rate give seconds: 1440 samples of pre-delay at 48 kHz add 0.03 s.
    return p.predelaySamples / getSampleRate() + rt60TailSeconds(p.rt60) + 0.1;
}

// An id that matches no branch is dropped without notice.
void HallReverbModule::applyParam(const FxParamSpec& spec, float v)
{
    if (spec.id == "size")
        kernel.size = v;
    else if (spec.id == "damping")
        kernel.damping = v;
    else if (spec.id == "mix")
        kernel.mix = v;
    else if (spec.id == "width")
        kernel.width = v;
    else if (spec.id == "predelay")
        kernel.predelayMs = v;
}
} // namespace halvek
