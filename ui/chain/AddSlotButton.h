#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// The round "+" that inserts a slot, in the flow view ("addSlot") and the rack view
// ("rackInsert"). It never takes the keyboard focus from the editor.
class AddSlotButton : public juce::Button
{
public:
    explicit AddSlotButton(const juce::String& componentName);

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AddSlotButton)
};
} // namespace halvek
