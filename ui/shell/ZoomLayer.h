#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// The editor's zoom layer (component ID zoomLayerId): the parent of everything in the window,
// scaled as one. It takes no clicks itself. A pop-up-menu click (the right button) on a part of the
// window that keeps no right-clicks of its own (see keepRightClicks) does not reach that part: it
// passes through the layer to the editor, which opens the zoom menu. So no fader, knob, switch or
// button changes on a right-click, and the zoom menu opens wherever nothing else has a menu.
//
// The window system sets the pressed button into juce::ModifierKeys::currentModifiers before it
// asks which component is under the pointer, which is when hitTest runs.
class ZoomLayer : public juce::Component
{
public:
    ZoomLayer();

    // The part of the window a click at (x, y) of the layer reaches, ignoring the right-click rule.
    juce::Component* partAt(juce::Point<int> position);

    bool hitTest(int x, int y) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZoomLayer)
};
} // namespace halvek
