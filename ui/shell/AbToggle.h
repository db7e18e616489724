#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// The top strip's A/B compare switch: "A" above "B". A release over the other half switches to it
// and reports the new side; the owner's setSide never reports.
class AbToggle : public juce::Component
{
public:
    AbToggle();

    // The new side, 0 = A, 1 = B.
    std::function<void(int side)> onChange;

    void setSide(int newSide);
    int getSide() const noexcept { return side; }
    int getHoverSide() const noexcept { return hoverSide; }

    // The half under a point in local coordinates: 0 = A, 1 = B, -1 outside.
    int sideAt(juce::Point<int> position) const noexcept;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

private:
    void setHover(int newHover);

    int side = 0;
    int hoverSide = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AbToggle)
};
} // namespace halvek
