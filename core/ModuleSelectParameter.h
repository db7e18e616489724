#pragma once

#include "core/DynamicNameFloatParameter.h"

// A slot's gear choice: the value is a stable module index (0 = none), the text the gear's name.
class ModuleSelectParameter : public DynamicNameFloatParameter
{
public:
    ModuleSelectParameter(const juce::ParameterID& parameterId, const juce::String& name);

    juce::String getText(float normalisedValue, int maximumStringLength) const override;
    float getValueForText(const juce::String& text) const override;
    bool isMetaParameter() const override;
};
