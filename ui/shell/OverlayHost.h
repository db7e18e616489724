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
} // namespace halvek
