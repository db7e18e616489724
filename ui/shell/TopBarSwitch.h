#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// What the top strip's two segment switches (A/B and the view switch) share: a current segment, a
// hovered one, and a release over another segment that makes it current and reports it. The owner's
// setters never report. Each switch says where its segments lie and paints itself.
class TopBarSwitch : public juce::Component
{
public:
    // The new segment after a click.
    std::function<void(int segment)> onChange;

    // The segment under a point in local coordinates, or -1 outside.
    virtual int segmentAt(juce::Point<int> position) const noexcept = 0;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

protected:
    TopBarSwitch();

    // Repaints when it changed; no callback.
    void setCurrent(int segment);

    int current = 0;
    int hover = -1;

    // The switches' common palette.
    static constexpr juce::uint32 outlineColour = 0xff4a5160;
    static constexpr juce::uint32 currentFill = 0xff3a4250;
    static constexpr juce::uint32 hoverFill = 0x18ffffff;
    static constexpr juce::uint32 dividerColour = 0x22ffffff;
    static constexpr juce::uint32 otherSegmentColour = 0xff9aa0aa;
    static constexpr float cornerSize = 7.0f;

private:
    void setHover(int segment);

    JUCE_DECLARE_NON_COPYABLE(TopBarSwitch)
};
} // namespace halvek
