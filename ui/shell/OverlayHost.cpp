#include "ui/shell/OverlayHost.h"

namespace halvek
{
juce::Component* findComponentById(juce::Component* root, const juce::String& id)
{
    if (root == nullptr)
        return nullptr;
    if (root->getComponentID() == id)
        return root;
    for (auto* child : root->getChildren())
        if (auto* found = findComponentById(child, id))
            return found;
    return nullptr;
}

juce::Component* findOverlayHost(juce::Component* component)
{
    if (component == nullptr)
        return nullptr;
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (c->getComponentID() == zoomLayerId)
            return c;
    if (auto* top = component->getTopLevelComponent())
    {
        if (auto* layer = findComponentById(top, zoomLayerId))
            return layer;
        return top;
    }
    return component;
}
} // namespace halvek
