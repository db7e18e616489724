/*
 * Connects the simple delay's parameters to its kernel. Sync changes are offered to the tempo base
 * class first; the time knob is stored and turned into milliseconds through the tempo object,
 * while the other values go straight to the kernel.
 */
#include "modules/fx/DelayModule.h"

#include "modules/fx/TailTime.h"

namespace halvek
{
namespace
{
// Ids must match those tested in applyParam. The feedback maximum equals the kernel's own cap of
// 0.95, so the knob has no dead range at its top.
std::vector<FxParamSpec> delaySpecs()
{
    return {
        { "time", "Time", "knob", 0.0f, 1.0f, 0.4178f, "", 1.0f, "", {} },
        { "feedback", "Feedback", "knob", 0.0f, 0.95f, 0.35f, "", 1.0f, "", {} },
        { "mix", "Mix", "knob", 0.0f, 1.0f, 0.25f, "", 1.0f, "", {} },
        { "analog", "Analog", "knob", 0.0f, 1.0f, 0.4f, "", 1.0f, "", {} },
        { "sync", "Sync", "switch", 0.0f, 1.0f, 0.0f, "", 1.0f, "", {} },
    };
}
} // namespace

DelayModule::DelayModule() : TempoDelayModule("builtin.delay", "Simple Delay", "delay", 5, delaySpecs()) {}

double DelayModule::getTailSeconds() const
{
    // delaySamplesForMs at 1 Hz gives the line's time in seconds; the repeat filters ring briefly.
    return feedbackTailSeconds(delaySamplesForMs(kernel.timeMs, 1.0), kernel.feedback) + 0.05;
}

void DelayModule::updateDelayTime()
{
    // Works from the stored knob value, so the time can be recomputed without a new time parameter
    // arriving.
    kernel.timeMs = tempo.timeMsFor(timeValue);
}

void DelayModule::applyParam(const FxParamSpec& spec, float v)
{
    // A true result means the parameter has been dealt with and must not reach the chain below.
    if (applySync(spec, v))
        return;
    if (spec.id == "time")
    {
        timeValue = v;
        updateDelayTime();
    }
    else if (spec.id == "feedback")
        kernel.feedback = v;
    else if (spec.id == "mix")
        kernel.mix = v;
    else if (spec.id == "analog")
        kernel.analog = v;
}
} // namespace halvek
