/*
 * Turns the manifest's parameter declarations into bound controls and finds the gear that needs
 * special ones. collectGearParameters fixes the order, and makeGearControl then builds one control
 * per declaration and ties its slider to a host parameter. For a built-in delay,
 * makeDelayTimeControl covers several declarations at once, and isDelayTimeParameter tells which
 * ones those are. The gain reduction meter is bound to no parameter: it polls the slot through a
 * callback. Results that cannot be bound come back empty or null, so callers have to test them.
 */
#include "ui/chain/GearControls.h"

#include "core/SlotChain.h"
#include "gearpack/DynamicModule.h"
#include "ui/chain/DelayTimeControl.h"
#include "ui/shell/ParameterButton.h"
#include "ui/shell/ParameterKnob.h"
#include "ui/shell/ParameterSwitch.h"

#include <algorithm>

namespace halvek
{
int gearParameterSortKey(const juce::String& parameterId)
{
    if (parameterId == "input_gain")
        return 0;
    if (parameterId == "output_gain")
        return 100;
    if (parameterId == "phase")
        return 101;
    return 50;
}

std::vector<GearParameter> collectGearParameters(const ZolxFile& manifest)
{
    std::vector<GearParameter> list;
    for (const auto& p : manifest.model_parameters)
        list.push_back({p, gearParameterSortKey(p.id), true});
    for (const auto& p : manifest.logic_parameters)
        list.push_back({p, gearParameterSortKey(p.id), false});
    // The sort has to be stable because most ids share key 50. Model parameters gain, output_gain
    // followed by logic parameters input_gain, mix come out as input_gain, gain, mix, output_gain.
    std::stable_sort(list.begin(), list.end(),
                     [](const GearParameter& a, const GearParameter& b) { return a.sortKey < b.sortKey; });
    return list;
}

GearControl makeGearControl(juce::AudioProcessorValueTreeState& state, const juce::String& hostId,
                            const ZolxFile::Parameter& parameter, bool displayMapping)
{
    GearControl made;
    if (hostId.isEmpty() || state.getParameter(hostId) == nullptr)
        return made;

    using Attachment = PolledSliderAttachment;
    if (parameter.type == "knob")
    {
        // The slider runs from 0 to 1 whatever the declaration's min and max, which reach only the
        // display mapping. The default is therefore on the 0 to 1 scale too.
        auto knob = std::make_unique<ParameterKnob>(parameter.name, 0.0f, 1.0f, parameter.default_value);
        made.attachment = std::make_unique<Attachment>(state, hostId, knob->getSlider());
        knob->getSlider().setDoubleClickReturnValue(true, parameter.default_value, juce::ModifierKeys::altModifier);
        if (displayMapping)
            knob->setDisplayMapping(parameter.min, parameter.max, parameter.skew_factor, parameter.unit,
                                    parameter.display_format, parameter.hint);
        made.kind = GearControl::Kind::Knob;
        made.component = std::move(knob);
    }
    else if (parameter.type == "button" || parameter.type == "switch")
    {
        // For a choice the default is an option index, and the cast drops any fraction.
        const int initial = (int) parameter.default_value;
        std::unique_ptr<ChoiceControl> choice;
        if (parameter.type == "button")
            choice = std::make_unique<ParameterButton>(parameter.name, parameter.options, initial);
        else
            choice = std::make_unique<ParameterSwitch>(parameter.name, parameter.options, initial);
        made.attachment = std::make_unique<Attachment>(state, hostId, choice->getValueSlider());
        made.kind = parameter.type == "button" ? GearControl::Kind::Button : GearControl::Kind::Switch;
        // Moving the pointer leaves the control itself where it is, so the slider the attachment
        // was given stays valid.
        made.component = std::move(choice);
    }
    return made;
}

bool isDelayTimeParameter(const juce::String& moduleId, const juce::String& parameterId)
{
    const auto timeIds = DelayTimeControl::timeParameterIds(moduleId);
    // "sync" counts only for a module that has time ids; in other gear it is an ordinary
    // parameter.
    return !timeIds.isEmpty() && (parameterId == "sync" || timeIds.contains(parameterId));
}

std::unique_ptr<DelayTimeControl> makeDelayTimeControl(juce::AudioProcessorValueTreeState& state,
                                                       const juce::String& moduleId,
                                                       const std::vector<GearParameter>& parameters,
                                                       const std::function<juce::String(const juce::String&)>& hostId)
{
    const auto timeIds = DelayTimeControl::timeParameterIds(moduleId);
    const auto exists = [&](const juce::String& id) { return id.isNotEmpty() && state.getParameter(id) != nullptr; };
    const auto syncId = hostId("sync");
    if (timeIds.isEmpty() || !exists(syncId))
        return {};

    std::vector<DelayTimeControl::TimeKnob> knobs;
    for (const auto& timeId : timeIds)
    {
        const auto declared = std::find_if(parameters.begin(), parameters.end(),
                                           [&](const GearParameter& p)
                                           { return p.parameter.id == timeId && p.parameter.type == "knob"; });
        const auto id = hostId(timeId);
        // One time knob that is undeclared, or declared as another type, gives up the whole
        // control rather than showing it with a gap.
        if (declared == parameters.end() || !exists(id))
            return {};
        knobs.push_back({declared->parameter.name, id, declared->parameter.default_value});
    }
    return std::make_unique<DelayTimeControl>(state, knobs, syncId);
}

bool reportsGainReduction(const EffectModule* module)
{
    const auto* dynamic = dynamic_cast<const DynamicModule*>(module);
    return dynamic != nullptr && dynamic->hasGainReductionMeter();
}

std::unique_ptr<GainReductionMeter> makeGainReductionMeter(const Slot& slot, const juce::String& moduleId)
{
    auto meter = std::make_unique<GainReductionMeter>();
    // The slot is captured by reference and has to outlive the meter, while the module id is the
    // callback's own copy.
    meter->setValueSource(
        [&slot, moduleId]
        {
            // Only within this call: the module may leave the slot before the next poll.
            const auto* module = slot.getActiveModule();
            // The null test must come first, and reportsGainReduction proves the type that the
            // static_cast below relies on.
            if (module == nullptr || module->getModuleId() != moduleId || !reportsGainReduction(module))
                return 0.0f;
            return static_cast<const DynamicModule*>(module)->gainReductionDb();
        });
    return meter;
}
} // namespace halvek
