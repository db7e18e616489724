#pragma once

#include "ui/shell/TopBarSwitch.h"

namespace halvek
{
// The top strip's view switch: Flow, Rack and Live side by side, each drawn as an icon; onChange
// gets the new view mode, 0 Flow, 1 Rack, 2 Live.
class ViewModeToggle : public TopBarSwitch
{
public:
    // Clamped to 0..2.
    void setMode(int newMode) { setCurrent(juce::jlimit(0, 2, newMode)); }
    int getMode() const noexcept { return current; }
    int getHoverSegment() const noexcept { return hover; }

    // Thirds of the width, by integer division.
    int segmentAt(juce::Point<int> position) const noexcept override;

    void paint(juce::Graphics& g) override;

private:
    JUCE_LEAK_DETECTOR(ViewModeToggle)
};
} // namespace halvek
