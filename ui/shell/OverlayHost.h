#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// Component ID of the editor's zoom layer, the parent of everything in the window.
inline constexpr const char* zoomLayerId = "sorvane_zoom_layer";

// The in-window host of modal cards and pop-ups, so they scale with the window: the component or
// its nearest ancestor that is the zoom layer; else the zoom layer found below the top-level
// component; else that top-level component. Null only for null.
juce::Component* findOverlayHost(juce::Component* component);

// Depth first from `root` (the root itself, then its children in order): the first component
// whose component ID is `id`, or null.
juce::Component* findComponentById(juce::Component* root, const juce::String& id);

// Pop-ups of the window (pop-overs, drop-down lists, the gear selector): while one shows, the keys
// go to it or nowhere, and it closes itself on Escape in its keyPressed.
void markAsPopup(juce::Component& popup);
bool isPopup(const juce::Component& component);
// The showing pop-up in front among `root`'s descendants (later children are in front; a pop-up
// inside another is in front of it), or null.
juce::Component* findPopupInFront(juce::Component* root);
// Whether `a` is drawn in front of `b`: a component is in front of its ancestors, and two others by
// the order of the children of their nearest shared ancestor that hold them. False without one.
bool isInFrontOf(juce::Component* a, juce::Component* b);

// Marks a component that answers pop-up-menu clicks itself (a rename on right-click, a menu of its
// own); the zoom layer sends every other one to the editor's zoom menu (see ZoomLayer).
void keepRightClicks(juce::Component& component);
// Whether `component` or an ancestor keeps its right-clicks; a text field keeps them for its own
// cut, copy and paste menu.
bool keepsRightClicks(const juce::Component* component);
} // namespace halvek
