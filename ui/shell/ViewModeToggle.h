#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// The top strip's view switch: Flow, Rack and Live side by side, each drawn as an icon. A release
// over another segment switches to it and reports the new mode; the owner's setMode never reports.
class ViewModeToggle : public juce::Component
{
public:
    ViewModeToggle();

    // The new view mode, 0 Flow, 1 Rack, 2 Live.
    std::function<void(int mode)> onChange;

    void setMode(int newMode);
    int getMode() const noexcept { return mode; }
    int getHoverSegment() const noexcept { return hoverSegment; }

    // The segment under a point in local coordinates, 0..2, or -1 outside.
    int segmentAt(juce::Point<int> position) const noexcept;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

private:
    void setHover(int newHover);

    int mode = 0;
    int hoverSegment = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ViewModeToggle)
};
} // namespace halvek
