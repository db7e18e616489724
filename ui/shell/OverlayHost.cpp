/*
 * Answers questions about the window's component tree: where overlays belong, which pop-up is in
 * front and who handles a right-click. No registry is kept. Marks are stored in each component's
 * own property set and disappear with it, and each search walks the tree as it is at that moment.
 * Front-to-back order is read from the order of the children, where a later child is drawn over an
 * earlier one.
 */
#include "ui/shell/OverlayHost.h"

namespace halvek
{
namespace
{
const juce::Identifier popupProperty{"sorvanePopup"};
const juce::Identifier rightClickProperty{"sorvaneKeepsRightClicks"};
} // namespace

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
    // Reached when the component is not inside the zoom layer, for example because it lies beside
    // or above it.
    if (auto* top = component->getTopLevelComponent())
    {
        if (auto* layer = findComponentById(top, zoomLayerId))
            return layer;
        return top;
    }
    return component;
}

void markAsPopup(juce::Component& popup)
{
    popup.getProperties().set(popupProperty, true);
}

bool isPopup(const juce::Component& component)
{
    return (bool) component.getProperties().getWithDefault(popupProperty, false);
}

juce::Component* findPopupInFront(juce::Component* root)
{
    if (root == nullptr)
        return nullptr;
    // Runs from the last child to the first, so the frontmost branch is searched first. An
    // invisible child is skipped with everything below it.
    for (int i = root->getNumChildComponents(); --i >= 0;)
    {
        auto* child = root->getChildComponent(i);
        if (!child->isVisible())
            continue;
        // Asked before the child itself, because a pop-up nested in another one is drawn over it.
        if (auto* inner = findPopupInFront(child))
            return inner;
        // isVisible covers just the child's own flag; isShowing also requires its ancestors to be
        // visible.
        if (isPopup(*child) && child->isShowing())
            return child;
    }
    return nullptr;
}

bool isInFrontOf(juce::Component* a, juce::Component* b)
{
    if (a == nullptr || b == nullptr || a == b)
        return false;
    if (a->isParentOf(b))
        return false;
    if (b->isParentOf(a))
        return true;
    // The children of the nearest shared ancestor that hold each.
    for (auto* shared = a->getParentComponent(); shared != nullptr; shared = shared->getParentComponent())
    {
        // Climbing from a's parent, the first ancestor that also contains b is the nearest shared
        // one. It contains both, so the two climbs below are sure to stop at it. If a's branch is
        // child 4 and b's is child 1, a is in front.
        if (!shared->isParentOf(b))
            continue;
        auto* holderOfA = a;
        while (holderOfA->getParentComponent() != shared)
            holderOfA = holderOfA->getParentComponent();
        auto* holderOfB = b;
        while (holderOfB->getParentComponent() != shared)
            holderOfB = holderOfB->getParentComponent();
        return shared->getIndexOfChildComponent(holderOfA) > shared->getIndexOfChildComponent(holderOfB);
    }
    return false;
}

void keepRightClicks(juce::Component& component)
{
    component.getProperties().set(rightClickProperty, true);
}

bool keepsRightClicks(const juce::Component* component)
{
    // Climbs from the clicked component, so a mark on a container also covers its children.
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
    {
        if ((bool) c->getProperties().getWithDefault(rightClickProperty, false))
            return true;
        if (auto* field = dynamic_cast<const juce::TextEditor*>(c); field != nullptr && field->isPopupMenuEnabled())
            return true;
    }
    return false;
}
} // namespace halvek
