#pragma once

#include "ui/shell/CornerIconButton.h"

#include <memory>

namespace halvek
{
// The power and close buttons in the top corners of a slot view (a flow block or a rack column),
// with their embedded icons. The power button toggles on click; neither takes the keyboard focus
// from the editor, not even on a click. The owner places them and says what a click does.
class SlotCornerButtons
{
public:
    SlotCornerButtons();

    CornerIconButton power{"power"};
    CornerIconButton close{"close"};

private:
    std::unique_ptr<juce::Drawable> powerOn, powerOff, powerHover, closeIcon, closeHover;

    JUCE_DECLARE_NON_COPYABLE(SlotCornerButtons)
};
} // namespace halvek
