/*
 * Translates knob values into the tape kernel's settings and reports how long the echoes ring on.
 * The time knob, the sync switch and tempo changes all end in updateDelayTime, which writes
 * milliseconds to the kernel. The other parameters go straight to the kernel's fields.
 */
#include "modules/fx/TapeDelayModule.h"

#include "modules/fx/TailTime.h"

namespace halvek
{
namespace
{
std::vector<FxParamSpec> tapeSpecs()
{
    return {
        { "time", "Time", "knob", 0.0f, 1.0f, 0.4178f, "", 1.0f, "", {} },
        { "feedback", "Feedback", "knob", 0.0f, 0.95f, 0.35f, "", 1.0f, "", {} },
        { "age", "Age", "knob", 0.0f, 1.0f, 0.4f, "", 1.0f, "", {} },
        { "wow", "Wow/Flut", "knob", 0.0f, 1.0f, 0.3f, "", 1.0f, "", {} },
        { "mix", "Mix", "knob", 0.0f, 1.0f, 0.25f, "", 1.0f, "", {} },
        { "sync", "Sync", "switch", 0.0f, 1.0f, 0.0f, "", 1.0f, "", {} },
    };
}
} // namespace

TapeDelayModule::TapeDelayModule() : TempoDelayModule("builtin.delay.tape", "Tape Delay", "delay", 5, tapeSpecs()) {}

// Passing a sample rate of 1 makes delaySamplesForMs return seconds, still held to its limits: 350
// ms gives 0.35.
double TapeDelayModule::getTailSeconds() const
{
    // Wow and flutter stretch the line by a few per cent.
    return 1.05 * feedbackTailSeconds(delaySamplesForMs(kernel.timeMs, 1.0), kernel.feedback) + 0.05;
}

void TapeDelayModule::updateDelayTime()
{
    kernel.timeMs = tempo.timeMsFor(timeValue);
}

void TapeDelayModule::applyParam(const FxParamSpec& spec, float v)
{
    if (applySync(spec, v))
        return;
    if (spec.id == "time")
    {
        // The position is kept rather than the milliseconds, so a later tempo or sync change can
        // work out the time again.
        timeValue = v;
        updateDelayTime();
    }
    else if (spec.id == "feedback")
        kernel.feedback = v;
    else if (spec.id == "age")
        kernel.age = v;
    else if (spec.id == "wow")
        kernel.wow = v;
    else if (spec.id == "mix")
        kernel.mix = v;
}
} // namespace halvek
