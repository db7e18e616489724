/*
 * Shows the active slots as equal columns side by side and turns pointer input into requests to
 * the owner: select, open the selector, remove, insert or reorder. Column i stands for slot i.
 * When the slot count changes, applyPendingCountChange leads to rebuildColumns, which adds or
 * drops columns at the end and calls resized. The sizes and gap positions computed there are what
 * the hover and drag code works with. A drag passes from mouseDown through timerCallback and
 * mouseDrag to mouseUp, sharing pressIndex, hoverIndex and dragging.
 */
#include "ui/chain/RackView.h"

#include "core/EqBankStore.h"
#include "core/SlotChain.h"
#include "ui/chain/ChainEditing.h"
#include "ui/chain/PopupClick.h"

namespace halvek
{
namespace
{
constexpr int maxSlots = 8;
constexpr int margin = 8;        // around the columns
constexpr int columnGap = 6;     // between them
constexpr int buttonSize = 24;   // a "+" button
constexpr int showDistance = 27; // how near a gap the pointer brings its "+"
constexpr int largestKnob = 58, smallestKnob = 23, fallbackKnob = 22;
constexpr int headerRoom = 165; // the column's header above its controls

void animateTo(juce::Component& c, juce::Rectangle<int> bounds)
{
    juce::Desktop::getInstance().getAnimator().animateComponent(&c, bounds, 1.0f, RackView::animationMs, false, 1.0,
                                                                0.0);
}
} // namespace

RackView::RackView(SlotChain* c, juce::AudioProcessorValueTreeState* s, std::array<EqBankStore, 8>* eq)
    : chain(c), state(s), eqStores(eq)
{
    for (int i = 0; i < activeCount(); ++i)
    {
        columns.push_back(makeColumn(i));
        addAndMakeVisible(*columns.back());
    }
}

RackView::~RackView()
{
    // The animator belongs to the desktop and outlives this view, so its work on the columns is
    // cancelled before they are deleted.
    stopTimer();
    auto& animator = juce::Desktop::getInstance().getAnimator();
    for (auto& column : columns)
    {
        animator.cancelAnimation(column.get(), false);
        column->removeMouseListener(this);
    }
    insertButtons.clear();
    columns.clear();
}

std::unique_ptr<SlotParamColumn> RackView::makeColumn(int index)
{
    // Without a chain or EQ stores the column gets null pointers in their place.
    Slot* slot = chain != nullptr ? chain->slots[(size_t) index].get() : nullptr;
    EqBankStore* store = eqStores != nullptr ? &(*eqStores)[(size_t) index] : nullptr;
    auto column = std::make_unique<SlotParamColumn>(slot, index, state, store);
    column->onClick = [this](int slot)
    {
        if (onSelect)
            onSelect(slot);
    };
    column->onDoubleClick = [this](int slot)
    {
        if (onOpenSelector)
            onOpenSelector(slot);
    };
    column->onRemove = [this](int slot)
    {
        if (onRemove)
            onRemove(slot);
    };
    // Moves over the column's controls show the gap buttons too; presses are told apart by their
    // event component.
    column->addMouseListener(this, true);
    return column;
}

int RackView::activeCount() const
{
    // A chain shows between one and eight columns whatever count it reports; no chain means none.
    return chain != nullptr ? juce::jlimit(1, maxSlots, chain->getActiveCount()) : 0;
}

SlotParamColumn* RackView::getColumn(int index) const
{
    return index >= 0 && index < (int) columns.size() ? columns[(size_t) index].get() : nullptr;
}

AddSlotButton* RackView::getInsertButton(int k) const
{
    return k >= 0 && k < (int) insertButtons.size() ? insertButtons[(size_t) k].get() : nullptr;
}

juce::Rectangle<int> RackView::homeBoundsFor(int position) const
{
    return {margin + position * (columnWidth + columnGap), margin, columnWidth, columnHeight};
}

//==============================================================================
// Selection and rebuilds.

void RackView::setSelectedColumn(int index)
{
    selectedColumn = index;
    for (int j = 0; j < (int) columns.size(); ++j)
        columns[(size_t) j]->setSelected(j == index);
}

void RackView::rebuildAll()
{
    for (auto& column : columns)
        column->rebuild();
    resized();
}

bool RackView::applyPendingCountChange()
{
    // Read into a local first, so the watch is asked on every call. The comparison below also
    // catches a count that changed without notice.
    const bool notified = countWatch.takeChange();
    if (!notified && (int) columns.size() == activeCount())
        return false;
    rebuildColumns();
    return true;
}

void RackView::removeLastColumn()
{
    auto& last = columns.back();
    juce::Desktop::getInstance().getAnimator().cancelAnimation(last.get(), false);
    last->removeMouseListener(this);
    removeChildComponent(last.get());
    columns.pop_back();
}

void RackView::rebuildColumns()
{
    // A press or drag in progress refers to columns by index, and those may be about to disappear.
    // It is dropped, and the lifted column becomes opaque again.
    if (dragging || pressIndex >= 0)
    {
        stopTimer();
        for (auto& column : columns)
        {
            juce::Desktop::getInstance().getAnimator().cancelAnimation(column.get(), false);
            column->setAlpha(1.0f);
        }
        dragging = false;
        pressIndex = hoverIndex = -1;
    }

    const int n = activeCount();
    // Existing columns keep their index, so going from five to three removes columns 4 and 3. Gear
    // that changed within the remaining slots is picked up by refreshIfModuleChanged below.
    while ((int) columns.size() > n)
        removeLastColumn();
    while ((int) columns.size() < n)
    {
        columns.push_back(makeColumn((int) columns.size()));
        addAndMakeVisible(*columns.back());
    }
    for (auto& column : columns)
        column->refreshIfModuleChanged();
    // New columns do not know the selection yet, so it is applied again to the whole row.
    if (selectedColumn >= 0)
        for (int j = 0; j < (int) columns.size(); ++j)
            columns[(size_t) j]->setSelected(j == selectedColumn);
    resized();
    repaint();
}

//==============================================================================
// Layout.

void RackView::resized()
{
    const int n = (int) columns.size();
    if (n == 0)
    {
        hideInsertButtons();
        return;
    }

    const int w = juce::jmax(getWidth(), 16);
    const int h = juce::jmax(getHeight(), 16);
    // With a width of 800 and four columns this gives (800 - 24 - 10) / 4 = 191. The columns then
    // start at 8, 205, 402 and 599, and the last ends at 790.
    columnWidth = (w - columnGap * n - 10) / n;
    columnHeight = h - 16;

    for (auto& column : columns)
        column->cellsPerRow = 2;

    // One knob size for every column: the largest whose grids all fit below the headers.
    const int room = juce::jmax(getHeight(), 205) - headerRoom;
    // Stays in force when not even the smallest size tried fits all columns.
    knobSize = fallbackKnob;
    for (int s = largestKnob; s >= smallestKnob; --s)
    {
        // Two knobs have to fit side by side: a column 100 wide rules out sizes above 41.
        if (s > (columnWidth - 17) / 2)
            continue;
        bool fits = true;
        for (auto& column : columns)
            fits = fits && column->requiredHeight(s, columnWidth - 12) <= room;
        if (fits)
        {
            knobSize = s;
            break;
        }
    }

    for (int j = 0; j < n; ++j)
    {
        auto& column = *columns[(size_t) j];
        const bool sizeChanges = column.knobSize != knobSize;
        column.knobSize = knobSize;
        const auto home = homeBoundsFor(j);
        // JUCE calls resized from setBounds only when the size changes, so a column that stays put
        // but gets a new knob size has to be laid out directly.
        if (column.getBounds() == home && sizeChanges)
            column.resized();
        else
            column.setBounds(home);
    }
    layoutInsertButtons();
}

void RackView::layoutInsertButtons()
{
    const int n = (int) columns.size();
    gapPositions.clear();
    // A rack with all eight slots in use has no gaps to insert into.
    if (n >= 1 && n <= maxSlots - 1)
    {
        // Gap k lies before column k, and the last one follows the final column. Columns 191 wide
        // give 5, 202, 399 and so on; 202 is the middle of the space between 199 and 205.
        gapPositions.push_back(5);
        for (int i = 0; i < n; ++i)
            gapPositions.push_back(columnWidth + i * (columnWidth + columnGap) + 11);
    }

    // Buttons are added but not removed when the rack shrinks. Each keeps the gap number it
    // captured, and surplus ones stay hidden.
    while (insertButtons.size() < gapPositions.size())
    {
        const int k = (int) insertButtons.size();
        auto button = std::make_unique<AddSlotButton>("rackInsert");
        button->onClick = [this, k]
        {
            if (onInsert)
                onInsert(k);
        };
        addChildComponent(*button);
        insertButtons.push_back(std::move(button));
    }

    insertBandTop = margin;
    insertBandBottom = columnHeight + margin;
    const int y = (insertBandTop + insertBandBottom) / 2 - buttonSize / 2;
    for (size_t k = 0; k < insertButtons.size(); ++k)
    {
        if (k < gapPositions.size())
            insertButtons[k]->setBounds(gapPositions[k] - buttonSize / 2, y, buttonSize, buttonSize);
        insertButtons[k]->setVisible(false);
    }
}

//==============================================================================
// Hover over the gaps.

void RackView::hideInsertButtons()
{
    for (auto& b : insertButtons)
        b->setVisible(false);
}

void RackView::mouseMove(const juce::MouseEvent& e)
{
    if (dragging)
        return;
    // The event may come from a control inside a column, so its position is converted first.
    const auto p = e.getEventRelativeTo(this).getPosition();
    if (gapPositions.empty() || p.y < insertBandTop - 10 || p.y > insertBandBottom + 10)
    {
        hideInsertButtons();
        return;
    }

    // Finds the closest gap; at equal distance the left one wins. At most one button shows, and
    // only within 26 pixels of its gap.
    int nearest = 0;
    for (int k = 1; k < (int) gapPositions.size(); ++k)
        if (std::abs(p.x - gapPositions[(size_t) k]) < std::abs(p.x - gapPositions[(size_t) nearest]))
            nearest = k;
    const bool show = std::abs(p.x - gapPositions[(size_t) nearest]) < showDistance;
    for (int k = 0; k < (int) insertButtons.size(); ++k)
    {
        const bool visible = show && k == nearest;
        insertButtons[(size_t) k]->setVisible(visible);
        if (visible)
            insertButtons[(size_t) k]->toFront(false);
    }
}

void RackView::mouseExit(const juce::MouseEvent& e)
{
    // Exits also arrive when the pointer passes between a column and its controls, so the buttons
    // are hidden only once it has left the rack.
    if (!getLocalBounds().contains(e.getEventRelativeTo(this).getPosition()))
        hideInsertButtons();
}

//==============================================================================
// Long press and drag.

void RackView::mouseDown(const juce::MouseEvent& e)
{
    if (dragging || isPopupMenuClick(e))
        return;
    // Only a press on a column's own area counts: one on a knob or button inside it works that control.
    for (int i = 0; i < (int) columns.size(); ++i)
        if (e.eventComponent == columns[(size_t) i].get())
        {
            pressIndex = i;
            // Remembers where the column was gripped. Pressing at 230 on a column that starts at
            // 205 gives 25, so dragging to 400 puts its left edge at 375.
            grabOffsetX = e.getEventRelativeTo(this).getPosition().x - homeBoundsFor(i).getX();
            startTimer(longPressMs);
            return;
        }
}

void RackView::timerCallback()
{
    // JUCE timers repeat; stopping here makes the long press fire once.
    stopTimer();
    auto* column = getColumn(pressIndex);
    if (column == nullptr)
        return;
    dragging = true;
    hoverIndex = -1;
    dragBounds = homeBoundsFor(pressIndex);
    column->setAlpha(0.78f);
    column->toFront(false);
    hideInsertButtons();
    repaint();
}

void RackView::mouseDrag(const juce::MouseEvent& e)
{
    if (!dragging)
        return;
    auto* lifted = getColumn(pressIndex);
    if (lifted == nullptr)
        return;
    const auto p = e.getEventRelativeTo(this).getPosition();
    // The lifted column follows the pointer sideways only.
    lifted->setBounds(p.x - grabOffsetX, margin, columnWidth, columnHeight);

    int over = -1;
    // Hits are tested against the home positions, not the current bounds, because the other
    // columns may be sliding at that moment.
    if (p.y >= margin)
        for (int b = 0; b < (int) columns.size(); ++b)
            if (b != pressIndex && homeBoundsFor(b).contains(p))
            {
                over = b;
                break;
            }
    // Animations start only when the target changes; restarting them on every mouse move would
    // keep the columns from settling.
    if (over != hoverIndex)
    {
        hoverIndex = over;
        for (int i = 0; i < (int) columns.size(); ++i)
            if (i != pressIndex)
                animateTo(*columns[(size_t) i], homeBoundsFor(indexAfterMove(i, pressIndex, hoverIndex)));
    }
    repaint();
}

void RackView::mouseUp(const juce::MouseEvent&)
{
    stopTimer();
    if (!dragging)
    {
        pressIndex = -1;
        return;
    }

    const int from = pressIndex;
    const int to = hoverIndex;
    auto& animator = juce::Desktop::getInstance().getAnimator();
    // A running animation would otherwise overwrite the bounds set below.
    for (auto& column : columns)
        animator.cancelAnimation(column.get(), false);
    // The drag state is cleared before onReorder is called, so a rebuild started by the owner does
    // not find a drag to abandon.
    dragging = false;
    pressIndex = hoverIndex = -1;
    if (auto* lifted = getColumn(from))
        lifted->setAlpha(1.0f);

    const int n = (int) columns.size();
    if (to >= 0 && to != from && to < n && from >= 0 && from < n)
    {
        // Only the bounds change, not the order of the vector; carrying out the move in the chain
        // is left to onReorder.
        for (int i = 0; i < n; ++i)
            columns[(size_t) i]->setBounds(homeBoundsFor(indexAfterMove(i, from, to)));
        if (onReorder)
            onReorder(from, to);
    }
    else
    {
        // Dropped on no other column: everything slides back home and nothing is reported.
        for (int i = 0; i < n; ++i)
        {
            columns[(size_t) i]->setAlpha(1.0f);
            animateTo(*columns[(size_t) i], homeBoundsFor(i));
        }
    }
    repaint();
}
} // namespace halvek
