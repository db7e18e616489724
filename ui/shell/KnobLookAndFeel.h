#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// The parameter knob's rotary drawing: a grey track, a blue value arc, a dark body with a soft
// shadow once the knob is large enough to carry one, and a light pointer. Everything else (the
// value box's editor) keeps the LookAndFeel_V4 defaults.
class KnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float startAngle,
                          float endAngle, juce::Slider& slider) override;
};
} // namespace halvek
