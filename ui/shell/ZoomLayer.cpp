#include "ui/shell/ZoomLayer.h"

#include "ui/shell/OverlayHost.h"

namespace halvek
{
ZoomLayer::ZoomLayer()
{
    setComponentID(zoomLayerId);
    setInterceptsMouseClicks(false, true);
}

juce::Component* ZoomLayer::partAt(juce::Point<int> position)
{
    // Component::getComponentAt would ask this hitTest again; the children are asked directly.
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* child = getChildComponent(i); child->isVisible())
            if (auto* found = child->getComponentAt(child->getLocalPoint(this, position)))
                return found;
    return nullptr;
}

bool ZoomLayer::hitTest(int x, int y)
{
    // Otherwise as setInterceptsMouseClicks(false, true) has it: only where a child takes the click.
    if (!juce::ModifierKeys::currentModifiers.isPopupMenu())
        return juce::Component::hitTest(x, y);
    auto* part = partAt({x, y});
    return part != nullptr && keepsRightClicks(part);
}
} // namespace halvek
