/*
 * Offers the phaser's controls, translates the stage button into a stage count for the kernel, and
 * estimates the tail from the stage count and resonance now set there.
 */
#include "modules/fx/PhaserModule.h"

#include "modules/fx/TailTime.h"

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

double PhaserModule::getTailSeconds() const
{
    // A first-order all-pass delays low frequencies by 1 / (pi * fc), and no stage's corner falls
    // below 250 Hz: that bounds one pass of the resonance loop.
    const int stages = juce::jlimit(2, 8, kernel.stages.get());
    // Six stages give 6 / (pi * 250) = 7.64 ms; the extra sample is the delay of the feedback path
    // itself.
    const double pass = stages / (juce::MathConstants<double>::pi * 250.0) + 1.0 / getSampleRate();
    return feedbackTailSeconds(pass, juce::jlimit(0.0f, 0.95f, kernel.resonance.get())) + 0.05;
}

// The stages value is rounded to a whole step and maps 0 to 4, 1 to 6 and 2 to 8; the clamp keeps
// the count within the eight stages a channel holds.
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
