#include "core/ModuleSelectParameter.h"

#include "modules/ModuleIndexRegistry.h"

ModuleSelectParameter::ModuleSelectParameter(const juce::ParameterID& parameterId, const juce::String& name)
    : DynamicNameFloatParameter(parameterId, name, juce::NormalisableRange<float>(0.0f, 127.0f, 1.0f), 0.0f)
{
}

juce::String ModuleSelectParameter::getText(float normalisedValue, int) const
{
    const int index = juce::roundToInt(range.convertFrom0to1(juce::jlimit(0.0f, 1.0f, normalisedValue)));
    return ModuleIndexRegistry::getInstance().displayNameForIndex(index);
}

float ModuleSelectParameter::getValueForText(const juce::String& text) const
{
    const auto normalise = [this](double index)
    { return juce::jlimit(0.0f, 1.0f, range.convertTo0to1((float) index)); };

    if (text.isEmpty() || text.equalsIgnoreCase("None"))
        return 0.0f;

    const int byName = ModuleIndexRegistry::getInstance().indexForDisplayName(text);
    if (byName >= 0)
        return normalise(byName);

    if (text.containsOnly("0123456789"))
        return normalise(text.getDoubleValue());

    return 0.0f;
}

bool ModuleSelectParameter::isMetaParameter() const { return true; }
