/*
 * Maps the ping-pong controls onto the kernel. The two time knobs take a detour: their raw values
 * are kept here and turned into milliseconds through the tempo object, while the other values go
 * to the kernel directly.
 */
#include "modules/fx/PingPongDelayModule.h"

#include "modules/fx/TailTime.h"

#include <algorithm>

namespace halvek
{
namespace
{
std::vector<FxParamSpec> pingPongSpecs()
{
    return {
        { "timeL", "Time L", "knob", 0.0f, 1.0f, 0.3f, "", 1.0f, "", {} },
        { "timeR", "Time R", "knob", 0.0f, 1.0f, 0.45f, "", 1.0f, "", {} },
        { "feedback", "Feedback", "knob", 0.0f, 0.9f, 0.4f, "", 1.0f, "", {} },
        { "tone", "Tone", "knob", 0.0f, 1.0f, 0.5f, "", 1.0f, "", {} },
        { "mix", "Mix", "knob", 0.0f, 1.0f, 0.3f, "", 1.0f, "", {} },
        { "sync", "Sync", "switch", 0.0f, 1.0f, 1.0f, "", 1.0f, "", {} },
    };
}
} // namespace

PingPongDelayModule::PingPongDelayModule()
    : TempoDelayModule("builtin.delay.pingpong", "Ping-Pong Delay", "delay", 5, pingPongSpecs())
{
}

double PingPongDelayModule::getTailSeconds() const
{
    // Each repeat crosses to the other side's line: counted at the longer of the two.
    const float longer = std::max(kernel.timeLMs.get(), kernel.timeRMs.get());
    // A sample rate of 1.0 makes the sample count come out in seconds, the unit the tail needs.
    return feedbackTailSeconds(delaySamplesForMs(longer, 1.0), kernel.feedback) + 0.05;
}

void PingPongDelayModule::updateDelayTime()
{
    // Both sides are recomputed from the stored knob values, even if just one of them moved.
    kernel.timeLMs = tempo.timeMsFor(timeLValue);
    kernel.timeRMs = tempo.timeMsFor(timeRValue);
}

void PingPongDelayModule::applyParam(const FxParamSpec& spec, float v)
{
    // The shared sync handling goes first, and a true result means the value needs nothing more
    // here.
    if (applySync(spec, v))
        return;
    if (spec.id == "timeL")
    {
        // Must be stored before the update, which reads it back.
        timeLValue = v;
        updateDelayTime();
    }
    else if (spec.id == "timeR")
    {
        timeRValue = v;
        updateDelayTime();
    }
    else if (spec.id == "feedback")
        kernel.feedback = v;
    else if (spec.id == "tone")
        kernel.tone = v;
    else if (spec.id == "mix")
        kernel.mix = v;
}
} // namespace halvek
