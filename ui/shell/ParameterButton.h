#pragma once

#include "ui/shell/ChoiceControl.h"

namespace halvek
{
// A gear parameter declared as a "button": one segment per choice, side by side or stacked; a
// button with more than eight choices shows a combo box instead. Message thread only.
class ParameterButton : public ChoiceControl
{
public:
    ParameterButton(const juce::String& name, const juce::StringArray& choices, int initialIndex);
    ~ParameterButton() override;

    void setVertical(bool shouldBeVertical);
    bool isComboMode() const { return comboMode; }
    juce::ComboBox& getComboBox() { return comboBox; }

    void resized() override;

private:
    int cornersOf(int index) const override;
    bool isVertical() const override { return vertical; }
    bool showsSegments() const override { return !comboMode; }
    void selectionClicked(int index) override;
    void selectionFollowedValue(int index) override;

    juce::ComboBox comboBox;
    bool vertical = false;
    const bool comboMode;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ParameterButton)
};
} // namespace halvek
