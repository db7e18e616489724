#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// One entry of a preset drop-down's list: its name, and while the pointer is over it a drag handle
// and a delete icon at its right end. The popup that holds it wires the callbacks.
class ItemRow : public juce::Component
{
public:
    // Zones under the pointer.
    enum Zone
    {
        noZone = 0,
        dragHandleZone = 1,
        deleteZone = 2
    };

    ItemRow();

    std::function<void()> onClick, onDeleteClick, onRenameRequest;
    std::function<void(const juce::MouseEvent&)> onDragHandleDown;

    unsigned id = 0;
    juce::String name;
    bool isCurrent = false;
    bool hovered = false;
    int hoverZone = noZone;

    // The zone at x of a row `width` wide.
    static int zoneAt(int x, int width);
    // The icon boxes (18 x 18, vertically centred) of a row of the given size.
    static juce::Rectangle<int> dragHandleBox(int width, int height);
    static juce::Rectangle<int> deleteBox(int width, int height);

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    // The popup follows the drag as the window's mouse listener.
    void mouseDrag(const juce::MouseEvent&) override {}
    void paint(juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ItemRow)
};
} // namespace halvek
