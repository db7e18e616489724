#pragma once

#include "ui/shell/FittedLabel.h"
#include "ui/shell/KnobLookAndFeel.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// A name above a rotary slider with an editable value box below it. The knob holds no parameter:
// its owner attaches the slider to a host parameter and, for built-in gear, gives it a display
// mapping that shows the normalised 0..1 slider value in the gear's own units. Panels dim a knob of
// a switched-off slot with setAlpha (0.4). Message thread only.
class ParameterKnob : public juce::Component
{
public:
    // How a normalised value reads on screen and how typed text reads back. Built-in gear describes
    // its knobs by range, skew, unit, a printf-style format with one floating conversion and an
    // optional hint: "rt60" (0.25 .. 10 s on a logarithmic travel) or "abratio" (an A:B share of 100).
    struct DisplayMapping
    {
        DisplayMapping(float min, float max, float skew, const juce::String& unit, const juce::String& displayFormat,
                       const juce::String& hint);

        juce::String toText(double value) const;
        double fromText(const juce::String& text) const;

        // A time in milliseconds as the knobs print it: "350 ms", from 1000 on "1.50 s".
        static juce::String millisecondsText(double ms);

        float min, max, skew;
        juce::String unit, format;
        bool rt60, abRatio, milliseconds;

    private:
        double plainValue(double value) const;
        double normalised(double plain) const;
    };

    ParameterKnob(const juce::String& name, float min, float max, float defaultValue);
    ~ParameterKnob() override;

    void setDisplayMapping(float min, float max, float skew, const juce::String& unit,
                           const juce::String& displayFormat, const juce::String& hint);

    // The square the rotary is drawn in, in the knob's coordinates. The slider itself spans the
    // knob's width, so that the value box below the rotary can, but takes the mouse only on that
    // square and on the value box.
    juce::Rectangle<int> getRotaryBounds() const;
    // The value as the box shows it now (fitted into the box, see KnobLookAndFeel).
    FittedText getShownValue();

    // Owners attach this slider to a host parameter, set its double-click value and may replace its
    // text functions after the attachment (which installs the parameter's own).
    juce::Slider& getSlider() { return slider; }
    FittedLabel& getNameLabel() { return nameLabel; }

    void resized() override;

    // Called with the slider's value on every change; owners normally use an attachment instead.
    std::function<void(float)> onValueChange;

private:
    class KnobSlider : public juce::Slider
    {
    public:
        bool hitTest(int x, int y) override;
    };

    FittedLabel nameLabel;
    KnobSlider slider;
    KnobLookAndFeel knobLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ParameterKnob)
};
} // namespace halvek
