/*
 * A switch with fewer than three choices splits host values at exactly 0.5, while longer ones keep
 * the base class's mapping.
 */
#include "ui/shell/ParameterSwitch.h"

#include "ui/shell/SegmentFill.h"

namespace halvek
{
ParameterSwitch::ParameterSwitch(const juce::String& name, const juce::StringArray& choiceTexts, int initialIndex)
    : ChoiceControl(name, choiceTexts, initialIndex)
{
}

int ParameterSwitch::indexForValue(double value) const
{
    if (choices.size() < 3)
        return value >= 0.5 ? 1 : 0;
    return ChoiceControl::indexForValue(value);
}

int ParameterSwitch::cornersOf(int index) const
{
    // A lone segment is both ends of the strip at once.
    if (choices.size() == 1)
        return allCorners;
    return index == 0 ? leftCorners : rightCorners;
}
} // namespace halvek
