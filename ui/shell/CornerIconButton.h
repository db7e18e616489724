#pragma once

#include <array>
#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// The small round icon button in the corners of slot views and EQ bands (power, close): one of
// four icons by toggle state and hover, over a faint circle while hovered or pressed. Its owner
// sets the images and what a click does.
class CornerIconButton : public juce::Button
{
public:
    // Image slots: off, off and highlighted, on, on and highlighted.
    enum ImageIndex
    {
        offImage = 0,
        offHighlightedImage = 1,
        onImage = 2,
        onHighlightedImage = 3
    };

    explicit CornerIconButton(const juce::String& name);

    // Not owned; any may be null. The owner keeps them alive as long as the button.
    std::array<juce::Drawable*, 4> images{};
    juce::Colour tint = juce::Colours::white; // the highlight circle's colour
    float iconOpacity = 1.0f;
    float iconInset = 3.5f; // margin between the bounds and the icon

    // The image drawn in the given hover state: its own, else the plain one of the toggle state,
    // else the off image.
    juce::Drawable* imageFor(bool highlighted) const;

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CornerIconButton)
};
} // namespace halvek
