#pragma once

#include "ui/chain/AddSlotButton.h"
#include "ui/chain/SlotCountWatch.h"
#include "ui/chain/SlotParamColumn.h"

#include <array>
#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <vector>

class SlotChain;
struct EqBankStore;

namespace halvek
{
// The active slots side by side as full-height columns, each carrying its slot's controls. "+"
// buttons appear over the gaps on hover; a long press on a column's own area (not on a control)
// lifts it so it can be dropped at another position. The view changes no parameter itself: it
// reports selections, selector requests, removals, inserts and moves to the editor, which routes
// them to the flow view's chain edits and its move, so both views edit the chain one way.
//
// Threads: message thread only; a SlotCountWatch records "activeSlotCount" changes from any thread
// and its 20 Hz poll rebuilds.
class RackView : public juce::Component, public juce::Timer
{
public:
    std::function<void(int slot)> onSelect;
    std::function<void(int slot)> onOpenSelector;
    std::function<void(int slot)> onRemove;
    std::function<void(int gapIndex)> onInsert;
    std::function<void(int from, int to)> onReorder;

    // `eqStores` (the processor's eight EQ records) lets the columns of the built-in EQ show its band
    // rack; without them those columns show their header only.
    RackView(SlotChain* chain, juce::AudioProcessorValueTreeState* state,
             std::array<EqBankStore, 8>* eqStores = nullptr);
    ~RackView() override;

    // Marks exactly that column selected (none for -1); calls nothing back.
    void setSelectedColumn(int index);
    int getSelectedColumn() const { return selectedColumn; }
    // Every column rebuilds its controls, then the view lays out again (after a move, on showing).
    void rebuildAll();
    // Brings the columns in line with the chain's count.
    void rebuildColumns();
    // Rebuilds when the count changed since the last call (recorded by the count watch, or the
    // columns no longer match the chain); the view's poll calls it. True when it rebuilt.
    bool applyPendingCountChange();
    void layoutInsertButtons();

    int getNumColumns() const { return (int) columns.size(); }
    SlotParamColumn* getColumn(int index) const;
    int getColumnWidth() const { return columnWidth; }
    int getColumnHeight() const { return columnHeight; }
    // The knob size every column was given by the last layout.
    int getKnobSize() const { return knobSize; }
    const std::vector<int>& getGapPositions() const { return gapPositions; }
    AddSlotButton* getInsertButton(int k) const;
    int getNumInsertButtons() const { return (int) insertButtons.size(); }
    // The bounds of column position `position` when nothing is lifted.
    juce::Rectangle<int> homeBoundsFor(int position) const;
    bool isDragging() const { return dragging; }
    int getPressIndex() const { return pressIndex; }
    int getHoverIndex() const { return hoverIndex; }

    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    // The long-press timer: 300 ms after a press on a column, the column is lifted.
    void timerCallback() override;

    static constexpr int longPressMs = 300;
    static constexpr int animationMs = 150;

private:
    std::unique_ptr<SlotParamColumn> makeColumn(int index);
    int activeCount() const;
    void hideInsertButtons();
    void removeLastColumn();

    SlotChain* const chain;
    juce::AudioProcessorValueTreeState* const state;
    std::array<EqBankStore, 8>* const eqStores;
    std::vector<std::unique_ptr<SlotParamColumn>> columns;
    int selectedColumn = -1;
    int columnWidth = 0, columnHeight = 0, knobSize = 22;
    int pressIndex = -1, hoverIndex = -1;
    bool dragging = false;
    int grabOffsetX = 0;
    juce::Rectangle<int> dragBounds;
    std::vector<std::unique_ptr<AddSlotButton>> insertButtons; // a pool that only grows
    std::vector<int> gapPositions;
    int insertBandTop = 8, insertBandBottom = 8;

    SlotCountWatch countWatch{state, [this] { applyPendingCountChange(); }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RackView)
};
} // namespace halvek
