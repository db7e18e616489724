#include "modules/fx/TapeDelayModule.h"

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
