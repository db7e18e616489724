#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// A text button that opens a menu: the plain button with a small down-pointing triangle near its
// right edge.
class MenuButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    static constexpr juce::uint32 arrowColour = 0xffb6bcc6;

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
};
} // namespace halvek
