#pragma once

#include "ui/shell/TopBarSwitch.h"

namespace halvek
{
// The top strip's A/B compare switch: "A" above "B"; onChange gets the new side, 0 = A, 1 = B.
class AbToggle : public TopBarSwitch
{
public:
    // Any value above 0 is B.
    void setSide(int newSide) { setCurrent(newSide > 0 ? 1 : 0); }
    int getSide() const noexcept { return current; }
    int getHoverSide() const noexcept { return hover; }

    // B from half the height down.
    int segmentAt(juce::Point<int> position) const noexcept override;

    void paint(juce::Graphics& g) override;

private:
    JUCE_LEAK_DETECTOR(AbToggle)
};
} // namespace halvek
