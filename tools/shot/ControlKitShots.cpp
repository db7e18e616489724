// Kit sheet: the parameter knob, button, switch, segmented control and the gain meters.

#include "KitSheet.h"
#include "ui/shell/GainMeterStrip.h"
#include "ui/shell/GainReductionMeter.h"
#include "ui/shell/ParameterButton.h"
#include "ui/shell/ParameterKnob.h"
#include "ui/shell/ParameterSwitch.h"
#include "ui/shell/SegmentedControl.h"

namespace
{
using sorvane::shot::KitCells;

// The pointer resting at a point of a control, as the window would report it.
void hover(juce::Component& c, juce::Point<float> at)
{
    // The event is handed straight to mouseMove, so the control sees a pointer without a window or
    // a real mouse. The point is in the control's own pixels, which is why c is passed as both
    // event component and originator.
    const auto now = juce::Time::getCurrentTime();
    c.mouseMove(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {},
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now,
                                 1, false));
}

// One row of the knob table. The display fields reach the knob through setDisplayMapping alone;
// the knob itself runs from 0 to 1 in each mode.
struct KnobMode
{
    const char* name;
    float min, max, skew;
    const char* unit;
    const char* format;
    const char* hint;
    // A position on the 0 to 1 travel, not a value in the unit: 0.25 for Time means a quarter of
    // the way round, not 0.25 ms.
    float defaultValue;
    // When false, setDisplayMapping is not called and the other display fields go unused, as for
    // Level.
    bool mapped;
};

const KnobMode knobModes[] = {
    {"Mix", 0.0f, 1.0f, 1.0f, "", "%.2f", "", 0.5f, true},
    {"Time", 1.0f, 2000.0f, 1.0f, "ms", "%.0f", "", 0.25f, true},
    {"Decay", 0.0f, 1.0f, 1.0f, "s", "%.1f", "rt60", 0.5f, true},
    {"Blend", 0.0f, 100.0f, 1.0f, "", "%.2f", "abratio", 0.5f, true},
    {"Tone", 200.0f, 8000.0f, 0.5f, "Hz", "%.2f", "", 0.4f, true},
    {"Level", 0.0f, 1.0f, 1.0f, "", "", "", 0.5f, false},
};

constexpr int knobWidth = 68, knobHeight = 94;

// Six modes at three positions give 18 cells. With 68 px knobs and 16 px gaps, twelve fit in the
// 1066 px row (the twelfth ends at 992, a thirteenth would end at 1076), so the Tone knobs open
// the second row.
std::unique_ptr<juce::Component> knobs(sorvane::shot::ShotContext&)
{
    auto cells = std::make_unique<KitCells>();
    for (const auto& mode : knobModes)
    {
        // Built anew for each mode because the middle position is that mode's own default.
        const std::pair<float, const char*> positions[] = {
            {0.0f, "min"}, {mode.defaultValue, "default"}, {1.0f, "max"}};
        for (const auto& [value, where] : positions)
        {
            // The caption takes the hint first, then the unit, then "%": Decay shows "rt60"
            // although its unit is "s", Time shows "ms" and Mix shows "%". The tests read the
            // first character, so hint and unit must be empty strings, not null, in the table.
            auto& knob = cells->add(
                std::make_unique<halvek::ParameterKnob>(mode.name, 0.0f, 1.0f, mode.defaultValue),
                juce::String(mode.mapped ? (*mode.hint ? mode.hint : (*mode.unit ? mode.unit : "%")) : "plain") + ", " +
                    where,
                knobWidth, knobHeight);
            if (mode.mapped)
                knob.setDisplayMapping(mode.min, mode.max, mode.skew, mode.unit, mode.format, mode.hint);
            // Moves the slider after the knob was built at its default; its listeners are not
            // told.
            knob.getSlider().setValue(value, juce::dontSendNotification);
        }
    }
    auto& off = cells->add(std::make_unique<halvek::ParameterKnob>("Drive", 0.0f, 1.0f, 0.6f), "slot off (0.4)",
                           knobWidth, knobHeight);
    // Component alpha fades the knob with its children, so the cell shows a dimmed control without
    // a special drawing state.
    off.setAlpha(0.4f);
    cells->add(std::make_unique<halvek::ParameterKnob>("Tiny", 0.0f, 1.0f, 0.7f), "small: no body", 48, 68);
    return cells;
}

// Builds three rows: buttons, switches, then segmented controls. Choice indices count from 0, so 2
// selects "Lead".
std::unique_ptr<juce::Component> choices(sorvane::shot::ShotContext&)
{
    auto cells = std::make_unique<KitCells>();
    const juce::StringArray modes{"Clean", "Crunch", "Lead"};
    cells->add(std::make_unique<halvek::ParameterButton>("Channel", modes, 0), "button", 150, 64);
    auto& hovered =
        cells->add(std::make_unique<halvek::ParameterButton>("Channel", modes, 0), "button, hovered", 150, 64);
    // 125 of 150 px across lies in the right-hand third, away from the left end, while index 0
    // stays selected.
    hover(hovered, {125.0f, 40.0f});
    cells->add(std::make_unique<halvek::ParameterButton>("Channel", modes, 2), "button, last pressed", 150, 64);
    auto& vertical =
        cells->add(std::make_unique<halvek::ParameterButton>("Voicing", modes, 1), "button, stacked", 90, 64);
    vertical.setVertical(true);
    cells->add(std::make_unique<halvek::ParameterButton>(
                   "Model", juce::StringArray{"A", "B", "C", "D", "E", "F", "G", "H", "I"}, 3),
               "button, 9 choices", 150, 64);

    // The buttons leave the next free x at 770, where a 100 px switch would still fit, so the wrap
    // at 1066 would not separate the two groups by itself.
    cells->newRow();
    const juce::StringArray onOff{"Off", "On"};
    cells->add(std::make_unique<halvek::ParameterSwitch>("Bright", onOff, 0), "switch, off", 100, 64);
    cells->add(std::make_unique<halvek::ParameterSwitch>("Bright", onOff, 1), "switch, on", 100, 64);
    auto& hoveredSwitch =
        cells->add(std::make_unique<halvek::ParameterSwitch>("Bright", onOff, 0), "switch, hovered", 100, 64);
    hover(hoveredSwitch, {75.0f, 40.0f});
    cells->add(std::make_unique<halvek::ParameterSwitch>("Range", juce::StringArray{"Low", "Mid", "High"}, 1),
               "switch, 3 choices", 150, 64);

    cells->newRow();
    const juce::StringArray quality{"LITE", "PRO"};
    // One control per option, each with a different one selected; the caption is taken from the
    // same list, so the two stay in step.
    for (int i = 0; i < quality.size(); ++i)
    {
        auto& control = cells->add(std::make_unique<halvek::SegmentedControl>(), quality[i] + " selected", 86, 34);
        control.setOptions(quality);
        control.setSelectedIndex(i, false);
    }
    const juce::StringArray loadModes{"Bank", "Song", "Preset", "All"};
    // These follow the two quality controls in the same row, starting at x = 204. The fourth would
    // end at 912 + 220 = 1132, past 1066, so "All" wraps into a row of its own.
    for (int i = 0; i < loadModes.size(); ++i)
    {
        auto& control = cells->add(std::make_unique<halvek::SegmentedControl>(), loadModes[i] + " selected", 220, 30);
        control.setOptions(loadModes);
        control.setSelectedIndex(i, false);
        // 190 of 220 px lies in the last quarter, so the "Bank selected" cell also shows the
        // pointer resting away from the selection.
        if (i == 0)
            hover(control, {190.0f, 15.0f});
    }
    return cells;
}

std::unique_ptr<juce::Component> meters(sorvane::shot::ShotContext&)
{
    auto cells = std::make_unique<KitCells>();
    // Linear gains, not decibels: 10^(-18/20) = 0.125893, and 2.0 is about +6 dB.
    const std::pair<float, const char*> levels[] = {
        {0.001f, "-60 dBFS"}, {0.125893f, "-18 dBFS"}, {1.0f, "0 dBFS"}, {2.0f, "+6 dBFS"}};
    for (bool input : {true, false})
        for (const auto& [level, name] : levels)
        {
            auto& strip = cells->add(std::make_unique<halvek::GainMeterStrip>(input ? "IN" : "OUT", input),
                                     juce::String(input ? "IN " : "OUT ") + name, 50, 360);
            // The lambda keeps its own copy of the level. The strip outlives this function, so a
            // reference into the local array would dangle.
            strip.setLevelSource([value = level] { return value; });
            // Called by hand, after the source is set, so the strip ticks once now instead of
            // waiting for its timer.
            strip.timerCallback();
            // The 1.5 threshold picks out just the +6 dBFS strip: that output gets -100, the other
            // outputs -12.5, and the inputs 0.
            strip.setGain(input ? 0.0f : (level > 1.5f ? -100.0f : -12.5f));
        }
    // Unlike the levels above, these are already decibels, zero or negative.
    const std::pair<float, const char*> reductions[] = {{0.0f, "GR 0 dB"}, {-4.0f, "GR -4 dB"}, {-20.0f, "GR -20 dB"}};
    for (const auto& [db, name] : reductions)
    {
        auto& meter = cells->add(std::make_unique<halvek::GainReductionMeter>(), name, 60, 200);
        meter.setValueSource([value = db] { return value; });
        meter.timerCallback();
    }
    return cells;
}

const sorvane::shot::RegisterKitSection knobSection{200, "Parameter knobs", knobs};
const sorvane::shot::RegisterKitSection choiceSection{300, "Buttons, switches and segmented controls", choices};
const sorvane::shot::RegisterKitSection meterSection{400, "Gain meters", meters};
} // namespace
