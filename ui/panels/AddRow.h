/*
 * Declares a self-painted row whose owner supplies the text and the action to run on a press.
 */
#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// The "+ Add ..." line under a preset drop-down's list.
class AddRow : public juce::Component
{
public:
    AddRow();

    std::function<void()> onClick;
    // A plain field: a new text shows at the next repaint, which the owner has to request.
    juce::String label;
    bool hovered = false;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AddRow)
};
} // namespace halvek
