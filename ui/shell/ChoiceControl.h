#pragma once

#include "ui/shell/FittedLabel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// What the parameter button and switch share: a name above a strip of one segment per choice, and
// a hidden slider holding the selection as index / (choices - 1), which the owning panel attaches
// to the slot's host parameter. A click writes through the slider; a host change moves the
// selection through it. Message thread only.
class ChoiceControl : public juce::Component
{
public:
    ~ChoiceControl() override;

    // Never visible and never clickable; owners attach it to the host parameter.
    juce::Slider& getValueSlider() { return valueSlider; }

    int getSelectedIndex() const { return selectedIndex; }
    int getHoverIndex() const { return hoverIndex; }
    const juce::StringArray& getChoices() const { return choices; }
    FittedLabel& getNameLabel() { return nameLabel; }

    // The segment under a local point, -1 outside the strip.
    int segmentAt(juce::Point<float> position) const;
    // Segment i of the strip in local coordinates.
    juce::Rectangle<float> segmentBounds(int index) const;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

protected:
    ChoiceControl(const juce::String& name, const juce::StringArray& choices, int initialIndex);

    struct Strip
    {
        juce::Rectangle<float> area;
        float segment = 0.0f; // width, or height when vertical
        bool vertical = false;
    };

    Strip strip() const;
    double valueForIndex(int index) const;
    void takeSelection(int index);

    // The index a slider value stands for (the nearest choice).
    virtual int indexForValue(double value) const;
    // Which corners of segment i follow the strip's rounded outline.
    virtual int cornersOf(int index) const = 0;
    virtual bool isVertical() const { return false; }
    // False while another child (a combo box) takes the clicks and the drawing.
    virtual bool showsSegments() const { return true; }
    // Hooks for a control that mirrors the selection elsewhere.
    virtual void selectionClicked(int) {}
    virtual void selectionFollowedValue(int) {}

    FittedLabel nameLabel;
    juce::Slider valueSlider;
    const juce::StringArray choices;
    int selectedIndex = 0;
    int hoverIndex = -1;

private:
    void setHover(int index);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ChoiceControl)
};
} // namespace halvek
