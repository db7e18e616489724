#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// A click that asks for a pop-up menu rather than acting: the right button, or any click with Ctrl
// held. Chain views neither select nor lift anything on such a click.
inline bool isPopupMenuClick(const juce::MouseEvent& e)
{
    return e.mods.isPopupMenu() || e.mods.isCtrlDown();
}
} // namespace halvek
