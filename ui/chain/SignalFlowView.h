#pragma once

#include "ui/chain/AddSlotButton.h"
#include "ui/chain/SlotBlock.h"
#include "ui/chain/SlotCountWatch.h"

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <vector>

class SlotChain;

namespace halvek
{
// The chain as a row of slot blocks between "IN" and "OUT", joined by arrows, with round "+"
// buttons that insert a slot. It owns one block per active slot, keeps the chain's one selection,
// lifts a block by a long press so it can be dropped elsewhere, and carries the two chain edits
// (insertSlot, removeSlot) that the rack view, the keyboard and the close buttons also use.
//
// Threads: message thread only. The host may change "activeSlotCount" on its audio thread
// (automation); a SlotCountWatch records the change and its 20 Hz poll rebuilds the blocks.
class SignalFlowView : public juce::Component, public juce::Timer
{
public:
    // Called with the newly selected block, or null when nothing is selected.
    std::function<void(SlotBlock*)> onSelectionChanged;
    std::function<void(SlotBlock*)> onOpenSelector;
    std::function<void(int from, int to)> onReorder;

    struct InsertPoint
    {
        juce::Rectangle<int> bounds;
        int index = 0; // the slot position an insert here creates
    };

    struct Layout
    {
        int blockWidth = 115, blockHeight = 92, gap = 52, originX = 0, originY = 0;
        std::vector<InsertPoint> insertPoints; // empty with eight blocks
    };

    SignalFlowView(SlotChain* chain, juce::AudioProcessorValueTreeState* state);
    ~SignalFlowView() override;

    // Selects the block at `index` (nothing for an index outside the blocks) and reports it.
    void selectSlot(int index);
    // Inserts an empty slot at `index` (clamped to 0..count); the new block is selected once the
    // views rebuild, and with the flag set the gear selector opens on it. Nothing with 8 slots.
    void insertSlot(int index, bool selectAndOpenSelector);
    // Removes the slot at `index` when more than one is active; the one before it is selected
    // once the views rebuild.
    void removeSlot(int index);
    // Brings the blocks in line with the chain's count and applies a pending selection.
    void rebuildBlocks();
    // Rebuilds when the count changed since the last call (recorded by the count watch, or the
    // blocks no longer match the chain); the view's poll calls it. True when it rebuilt.
    bool applyPendingCountChange();
    Layout computeLayout() const;

    int getNumBlocks() const { return (int) blocks.size(); }
    SlotBlock* getBlock(int index) const;
    SlotBlock* getSelectedBlock() const { return selectedBlock; }
    // The component bounds of a block standing at chain position `position` (its card on the cell).
    juce::Rectangle<int> blockBoundsFor(int position) const;
    // The card cell of chain position `position`.
    juce::Rectangle<int> cellFor(int position) const;
    AddSlotButton* getInsertButton(int k) const;
    int getNumInsertButtons() const { return (int) insertButtons.size(); }
    bool isDragging() const { return dragging; }
    int getPressIndex() const { return pressIndex; }
    int getHoverIndex() const { return hoverIndex; }
    int getPendingOpenIndex() const { return pendingOpenIndex; }
    int getPendingSelectIndex() const { return pendingSelectIndex; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    // The long-press timer: 300 ms after a press on a block, the block is lifted.
    void timerCallback() override;

    static constexpr const char* inText = "IN";
    static constexpr const char* outText = "OUT";
    static constexpr int longPressMs = 300;
    static constexpr int animationMs = 150;

private:
    std::unique_ptr<SlotBlock> makeSlotBlock(int index);
    void blockClicked(SlotBlock* block);
    void setSelection(SlotBlock* block);
    void clearSelection();
    int activeCount() const;
    int blockIndexAt(const juce::MouseEvent& e);
    void moveOthersTo(int from, int to, bool animate);
    void endDrag(bool commit);
    void hideGapButtons();

    SlotChain* const chain;
    juce::AudioProcessorValueTreeState* const state;
    std::vector<std::unique_ptr<SlotBlock>> blocks;
    SlotBlock* selectedBlock = nullptr;
    int pendingOpenIndex = -1, pendingSelectIndex = -1;
    std::vector<std::unique_ptr<AddSlotButton>> insertButtons; // a pool that only grows
    std::vector<int> insertButtonIndex;                        // the insert position of each button
    int pressIndex = -1, hoverIndex = -1;
    bool dragging = false;
    juce::Rectangle<int> dragStartBounds;

    SlotCountWatch countWatch{state, [this] { applyPendingCountChange(); }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SignalFlowView)
};
} // namespace halvek
