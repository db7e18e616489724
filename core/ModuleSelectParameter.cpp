/*
 * Converts a slot's module index to its gear name and typed text back to a normalised value. Text
 * is looked up as a name before it is read as a number, so gear with an all-digit name can still
 * be chosen by that name. Both routes apply the same upper limit for a slot's index.
 */
#include "core/ModuleSelectParameter.h"

#include "core/TypedNumber.h"
#include "modules/ModuleIndexRegistry.h"

#include <iostream>

ModuleSelectParameter::ModuleSelectParameter(const juce::ParameterID& parameterId, const juce::String& name)
    : DynamicNameFloatParameter(parameterId, name, juce::NormalisableRange<float>(0.0f, 127.0f, 1.0f), 0.0f)
{
}

juce::String ModuleSelectParameter::getText(float normalisedValue, int) const
{
    // Rounding absorbs the float error of the normalised form: index 5 is stored as about 0.0394
    // and must come back as 5.
    const int index = juce::roundToInt(range.convertFrom0to1(juce::jlimit(0.0f, 1.0f, normalisedValue)));
    return ModuleIndexRegistry::getInstance().displayNameForIndex(index);
}

float ModuleSelectParameter::getValueForText(const juce::String& text) const
{
    const auto normalise = [this](double index)
    { return juce::jlimit(0.0f, 1.0f, range.convertTo0to1((float) index)); };

    if (text.isEmpty() || text.equalsIgnoreCase("None"))
        return 0.0f;

    // The parameter covers 0..127 while the store's indices are unbounded: clamping a larger index
    // would silently choose whatever gear holds 127, so such a choice is refused.
    const auto refuse = [this, &text](double index)
    {
        std::cerr << "[Sorvane] cannot choose '" << text << "' for a slot: its module index " << (juce::int64) index
                  << " is above " << ModuleIndexRegistry::maxSlotParameterIndex << std::endl;
        // Returning the present value leaves the slot's choice as it was.
        return getValue();
    };

    const int byName = ModuleIndexRegistry::getInstance().indexForDisplayName(text);
    if (byName >= 0)
        return ModuleIndexRegistry::fitsSlotParameter(byName) ? normalise(byName) : refuse(byName);

    if (text.containsOnly("0123456789"))
    {
        // Kept as a double so that the limit is checked before any narrowing; "12" becomes 12/127,
        // about 0.094.
        const double index = typedNumber(text);
        return index <= ModuleIndexRegistry::maxSlotParameterIndex ? normalise(index) : refuse(index);
    }

    // Text that is neither a known name nor all digits, such as "-3", selects index 0, no gear.
    return 0.0f;
}

bool ModuleSelectParameter::isMetaParameter() const { return true; }
