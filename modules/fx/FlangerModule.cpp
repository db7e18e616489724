/*
 * Describes the flanger's six controls and copies each change into the kernel. The tail estimate
 * reads the same kernel fields, so it follows the current depth and feedback.
 */
#include "modules/fx/FlangerModule.h"

#include "modules/fx/TailTime.h"

namespace halvek
{
// Each id must match a branch of applyParam, or its control would change nothing.
FlangerModule::FlangerModule()
    : FxModule("builtin.flanger", "Flanger", "flanger", 6,
               {
                   { "rate", "Rate", "knob", 0.05f, 5.0f, 0.3f, "Hz", 2.0f, "", {} },
                   { "depth", "Depth", "knob", 0.0f, 1.0f, 0.5f, "", 1.0f, "", {} },
                   { "feedback", "Feedback", "knob", -0.95f, 0.95f, 0.5f, "", 1.0f, "", {} },
                   { "mix", "Mix", "knob", 0.0f, 1.0f, 0.5f, "", 1.0f, "", {} },
                   { "width", "Width", "knob", 0.0f, 1.0f, 1.0f, "", 1.0f, "", {} },
                   { "throughzero", "Through-Zero", "switch", 0.0f, 1.0f, 0.0f, "", 1.0f, "", {} },
               })
{
}

double FlangerModule::getTailSeconds() const
{
    // The swept line is at most its centre plus 90 % of it at full depth.
    const double centreMs = juce::jlimit(0.1f, 10.0f, kernel.baseDelayMs.get());
    // A 2 ms centre at depth 0.5 gives 2 * 1.45 = 2.9 ms for the longest pass round the loop.
    const double longestMs = centreMs * (1.0 + 0.9 * juce::jlimit(0.0f, 1.0f, kernel.depth.get()));
    return feedbackTailSeconds(0.001 * longestMs, kernel.feedback.get()) + 0.05;
}

// The centre delay has no control, so baseDelayMs is left alone here.
void FlangerModule::applyParam(const FxParamSpec& spec, float v)
{
    if (spec.id == "rate")
        kernel.rate = v;
    else if (spec.id == "depth")
        kernel.depth = v;
    else if (spec.id == "feedback")
        kernel.feedback = v;
    else if (spec.id == "mix")
        kernel.mix = v;
    else if (spec.id == "width")
        kernel.width = v;
    else if (spec.id == "throughzero")
        kernel.throughZero = v > 0.5f;
}
} // namespace halvek
