/*
 * Builds and runs the open list of a drop-down: one row per entry in a scrolling viewport, with
 * the add row fixed below it. What the user does in it ends in one of the owner's callbacks. Those
 * may refill or close the list, so handlers hold weak pointers, and replaced components live on
 * until the event is over. While open, the list also listens to the whole window, which lets it
 * follow a drag, close on a press elsewhere and know where to show its questions.
 */
#include "ui/panels/PresetDropdownPopup.h"

#include "ui/shell/OverlayHost.h"
#include "ui/shell/SorvaneModal.h"

namespace halvek
{
namespace
{
constexpr juce::uint32 shadeColour = 0xb0000000;
constexpr juce::uint32 cardColour = 0xff1e2128;
constexpr juce::uint32 outlineColour = 0xff3a3f48;
constexpr juce::uint32 markerColour = 0x99ffffff;
constexpr float cornerSize = 8.0f;
// topInset and addRowHeight are part of the height that popupBoundsFor reserves as popupChrome;
// changing one here means changing that constant too.
constexpr int sideInset = 8, topInset = 6, addRowHeight = 30;
constexpr int rowEditorInsetX = 8, rowEditorInsetY = 4;
} // namespace

PresetDropdown::PopupBody::PopupBody(PresetDropdown& ownerToUse) : owner(&ownerToUse)
{
    markAsPopup(*this);
    // The false leaves ownership here: listContent is a member, and the viewport must not delete
    // it.
    listViewport.setViewedComponent(&listContent, false);
    listViewport.setScrollBarsShown(true, false);
    addAndMakeVisible(listViewport);
}

PresetDropdown::PopupBody::~PopupBody()
{
    // The body can be deleted without closePopup, for instance with its window still alive, and
    // must not stay registered there.
    stopListening();
    listViewport.setViewedComponent(nullptr, false);
}

ItemRow* PresetDropdown::PopupBody::getRow(int index) const
{
    return juce::isPositiveAndBelow(index, (int) rows.size()) ? rows[(size_t) index].get() : nullptr;
}

void PresetDropdown::PopupBody::listenToWindow()
{
    // Dropping the old registration first keeps a repeated call from leaving the body registered
    // with an earlier window.
    stopListening();
    if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
    {
        listenTarget = top;
        top->addMouseListener(this, true);
    }
}

void PresetDropdown::PopupBody::stopListening()
{
    if (auto* target = listenTarget.getComponent())
        target->removeMouseListener(this);
    listenTarget = nullptr;
}

//==============================================================================
void PresetDropdown::PopupBody::retire(std::unique_ptr<juce::Component> component)
{
    // rebuildRows passes an empty addRow the first time, when nothing has been built yet.
    if (component == nullptr)
        return;
    if (auto* parent = component->getParentComponent())
        parent->removeChildComponent(component.get());
    // The first posted message to arrive empties the whole collection, and later ones find nothing
    // left. If the body itself goes first, the retired components go with it.
    retired.push_back(std::move(component));
    juce::MessageManager::callAsync(
        [self = juce::Component::SafePointer<PopupBody>(this)]
        {
            if (self != nullptr)
                self->retired.clear();
        });
}

void PresetDropdown::PopupBody::rebuildRows(const juce::Array<unsigned>& ids, const juce::StringArray& names,
                                            unsigned currentId)
{
    // The row whose click led here may still be running its handler: it leaves the list now and
    // is deleted after the event.
    endDrag();
    endInlineRename();
    for (auto& row : rows)
        retire(std::move(row));
    // The loop has left only empty pointers behind; they must go before the new rows are appended,
    // because resized and dropSlotAt count and use what is in here.
    rows.clear();
    retire(std::move(addRow));

    juce::Component::SafePointer<PopupBody> self(this);
    for (int i = 0; i < ids.size(); ++i)
    {
        auto row = std::make_unique<ItemRow>();
        auto* r = row.get();
        r->id = ids[i];
        r->name = names[i];
        r->isCurrent = ids[i] == currentId;
        // The id and name are copied for the callbacks that outlast the click, such as the answer
        // to a delete question. The rename and drag callbacks may capture the row itself, since
        // they are called by that row while it still exists.
        const auto id = r->id;
        const auto name = r->name;
        r->onClick = [self, id]
        {
            if (self == nullptr)
                return;
            // onSelect may refill or close the list or even delete the drop-down, so what follows
            // relies on this local pointer, checked again, and not on the body.
            juce::Component::SafePointer<PresetDropdown> dropdown(self->owner);
            if (dropdown != nullptr && dropdown->onSelect)
                dropdown->onSelect(id);
            if (dropdown != nullptr)
                dropdown->closePopup();
        };
        r->onDeleteClick = [self, id, name]
        {
            if (self != nullptr)
                self->requestDelete(id, name);
        };
        r->onRenameRequest = [self, r]
        {
            if (self != nullptr)
                self->startInlineRename(*r);
        };
        r->onDragHandleDown = [self, r](const juce::MouseEvent&)
        {
            if (self != nullptr)
                self->armDrag(*r);
        };
        listContent.addAndMakeVisible(r);
        rows.push_back(std::move(row));
    }

    addRow = std::make_unique<AddRow>();
    addRow->label = "+ Add " + (owner != nullptr ? owner->noun : juce::String());
    addRow->onClick = [self]
    {
        if (self != nullptr)
            self->startAddFlow();
    };
    addAndMakeVisible(addRow.get());
    listViewport.setVisible(true);
    // Called directly because the popup's size has usually not changed, and without a change of
    // size nothing would lay out the new rows.
    resized();
}

void PresetDropdown::PopupBody::resized()
{
    auto inner = juce::Rectangle<int>(sideInset, topInset, juce::jmax(0, getWidth() - 2 * sideInset),
                                      juce::jmax(0, getHeight() - 2 * topInset));
    // The add row takes its strip before the viewport gets the rest, so it stays in view however
    // far the list is scrolled. In a very low popup it shrinks with the space that is left.
    if (addRow != nullptr)
        addRow->setBounds(inner.removeFromBottom(juce::jmin(addRowHeight, inner.getHeight())));
    listViewport.setBounds(inner);

    const int count = (int) rows.size();
    // With a popup 240 wide the inner width is 224; a scroll bar 8 thick would leave rows of 216.
    const bool scrolls = count * rowHeight > inner.getHeight();
    // Rows stop at the scroll bar, so their icons are never under it.
    const int width = juce::jmax(0, inner.getWidth() - (scrolls ? listViewport.getScrollBarThickness() : 0));
    listContent.setSize(width, count * rowHeight);
    for (int i = 0; i < count; ++i)
        rows[(size_t) i]->setBounds(0, i * rowHeight, width, rowHeight);
}

void PresetDropdown::PopupBody::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour(juce::Colour(shadeColour));
    g.fillRoundedRectangle(bounds, cornerSize);
    g.setColour(juce::Colour(cardColour));
    g.fillRoundedRectangle(bounds.reduced(0.5f), cornerSize);
    g.setColour(juce::Colour(outlineColour));
    g.drawRoundedRectangle(bounds.reduced(0.5f), cornerSize, 1.0f);
    if (dropMarkerY >= 0)
    {
        g.setColour(juce::Colour(markerColour));
        g.fillRect(sideInset, dropMarkerY, juce::jmax(0, getWidth() - 2 * sideInset), 2);
    }
}

//==============================================================================
void PresetDropdown::PopupBody::requestDelete(unsigned id, const juce::String& name)
{
    // The window being listened to is also where the question is shown, so nothing is asked once
    // the list has stopped listening.
    auto* top = listenTarget.getComponent();
    if (top == nullptr || owner == nullptr)
        return;
    const auto& noun = owner->noun;
    juce::Component::SafePointer<PresetDropdown> dropdown(owner);
    SorvaneModal::showQuestion(top, "Delete " + noun + "?", noun + ": " + name + "\nThis cannot be undone.", "Delete",
                               "Cancel",
                               [dropdown, id, scope = owner->scope](bool confirmed)
                               {
                                   if (dropdown == nullptr)
                                       return;
                                   if (!confirmed)
                                   {
                                       // After a cancel the list stays open and needs the keyboard
                                       // focus again for Escape to reach it.
                                       if (auto* body = dropdown->getPopup())
                                           body->takeKeysBack();
                                       return;
                                   }
                                   if (dropdown->scope != scope)
                                   {
                                       dropdown->closePopup();
                                       return;
                                   }
                                   if (dropdown->onDelete)
                                       dropdown->onDelete(id);
                                   if (dropdown != nullptr)
                                       dropdown->closePopup();
                               });
}

void PresetDropdown::PopupBody::startAddFlow()
{
    auto* top = listenTarget.getComponent();
    if (top == nullptr || owner == nullptr)
        return;
    const auto& noun = owner->noun;
    // Counts the rows shown: with three songs listed the suggestion is "Song 4".
    const auto suggested = noun + " " + juce::String((int) rows.size() + 1);
    juce::Component::SafePointer<PresetDropdown> dropdown(owner);
    SorvaneModal::showInput(
        top, "Add " + noun, {}, suggested,
        [dropdown, suggested](juce::String typed)
        {
            if (dropdown == nullptr)
                return;
            // A name left blank or made of spaces only becomes the suggestion, so confirming
            // always adds an entry with a name.
            const auto name = typed.trim().isEmpty() ? suggested : typed;
            if (dropdown->onAdd)
                dropdown->onAdd(name);
            if (dropdown != nullptr)
                dropdown->closePopup();
        },
        [dropdown]
        {
            if (dropdown != nullptr)
                if (auto* body = dropdown->getPopup())
                    body->takeKeysBack();
        });
}

void PresetDropdown::PopupBody::startInlineRename(ItemRow& row)
{
    // One rename at a time: a second request while an editor is open is ignored.
    if (inlineEditor != nullptr)
        return;
    inlineEditor = std::make_unique<juce::TextEditor>();
    auto* editor = inlineEditor.get();
    editor->setSelectAllWhenFocused(true);
    editor->setFont(juce::Font(14.0f));
    editor->setText(row.name, false);
    // Row coordinates fit because the editor is a child of listContent like the rows, so it
    // scrolls with them. Over a row 224 wide it starts at x 8 and is 208 wide.
    editor->setBounds(row.getX() + rowEditorInsetX, row.getY() + rowEditorInsetY,
                      juce::jmax(0, row.getWidth() - 2 * rowEditorInsetX),
                      juce::jmax(0, row.getHeight() - 2 * rowEditorInsetY));

    // Return and the focus loss that follows it both arrive as posted messages: only the first
    // one that finds this editor still running commits.
    juce::Component::SafePointer<PopupBody> self(this);
    const auto id = row.id;
    editor->onReturnKey = [self, editor, id]
    {
        if (self != nullptr)
            self->commitInlineRename(editor, id);
    };
    editor->onFocusLost = [self, editor, id]
    {
        if (self != nullptr)
            self->commitInlineRename(editor, id);
    };
    // Escape here ends only the rename and leaves the list open; with the focus back on the list,
    // a second Escape reaches keyPressed and closes it.
    editor->onEscapeKey = [self, editor]
    {
        if (self != nullptr && self->inlineEditor.get() == editor)
            self->endInlineRename();
    };
    listContent.addAndMakeVisible(editor);
    if (editor->isShowing())
        editor->grabKeyboardFocus();
}

void PresetDropdown::PopupBody::commitInlineRename(juce::TextEditor* editor, unsigned id)
{
    // The pointer is only compared until it is known to be the running editor, so a late message
    // about one already retired has no effect.
    if (editor == nullptr || inlineEditor.get() != editor)
        return;
    const auto name = cleanName(editor->getText());
    // Ended before onRename, because the owner may refill the list from there. An empty name skips
    // the callback, but the list closes all the same.
    endInlineRename();
    juce::Component::SafePointer<PresetDropdown> dropdown(owner);
    // The unchanged name is passed on too: the owner writes it back, which costs nothing.
    if (name.isNotEmpty() && dropdown != nullptr && dropdown->onRename)
        dropdown->onRename(id, name);
    if (dropdown != nullptr)
        dropdown->closePopup();
}

void PresetDropdown::PopupBody::endInlineRename()
{
    if (inlineEditor == nullptr)
        return;
    // Moving the editor out empties inlineEditor before the focus changes, so the focus loss that
    // follows cannot commit.
    retire(std::move(inlineEditor));
    takeKeysBack();
}

void PresetDropdown::PopupBody::takeKeysBack()
{
    if (isShowing())
        grabKeyboardFocus();
}

//==============================================================================
int PresetDropdown::PopupBody::dropSlotAt(int listY) const
{
    if (listY < 0)
        return 0;
    // Adding half a row rounds to the nearest gap. If rows were 30 high, y 14 would give gap 0, y
    // 15 to 44 gap 1 and y 45 gap 2; below the last row the result stays at the row count.
    return juce::jmin((int) rows.size(), (listY + rowHeight / 2) / rowHeight);
}

void PresetDropdown::PopupBody::armDrag(ItemRow& row)
{
    // A plain pointer into rows: rebuildRows calls endDrag before it lets the rows go, and any new
    // code that removes rows must do the same.
    draggingRow = &row;
    dragIndex = -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].get() == &row)
            dragIndex = (int) i;
    dragMoved = false;
}

void PresetDropdown::PopupBody::endDrag()
{
    const bool shown = dropMarkerY >= 0;
    draggingRow = nullptr;
    dragIndex = -1;
    dropMarkerY = -1;
    dragMoved = false;
    if (shown)
        repaint();
}

void PresetDropdown::PopupBody::mouseDrag(const juce::MouseEvent& e)
{
    // Heard for every drag in the window: only one that began on a row's handle and really moved
    // counts.
    if (draggingRow == nullptr || !e.mouseWasDraggedSinceMouseDown())
        return;
    dragMoved = true;
    const int slot = dropSlotAt(juce::roundToInt(e.getEventRelativeTo(&listContent).position.y));
    // The slot is found in list coordinates, which include the scrolling, and is turned back into
    // popup coordinates for paint. Unscrolled, gap 0 gives 0 - 1 + 6 = 5. A gap scrolled far
    // enough above the view gives a negative value, which paint does not draw.
    dropMarkerY = rowHeight * slot - 1 + listViewport.getY() - listViewport.getViewPositionY();
    repaint();
}

void PresetDropdown::PopupBody::mouseUp(const juce::MouseEvent& e)
{
    if (draggingRow == nullptr)
        return;
    const bool moved = dragMoved && e.mouseWasDraggedSinceMouseDown();
    // Id and index are copied before endDrag clears them, and the drag is over before onMove,
    // which may lead to rebuildRows.
    const auto id = draggingRow->id;
    const int from = dragIndex;
    const int slot = dropSlotAt(juce::roundToInt(e.getEventRelativeTo(&listContent).position.y));
    endDrag();
    // The slot is a gap in the list with the dragged row still in it: row 0 dropped behind row 2
    // gives 3, not 2. Unlike the other actions, a move leaves the list open.
    if (moved && from >= 0 && slot != from && owner != nullptr && owner->onMove)
        owner->onMove(id, slot);
}

void PresetDropdown::PopupBody::mouseDown(const juce::MouseEvent& e)
{
    auto* pressed = e.eventComponent;
    if (pressed == this || isParentOf(pressed))
        return;
    // The header handles its own presses. The press that opened the list also arrives here through
    // the new listener, and without this test it would close the list again at once.
    if (owner != nullptr && (pressed == owner.getComponent() || owner->isParentOf(pressed)))
        return;
    // Questions about an entry are shown in the same window; pressing their buttons must not close
    // the list, which is still there after a cancel.
    if (dynamic_cast<SorvaneModal*>(pressed) != nullptr ||
        pressed->findParentComponentOfClass<SorvaneModal>() != nullptr)
        return;
    // Posted, so that the component that was pressed finishes handling the event before the list
    // is taken down.
    juce::MessageManager::callAsync(
        [dropdown = juce::Component::SafePointer<PresetDropdown>(owner)]
        {
            if (dropdown != nullptr)
                dropdown->closePopup();
        });
}

bool PresetDropdown::PopupBody::keyPressed(const juce::KeyPress& key)
{
    // Other keys are reported as unused and go on to the parent components.
    if (!key.isKeyCode(juce::KeyPress::escapeKey))
        return false;
    if (owner != nullptr)
        owner->closePopup();
    return true;
}
} // namespace halvek
