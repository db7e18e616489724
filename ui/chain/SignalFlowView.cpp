/*
 * Shows the chain's active slots as a row of blocks joined by arrows, and lets the user select,
 * insert, remove and drag them. An insert or removal only shifts parameter values and changes the
 * count last; rebuildBlocks then matches the blocks to the count and carries out the selection or
 * selector request the edit left pending. computeLayout supplies the geometry for placing,
 * painting and hit testing, so these agree. A long press lifts a block, dragging previews the new
 * order, and the release reports the move through onReorder without touching the chain here.
 */
#include "ui/chain/SignalFlowView.h"

#include "core/ParameterIds.h"
#include "core/SlotChain.h"
#include "storage/SkinManager.h"
#include "ui/chain/ChainEditing.h"

namespace halvek
{
namespace
{
const juce::String countId{SlotCountWatch::parameterId};
const juce::Colour backgroundColour{0xff1a1a1a};
const juce::Colour labelColour{0xffaaaaaa};
const juce::Colour arrowColour{0xff808080};
const juce::Colour dropColour{0xff5a9fd4};
constexpr int maxSlots = 8;
constexpr int blockHeight = 92;
// The full sizes hold while the row fits; otherwise computeLayout narrows the gaps down to minGap
// before it narrows the blocks, never below minBlockWidth.
constexpr int fullBlockWidth = 115, minBlockWidth = 72;
constexpr int fullGap = 52, minGap = 16;
constexpr float labelFontHeight = 12.0f;

void drawArrow(juce::Graphics& g, juce::Point<float> from, juce::Point<float> to)
{
    // Control points at half the horizontal distance make the curve leave and arrive level: from x
    // 100 to 152 both lie at x 126, and the head covers 144 to 152.
    const float d = (to.x - from.x) / 2.0f;
    juce::Path curve;
    curve.startNewSubPath(from);
    curve.cubicTo(from.x + d, from.y, to.x - d, to.y, to.x, to.y);
    g.setColour(arrowColour.withAlpha(0.8f));
    g.strokePath(curve, juce::PathStrokeType(2.0f));
    juce::Path head;
    head.addTriangle(to.x - 8.0f, to.y - 4.0f, to.x - 8.0f, to.y + 4.0f, to.x, to.y);
    g.fillPath(head);
}

void animateTo(juce::Component& c, juce::Rectangle<int> bounds)
{
    // The final alpha is 1.0, so a block animated home also turns opaque again; the speeds 1.0 and
    // 0.0 make it start fast and slow to a stop.
    juce::Desktop::getInstance().getAnimator().animateComponent(&c, bounds, 1.0f, SignalFlowView::animationMs, false,
                                                                1.0, 0.0);
}
} // namespace

SignalFlowView::SignalFlowView(SlotChain* c, juce::AudioProcessorValueTreeState* s) : chain(c), state(s)
{
    if (chain != nullptr)
        for (int i = 0; i < juce::jlimit(1, maxSlots, chain->getActiveCount()); ++i)
        {
            blocks.push_back(makeSlotBlock(i));
            addAndMakeVisible(*blocks.back());
        }
}

SignalFlowView::~SignalFlowView()
{
    stopTimer();
    // The animator belongs to the desktop and outlives this view, so the blocks' animations are
    // cancelled before the blocks are destroyed.
    auto& animator = juce::Desktop::getInstance().getAnimator();
    for (auto& b : blocks)
    {
        animator.cancelAnimation(b.get(), false);
        b->removeMouseListener(this);
    }
    insertButtons.clear();
    blocks.clear();
}

std::unique_ptr<SlotBlock> SignalFlowView::makeSlotBlock(int index)
{
    // A block is tied to a position, not to a gear: edits move values between slots while the
    // blocks stay where they are. The index is not checked here, so callers must pass a position
    // that exists in the chain.
    Slot* slot = chain != nullptr ? chain->slots[(size_t) index].get() : nullptr;
    auto block = std::make_unique<SlotBlock>(slot, index, state, slotEnableParamId(index));
    block->onClick = [this](SlotBlock* b) { blockClicked(b); };
    block->onDoubleClick = [this](SlotBlock* b)
    {
        if (onOpenSelector)
            onOpenSelector(b);
    };
    block->onRemove = [this](int slotIndex) { removeSlot(slotIndex); };
    // With false, only events on the block itself arrive here, not those on its child components,
    // so pressing a child does not start a long press.
    block->addMouseListener(this, false);
    return block;
}

SlotBlock* SignalFlowView::getBlock(int index) const
{
    return index >= 0 && index < (int) blocks.size() ? blocks[(size_t) index].get() : nullptr;
}

AddSlotButton* SignalFlowView::getInsertButton(int k) const
{
    return k >= 0 && k < (int) insertButtons.size() ? insertButtons[(size_t) k].get() : nullptr;
}

//==============================================================================
// Selection.

void SignalFlowView::setSelection(SlotBlock* block)
{
    if (selectedBlock != nullptr && selectedBlock != block)
        selectedBlock->setSelected(false);
    selectedBlock = block;
    if (block != nullptr)
        block->setSelected(true);
    // The callback runs on every call, also when the same block is chosen again, and receives null
    // when the selection is cleared.
    if (onSelectionChanged)
        onSelectionChanged(block);
}

void SignalFlowView::blockClicked(SlotBlock* block)
{
    setSelection(block);
}

void SignalFlowView::selectSlot(int index)
{
    // getBlock returns null outside the row, so an index such as -1 clears the selection.
    setSelection(getBlock(index));
}

void SignalFlowView::clearSelection()
{
    setSelection(nullptr);
}

//==============================================================================
// Chain edits.

int SignalFlowView::activeCount() const
{
    // With a chain the result is held between 1 and 8; 0 occurs only without a chain and leaves
    // the view with no blocks.
    return chain != nullptr ? juce::jlimit(1, maxSlots, chain->getActiveCount()) : 0;
}

void SignalFlowView::insertSlot(int index, bool selectAndOpenSelector)
{
    if (state == nullptr)
        return;
    auto* countParameter = state->getParameter(countId);
    auto* countValue = state->getRawParameterValue(countId);
    if (countParameter == nullptr || countValue == nullptr)
        return;
    const int count = juce::roundToInt(countValue->load());
    if (count > maxSlots - 1)
        return;
    // An index equal to the count appends: nothing is copied and only the new slot's values are
    // set.
    index = juce::jlimit(0, count, index);

    clearSelection();

    // All values are read before any is written, so no slot is overwritten before it is copied.
    // With 4 slots and index 1, the snapshot holds slots 1, 2 and 3; slot 4 then takes entry 2,
    // slot 3 entry 1 and slot 2 entry 0.
    std::vector<std::vector<float>> snapshot;
    for (int s = index; s < count; ++s)
        snapshot.push_back(readSlotValues(*state, s));
    for (int h = count; h > index; --h)
        writeSlotValues(state, h, snapshot[(size_t) (h - 1 - index)]);

    // The new slot is empty and on at unity gain; its knobs, switches and EQ keep the values of the
    // slot that moved up, as the host parameters cannot be "unset".
    setParameterValue(state, slotModuleParamId(index), 0.0f);
    setParameterValue(state, slotEnableParamId(index), 1.0f);
    setParameterValue(state, slotInGainParamId(index), 0.5f);
    setParameterValue(state, slotOutGainParamId(index), 0.5f);

    // The block for the new count does not exist yet, so the request is stored for rebuildBlocks.
    // It must be set before the count changes, or a rebuild could run without it.
    if (selectAndOpenSelector)
        pendingOpenIndex = index;
    else
        pendingSelectIndex = index;

    // The count goes last: when the views rebuild, every moved parameter holds its new value.
    countParameter->setValueNotifyingHost(
        juce::jlimit(0.0f, 1.0f, countParameter->getNormalisableRange().convertTo0to1((float) (count + 1))));
}

void SignalFlowView::removeSlot(int index)
{
    if (state == nullptr)
        return;
    auto* countValue = state->getRawParameterValue(countId);
    if (countValue == nullptr || state->getParameter(countId) == nullptr)
        return;
    const int count = juce::roundToInt(countValue->load());
    // The last remaining slot cannot be removed.
    if (index < 0 || index >= count || count <= 1)
        return;

    clearSelection();
    // The left neighbour is selected next; removing slot 0 selects whatever moves into position 0.
    pendingSelectIndex = index > 0 ? index - 1 : 0;

    // The mirror of the insert: with 4 slots and index 1, the snapshot holds slots 2 and 3, which
    // are written to slots 1 and 2, and slot 3 is then emptied.
    std::vector<std::vector<float>> snapshot;
    for (int s = index + 1; s < count; ++s)
        snapshot.push_back(readSlotValues(*state, s));
    for (int v = index; v <= count - 2; ++v)
        writeSlotValues(state, v, snapshot[(size_t) (v - index)]);

    // The freed last slot loses its gear; its other values no longer count once the count drops.
    setParameterValue(state, slotModuleParamId(count - 1), 0.0f);
    // The count drops last, so a rebuild it causes finds the remaining slots already shifted.
    setParameterValue(state, countId, (float) (count - 1));
}

//==============================================================================
// Count changes.

bool SignalFlowView::applyPendingCountChange()
{
    // The recorded change is taken on each call, even if the sizes match. An insert followed by a
    // removal leaves the block count equal, yet the pending selection still has to be applied.
    const bool notified = countWatch.takeChange();
    if (!notified && (int) blocks.size() == activeCount())
        return false;
    rebuildBlocks();
    return true;
}

void SignalFlowView::rebuildBlocks()
{
    // pressIndex and hoverIndex refer to the old row, so a press or drag is abandoned before
    // blocks are added or destroyed.
    if (dragging || pressIndex >= 0)
        endDrag(false);

    const int n = activeCount();
    const int old = (int) blocks.size();
    auto& animator = juce::Desktop::getInstance().getAnimator();

    while ((int) blocks.size() > n)
    {
        auto& last = blocks.back();
        // The selection is dropped before the block is destroyed, so neither selectedBlock nor the
        // listener keeps a pointer to it.
        if (last.get() == selectedBlock)
        {
            selectedBlock = nullptr;
            if (onSelectionChanged)
                onSelectionChanged(nullptr);
        }
        animator.cancelAnimation(last.get(), false);
        last->removeMouseListener(this);
        removeChildComponent(last.get());
        blocks.pop_back();
    }
    while ((int) blocks.size() < n)
    {
        blocks.push_back(makeSlotBlock((int) blocks.size()));
        addAndMakeVisible(*blocks.back());
    }

    resized();
    repaint();

    if (pendingOpenIndex >= 0)
    {
        // The request is cleared before any callback runs, so a rebuild triggered from one cannot
        // repeat it. The selector opens only if the row really grew.
        const int index = std::exchange(pendingOpenIndex, -1);
        if (n > old && index < (int) blocks.size())
        {
            auto* block = blocks[(size_t) index].get();
            setSelection(block);
            if (onOpenSelector)
                onOpenSelector(block);
        }
    }
    if (pendingSelectIndex >= 0)
    {
        // The index is clamped to the last block, as the row may have become shorter since the
        // request; in an empty row it becomes -1 and clears the selection.
        const int index = juce::jmin(std::exchange(pendingSelectIndex, -1), (int) blocks.size() - 1);
        setSelection(getBlock(index));
    }
}

//==============================================================================
// Layout.

SignalFlowView::Layout SignalFlowView::computeLayout() const
{
    Layout l;
    const int n = (int) blocks.size();
    // 104 pixels are kept for the ends of the row, and 40 more for the trailing "+" while a slot
    // can still be added.
    int avail = juce::jmax(getWidth(), 104) - 104;
    if (n < maxSlots)
        avail -= 40;

    l.blockWidth = fullBlockWidth;
    l.gap = fullGap;
    // At width 1000 with 8 blocks, avail is 896 and the full row needs 1284. The gap would be
    // negative, so it stops at 16; 8 * 115 + 7 * 16 = 1032 is still too wide, so the blocks shrink
    // to (896 - 112) / 8 = 98. A single block skips this, which also avoids dividing by zero.
    if (n >= 2 && n * fullBlockWidth + (n - 1) * fullGap > avail)
    {
        l.gap = juce::jlimit(minGap, fullGap, (avail - n * fullBlockWidth) / (n - 1));
        if (n * fullBlockWidth + (n - 1) * l.gap > avail)
            l.blockWidth = juce::jmax((avail - (n - 1) * l.gap) / n, minBlockWidth);
    }
    const int total = n * l.blockWidth + (n >= 2 ? (n - 1) * l.gap : 0);
    l.originX = (avail - total) / 2 + 48;
    l.originY = (getHeight() - blockHeight) / 2;
    l.blockHeight = blockHeight;

    if (n <= maxSlots - 1)
    {
        // The button shrinks with the gap but stays centred on the arrow line: a gap of 52 gives a
        // 22-pixel button at y 35, a gap of 16 a 12-pixel one at y 40, both centred 46 below
        // originY.
        const int g = juce::jmin(l.gap, 26);
        const int s = g - 4;
        const int y = l.originY + (96 - g) / 2;
        l.insertPoints.push_back({{l.originX - l.gap / 2 - s / 2, y, s, s}, 0});
        for (int i = 1; i < n; ++i)
            l.insertPoints.push_back(
                {{l.originX + i * l.blockWidth + (i - 1) * l.gap + l.gap / 2 - s / 2, y, s, s}, i});
        l.insertPoints.push_back({{l.originX + total + 14, l.originY + 33, 26, 26}, n});
    }
    return l;
}

juce::Rectangle<int> SignalFlowView::cellFor(int position) const
{
    const auto l = computeLayout();
    return {l.originX + position * (l.blockWidth + l.gap), l.originY, l.blockWidth, l.blockHeight};
}

juce::Rectangle<int> SignalFlowView::blockBoundsFor(int position) const
{
    const auto cell = cellFor(position);
    // The strip is added on the left and top only, so the right and bottom edges stay on those of
    // the cell.
    return {cell.getX() - SlotBlock::strip, cell.getY() - SlotBlock::strip, cell.getWidth() + SlotBlock::strip,
            cell.getHeight() + SlotBlock::strip};
}

void SignalFlowView::resized()
{
    if (blocks.empty())
    {
        for (auto& b : insertButtons)
            b->setVisible(false);
        return;
    }

    const auto l = computeLayout();
    const int n = (int) blocks.size();
    for (int i = 0; i < n; ++i)
        blocks[(size_t) i]->setBounds(blockBoundsFor(i));

    // The pool only grows, and insertButtonIndex grows with it so that both share one index;
    // surplus buttons are hidden below.
    while (insertButtons.size() < l.insertPoints.size())
    {
        insertButtons.push_back(std::make_unique<AddSlotButton>("addSlot"));
        insertButtonIndex.push_back(0);
        addChildComponent(*insertButtons.back());
    }
    for (size_t k = 0; k < insertButtons.size(); ++k)
    {
        auto& button = *insertButtons[k];
        if (k >= l.insertPoints.size())
        {
            button.setVisible(false);
            continue;
        }
        const auto& point = l.insertPoints[k];
        button.setBounds(point.bounds);
        insertButtonIndex[k] = point.index;
        // The handler is bound again on each layout, because the same pooled button can serve a
        // different position once the count changes.
        button.onClick = [this, index = point.index] { insertSlot(index, true); };
        // The trailing "+" always shows while there is room; the others appear on hover.
        button.setVisible(point.index >= n);
        if (point.index >= n)
            button.toFront(false);
    }
}

void SignalFlowView::paint(juce::Graphics& g)
{
    const auto* skin = SkinManager::getInstance().getActiveSkin();
    // Only a skin with a background image makes the fill translucent; otherwise it is opaque.
    const float alpha = skin != nullptr && skin->backgroundImage.isNotEmpty() ? skin->panelAlpha : 1.0f;
    g.setColour(backgroundColour.withAlpha(alpha));
    g.fillAll();

    const int n = (int) blocks.size();
    if (n == 0)
        return;
    const auto l = computeLayout();
    const float mid = (float) (l.originY + 46);
    const auto leftOf = [&](int i) { return (float) (l.originX + i * (l.blockWidth + l.gap)); };

    for (int i = 1; i < n; ++i)
        drawArrow(g, {leftOf(i - 1) + (float) l.blockWidth, mid}, {leftOf(i), mid});

    drawArrow(g, {38.0f, mid}, {(float) l.originX, mid});
    drawArrow(g, {leftOf(n - 1) + (float) l.blockWidth, mid}, {(float) (getWidth() - 44), mid});
    g.setColour(labelColour);
    g.setFont(juce::Font(labelFontHeight));
    g.drawText(inText, juce::Rectangle<float>(2.0f, mid - 10.0f, 30.0f, 20.0f), juce::Justification::centred, false);
    g.drawText(outText, juce::Rectangle<float>((float) getWidth() - 38.0f, mid - 10.0f, 35.0f, 20.0f),
               juce::Justification::centred, false);

    if (dragging && hoverIndex >= 0 && hoverIndex < n && hoverIndex != pressIndex)
    {
        const auto body = blocks[(size_t) hoverIndex]->getBodyBounds().toFloat();
        g.setColour(dropColour.withAlpha(0.4f));
        g.fillRoundedRectangle(body.getX(), body.getY(), body.getWidth() - 2.0f, body.getHeight() - 2.0f, 8.0f);
        g.setColour(dropColour);
        g.drawRoundedRectangle(body.getX() + 1.0f, body.getY() + 1.0f, body.getWidth() - 2.0f, body.getHeight() - 2.0f,
                               8.0f, 2.0f);
    }
}

//==============================================================================
// Hover over the gaps.

void SignalFlowView::hideGapButtons()
{
    const int n = (int) blocks.size();
    // The trailing "+" has an index equal to the block count, so this test leaves it visible.
    for (size_t k = 0; k < insertButtons.size(); ++k)
        if (insertButtonIndex[k] < n)
            insertButtons[k]->setVisible(false);
}

void SignalFlowView::mouseMove(const juce::MouseEvent& e)
{
    if (dragging)
        return;
    const auto l = computeLayout();
    const int n = (int) blocks.size();
    const auto p = e.getEventRelativeTo(this).getPosition();

    int chosen = -1;
    int bestDistance = 0;
    if (p.y >= l.originY - 10 && p.y <= l.originY + blockHeight + 10)
        for (size_t k = 0; k < l.insertPoints.size(); ++k)
        {
            const auto& point = l.insertPoints[k];
            if (point.index >= n)
                continue;
            // The nearest gap wins, and on a tie the one further left, since a later one must be
            // strictly closer. A full row has no insert points, so chosen stays -1.
            const int distance = std::abs(p.x - point.bounds.getCentreX());
            if (chosen < 0 || distance < bestDistance)
            {
                chosen = (int) k;
                bestDistance = distance;
            }
        }

    const bool show = chosen >= 0 && bestDistance <= juce::jmax(l.gap, 28);
    for (size_t k = 0; k < insertButtons.size() && k < l.insertPoints.size(); ++k)
    {
        if (l.insertPoints[k].index >= n)
            continue;
        const bool visible = show && (int) k == chosen;
        insertButtons[k]->setVisible(visible);
        if (visible)
            insertButtons[k]->toFront(false);
    }
}

void SignalFlowView::mouseExit(const juce::MouseEvent& e)
{
    if (dragging)
        return;
    // Exits also arrive when the pointer passes from the view to a block or a "+" button. Hiding
    // only outside the view keeps the button there to be clicked.
    if (!getLocalBounds().contains(e.getEventRelativeTo(this).getPosition()))
        hideGapButtons();
}

//==============================================================================
// Long press and drag.

int SignalFlowView::blockIndexAt(const juce::MouseEvent& e)
{
    // Events forwarded by a block name it directly; the position test covers those that reach the
    // view itself.
    for (size_t i = 0; i < blocks.size(); ++i)
        if (e.eventComponent == blocks[i].get())
            return (int) i;
    const auto p = e.getEventRelativeTo(this).getPosition();
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i]->getBodyBounds().contains(p))
            return (int) i;
    return -1;
}

void SignalFlowView::mouseDown(const juce::MouseEvent& e)
{
    if (dragging)
        return;
    const int index = blockIndexAt(e);
    if (index < 0)
        return;
    pressIndex = index;
    // A release before the timer fires goes through endDrag, which stops it, so a short click
    // never lifts the block.
    startTimer(longPressMs);
}

void SignalFlowView::timerCallback()
{
    // A juce::Timer repeats until stopped, and one lift per press is wanted.
    stopTimer();
    auto* block = getBlock(pressIndex);
    if (block == nullptr)
        return;
    dragging = true;
    hoverIndex = -1;
    dragStartBounds = block->getBounds();
    block->setAlpha(0.7f);
    block->toFront(false);
    repaint();
}

void SignalFlowView::moveOthersTo(int from, int to, bool animate)
{
    for (int j = 0; j < (int) blocks.size(); ++j)
    {
        // While dragging, the lifted block follows the pointer and is left out; on the final
        // placement it is moved with the others and made opaque.
        if (animate && j == from)
            continue;
        const auto target = blockBoundsFor(indexAfterMove(j, from, to));
        auto& block = *blocks[(size_t) j];
        if (animate)
        {
            animateTo(block, target);
        }
        else
        {
            block.setAlpha(1.0f);
            block.setBounds(target);
        }
    }
}

void SignalFlowView::mouseDrag(const juce::MouseEvent& e)
{
    if (!dragging)
        return;
    auto* lifted = getBlock(pressIndex);
    if (lifted == nullptr)
        return;
    const auto p = e.getEventRelativeTo(this).getPosition();
    lifted->setBounds(p.x - lifted->getWidth() / 2, p.y - lifted->getHeight() / 2, lifted->getWidth(),
                      lifted->getHeight());

    // The test uses the fixed cells rather than the blocks' current bounds, so blocks sliding
    // aside do not change the target. Over a gap or the lifted block's own cell the result is -1,
    // meaning no move.
    int over = -1;
    for (int i = 0; i < (int) blocks.size(); ++i)
        if (i != pressIndex && cellFor(i).contains(p))
        {
            over = i;
            break;
        }
    // Animations start only when the target changes, not on each drag event.
    if (over != hoverIndex)
    {
        hoverIndex = over;
        moveOthersTo(pressIndex, hoverIndex, true);
    }
    repaint();
}

void SignalFlowView::endDrag(bool commit)
{
    stopTimer();
    const int from = pressIndex;
    const int to = hoverIndex;
    if (dragging && getBlock(from) != nullptr)
    {
        auto& animator = juce::Desktop::getInstance().getAnimator();
        // Running animations are stopped first, or they would keep moving blocks after the
        // placement below.
        for (auto& b : blocks)
            animator.cancelAnimation(b.get(), false);

        if (commit && to >= 0 && to != from && to < (int) blocks.size())
        {
            moveOthersTo(from, to, false);
            dragging = false;
            // The drag state is cleared before onReorder runs, so a rebuild made from the callback
            // finds no drag to end; from and to are copies for that reason.
            pressIndex = hoverIndex = -1;
            repaint();
            if (onReorder)
                onReorder(from, to);
            return;
        }
        // Without a valid target, or when a rebuild interrupts the drag, the blocks glide back to
        // their own positions.
        for (int j = 0; j < (int) blocks.size(); ++j)
        {
            blocks[(size_t) j]->setAlpha(1.0f);
            animateTo(*blocks[(size_t) j], blockBoundsFor(j));
        }
    }
    dragging = false;
    pressIndex = hoverIndex = -1;
    repaint();
}

void SignalFlowView::mouseUp(const juce::MouseEvent&)
{
    endDrag(true);
}
} // namespace halvek
