#pragma once

#include "ui/shell/ChoiceControl.h"

namespace halvek
{
// A gear parameter declared as a "switch": segments side by side. An on/off switch reads a host
// value of 0.5 or more as on, where a button would round 0.5 down to its first choice. Message
// thread only.
class ParameterSwitch : public ChoiceControl
{
public:
    ParameterSwitch(const juce::String& name, const juce::StringArray& choices, int initialIndex);

private:
    int indexForValue(double value) const override;
    int cornersOf(int index) const override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ParameterSwitch)
};
} // namespace halvek
