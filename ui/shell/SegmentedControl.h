#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// A one-of-N selector of the window's chrome and settings: a rounded strip of equal segments with
// one selected. It holds no parameter: the owner reacts to onChange (clicks only) and mirrors its
// own state with setSelectedIndex. Message thread only.
class SegmentedControl : public juce::Component
{
public:
    SegmentedControl();

    std::function<void(int index)> onChange;

    // Keeps the selection, clamped to the new options; never calls onChange.
    void setOptions(const juce::StringArray& newOptions);
    const juce::StringArray& getOptions() const { return options; }

    // Clamps the index to the options; calls onChange only when notify is set and the selection moved.
    void setSelectedIndex(int index, bool notify);
    int getSelectedIndex() const { return selectedIndex; }
    int getHoverIndex() const { return hoverIndex; }

    // A segment that is not offered is drawn dimmed and cannot be clicked (setSelectedIndex still
    // selects it). All are offered at first; setOptions offers them all again.
    void setSegmentOffered(int index, bool offered);
    bool isSegmentOffered(int index) const;

    // The segment under a local point, -1 outside or without options.
    int segmentAt(juce::Point<float> position) const;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    juce::Colour accentColour{0xff5a9fd4};

private:
    void setHover(int index);
    int cornersOf(int index) const;

    juce::StringArray options;
    juce::Array<bool> offered;
    int selectedIndex = 0;
    int hoverIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SegmentedControl)
};
} // namespace halvek
