#pragma once

#include "gearpack/ZolxFile.h"
#include "ui/shell/GainReductionMeter.h"
#include "ui/shell/PolledSliderAttachment.h"

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <vector>

class EffectModule;
class Slot;

// What the slot panels share to turn a gear's parameter declarations into controls bound to the
// slot's generic host parameters. Which host parameter a declaration gets is the engine's rule
// (SlotParameterMapper); these helpers only order the declarations and build the controls.
namespace halvek
{
// One declaration of the manifest, with the key it is ordered by.
struct GearParameter
{
    ZolxFile::Parameter parameter;
    int sortKey = 50;
    bool fromModelList = true;
};

// "input_gain" 0, "output_gain" 100, "phase" 101, every other id 50.
int gearParameterSortKey(const juce::String& parameterId);
// The model list, then the logic list, stably sorted by key: input gain first, the gear's own
// parameters in declaration order, then output gain and phase.
std::vector<GearParameter> collectGearParameters(const ZolxFile& manifest);

// A control and the attachment binding it. Destroying it releases the attachment first.
struct GearControl
{
    enum class Kind
    {
        Knob,
        Button,
        Switch
    };

    std::unique_ptr<juce::Component> component;
    Kind kind = Kind::Knob;
    std::unique_ptr<PolledSliderAttachment> attachment;

    explicit operator bool() const { return component != nullptr; }
};

// A knob, choice button or switch for a declaration, attached to the host parameter `hostId`;
// empty when the id is empty, the tree has no such parameter or the type is none of the three.
// Knobs of gear with a display mapping read in the gear's own units.
GearControl makeGearControl(juce::AudioProcessorValueTreeState& state, const juce::String& hostId,
                            const ZolxFile::Parameter& parameter, bool displayMapping);

class DelayTimeControl;

// The time knobs and sync toggle of a built-in delay as one control, with the knobs' names and
// defaults from the declarations and their host parameters from `hostId`; null for other gear, or
// when the tree lacks one of those host parameters (the declarations then get ordinary controls).
// The control stands in for every declaration isDelayTimeParameter names.
std::unique_ptr<DelayTimeControl> makeDelayTimeControl(juce::AudioProcessorValueTreeState& state,
                                                       const juce::String& moduleId,
                                                       const std::vector<GearParameter>& parameters,
                                                       const std::function<juce::String(const juce::String&)>& hostId);
bool isDelayTimeParameter(const juce::String& moduleId, const juce::String& parameterId);

// Compressor gear packages that report their gain reduction.
bool reportsGainReduction(const EffectModule* module);
// A meter showing the reduction of the gear with `moduleId` in `slot`. The source looks the slot's
// module up on every poll and reads 0 once another module (or none) sits there, so it never
// reaches gear a swap has retired.
std::unique_ptr<GainReductionMeter> makeGainReductionMeter(const Slot& slot, const juce::String& moduleId);
} // namespace halvek
