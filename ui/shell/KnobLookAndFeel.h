#pragma once

#include "ui/shell/FittedText.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// The parameter knob's rotary drawing: a grey track, a blue value arc, a dark body with a soft
// shadow once the knob is large enough to carry one, and a light pointer; and the value below it,
// fitted into the box (smaller, then with fewer decimals) so that it is read whole. Everything else
// (the value box's editor) keeps the LookAndFeel_V4 defaults.
class KnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // No value is drawn smaller than this.
    static constexpr float smallestValueFont = 9.0f;

    // The value text as the box shows it: its own text fitted into the box's text area.
    static FittedText fitValueText(juce::Label& valueBox);

    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float startAngle,
                          float endAngle, juce::Slider& slider) override;
    void drawLabel(juce::Graphics& g, juce::Label& label) override;
    juce::BorderSize<int> getLabelBorderSize(juce::Label& label) override;
};
} // namespace halvek
