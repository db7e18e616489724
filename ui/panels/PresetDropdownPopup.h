#pragma once

#include "ui/panels/AddRow.h"
#include "ui/panels/ItemRow.h"
#include "ui/panels/PresetDropdown.h"

#include <memory>
#include <vector>

namespace halvek
{
// The open list of a preset drop-down, a child of the window's overlay host. It watches every
// mouse event of its window: a press outside it, its header and any modal card closes it, and a
// row's drag is followed wherever the pointer goes.
//
// Rows and editors that the owner's callbacks replace may still be running their own event
// handler: they are taken out of the list at once and deleted by a posted call.
class PresetDropdown::PopupBody : public juce::Component
{
public:
    static constexpr int rowHeight = 28;
    static constexpr int maxVisibleRows = 12;

    explicit PopupBody(PresetDropdown& owner);
    ~PopupBody() override;

    void rebuildRows(const juce::Array<unsigned>& ids, const juce::StringArray& names, unsigned currentId);
    void requestDelete(unsigned id, const juce::String& name);
    void startInlineRename(ItemRow& row);
    void startAddFlow();

    // Registers with the window's top-level component for all its mouse events.
    void listenToWindow();
    void stopListening();

    int getNumRows() const { return (int) rows.size(); }
    ItemRow* getRow(int index) const;
    AddRow* getAddRow() const { return addRow.get(); }
    juce::TextEditor* getInlineEditor() const { return inlineEditor.get(); }
    juce::Viewport& getViewport() { return listViewport; }
    juce::Component& getListContent() { return listContent; }
    int getDropMarkerY() const { return dropMarkerY; }
    bool isDragArmed() const { return draggingRow != nullptr; }

    // The gap a pointer at y (list coordinates) drops on.
    int dropSlotAt(int listY) const;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

private:
    void commitInlineRename(juce::TextEditor* editor, unsigned id);
    void endInlineRename();
    // The list takes the keys back after an editor or a question had them (Escape closes it).
    void takeKeysBack();
    void retire(std::unique_ptr<juce::Component> component);
    void armDrag(ItemRow& row);
    void endDrag();

    juce::Component::SafePointer<PresetDropdown> owner;
    juce::Viewport listViewport;
    juce::Component listContent;
    std::vector<std::unique_ptr<ItemRow>> rows;
    std::unique_ptr<AddRow> addRow;
    std::unique_ptr<juce::TextEditor> inlineEditor;
    juce::Component::SafePointer<juce::Component> listenTarget;
    ItemRow* draggingRow = nullptr;
    int dragIndex = -1;
    int dropMarkerY = -1;
    bool dragMoved = false;
    // Taken out of the list, waiting for the posted deletion.
    std::vector<std::unique_ptr<juce::Component>> retired;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PopupBody)
};
} // namespace halvek
