#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The 0..1 position of a plain value that may lie beyond the range (typed text, gear defaults):
// it lands on the nearest end, without snapping to the range's steps.
float normalisedWithin(const juce::NormalisableRange<float>& range, float plainValue);

// A float parameter whose host-visible name follows the gear in its slot. The slot parameter
// mapper renames it on the message or loader thread while the host may read the name on any
// thread, so the name is swapped under a spin lock and read as a copy.
class DynamicNameFloatParameter : public juce::RangedAudioParameter
{
public:
    DynamicNameFloatParameter(const juce::ParameterID& parameterId, const juce::String& name,
                              juce::NormalisableRange<float> range, float defaultPlainValue,
                              const juce::String& label = {});

    void setDisplayName(const juce::String& newName);
    juce::String getDisplayName() const;

    float getValue() const override;
    void setValue(float newValue) override;
    float getDefaultValue() const override;
    juce::String getName(int maximumStringLength) const override;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    juce::String getText(float normalisedValue, int maximumStringLength) const override;
    float getValueForText(const juce::String& text) const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

protected:
    juce::String displayName;
    mutable juce::SpinLock displayNameLock;
    juce::NormalisableRange<float> range;
    std::atomic<float> value { 0.0f };
    float defaultValue = 0.0f;
    juce::String label;
};
