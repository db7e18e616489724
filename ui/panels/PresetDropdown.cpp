/*
 * Draws one header of the preset bar and turns presses on it into an open list or a rename editor.
 * Either way the owner may first refill the entries through onOpen; then a PopupBody goes into the
 * overlay host, or a text editor is laid over the header's name. Names come in through setItems
 * and setCurrentName, and a finished rename goes out through onRename. The list and the editor are
 * detached at once but deleted by a posted message, because one of their own handlers may be what
 * ended them.
 */
#include "ui/panels/PresetDropdown.h"

#include "ui/chain/PopupClick.h"
#include "ui/panels/PresetDropdownPopup.h"
#include "ui/shell/OverlayHost.h"

namespace halvek
{
namespace
{
constexpr juce::uint32 headerFill = 0xff262a33;
constexpr juce::uint32 outlineColour = 0xff3a3f48;
constexpr juce::uint32 chevronColour = 0xff8a909a;
constexpr juce::uint32 textColour = 0xffe8eaed;
constexpr float cornerSize = 4.0f;
constexpr float fontHeight = 14.0f;
constexpr int innerInset = 8, arrowBox = 16;
// The popup's own layout takes 42 of the 43 pixels of popupChrome: two top insets of 6 and an add
// row of 30. The list thus gets one pixel more than its visible rows need, and no scroll bar
// appears until there are more than maxVisibleRows entries.
constexpr int popupMinWidth = 240, popupMargin = 4, popupChrome = 43;

juce::String nounFor(int level)
{
    switch (level)
    {
    case 0:
        return "Bank";
    case 1:
        return "Song";
    case 2:
        return "Preset";
    default:
        return {};
    }
}

juce::Rectangle<int> headerEditorBounds(int w, int h)
{
    // The 32 is innerInset on both sides plus arrowBox, so the editor covers just the text area
    // that paint uses: in a header 200 wide it runs from 8 to 176 and leaves the chevron visible.
    return {innerInset, 2, juce::jmax(0, w - 32), juce::jmax(0, h - 4)};
}
} // namespace

PresetDropdown::PresetDropdown(int levelToShow) : level(levelToShow), noun(nounFor(levelToShow))
{
    setWantsKeyboardFocus(false);
    // A right-click on the header renames the item it shows.
    keepRightClicks(*this);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

PresetDropdown::~PresetDropdown()
{
    // Both must go before this object does: a rename still running has it registered as a mouse
    // listener of the window, and the host does not own the list, so nothing else would remove it.
    cancelHeaderRename();
    closePopup();
}

PresetDropdown::PopupBody* PresetDropdown::getPopup() const
{
    return dynamic_cast<PopupBody*>(popup.getComponent());
}

juce::String PresetDropdown::cleanName(const juce::String& typed)
{
    auto name = typed.trim();
    // A loop, because markers can pile up: "Lead * *" becomes "Lead *" and then "Lead". A star
    // without the space before it, as in "Lead*", belongs to the name and stays.
    while (name.endsWith(unsavedMarker))
        name = name.dropLastCharacters(juce::String(unsavedMarker).length()).trimEnd();
    return name;
}

juce::String PresetDropdown::getHeaderText() const
{
    if (currentName.isEmpty())
        return noun;
    return unsavedShown ? currentName + unsavedMarker : currentName;
}

//==============================================================================
void PresetDropdown::setItems(const juce::Array<unsigned>& ids, const juce::StringArray& names, unsigned current)
{
    cancelHeaderRename();
    itemIds = ids;
    itemNames = names;
    currentId = current;
    currentName = {};
    // The marker goes with the old entry; an owner whose current preset has unsaved changes calls
    // setCurrentName after this.
    unsavedShown = false;
    const int index = itemIds.indexOf(currentId);
    if (index >= 0)
        currentName = itemNames[index];
    if (currentName.isEmpty() && currentId != 0 && !itemNames.isEmpty())
        currentName = itemNames[0];
    repaint();
    // An open list is refilled in place and keeps the bounds it opened with, so rows beyond its
    // height scroll. During onOpen no list is open yet, and openPopup reads the new entries
    // itself.
    if (auto* body = getPopup(); body != nullptr && popupOpen)
        body->rebuildRows(itemIds, itemNames, currentId);
}

void PresetDropdown::setCurrentName(const juce::String& name, bool unsaved)
{
    if (name == currentName && unsaved == unsavedShown)
        return;
    currentName = name;
    unsavedShown = unsaved;
    repaint();
}

//==============================================================================
void PresetDropdown::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    auto fill = juce::Colour(headerFill);
    g.setColour(hovered ? fill.brighter(0.08f) : fill);
    g.fillRoundedRectangle(bounds, cornerSize);
    g.setColour(juce::Colour(outlineColour));
    g.drawRoundedRectangle(bounds.reduced(0.5f), cornerSize, 1.0f);

    const float w = bounds.getWidth(), h = bounds.getHeight();
    const float innerX = bounds.getX() + (float) innerInset;
    const float innerWidth = juce::jmax(w - 2.0f * (float) innerInset, 0.0f);
    // The chevron's box shrinks before anything leaves the header. At 200 by 28 it is 16 wide and
    // centred on x 184, which leaves 168 for the text; at a width of 24 it is 8 wide and the text
    // gets nothing.
    const float a = juce::jmin(innerWidth, (float) arrowBox);
    const float cx = innerX + innerWidth - a / 2.0f;
    const float cy = bounds.getY() + h / 2.0f;

    juce::Path chevron;
    chevron.startNewSubPath(cx - 0.45f * a, cy - 0.125f * h);
    chevron.lineTo(cx, cy + 0.125f * h);
    chevron.lineTo(cx + 0.45f * a, cy - 0.125f * h);
    g.setColour(juce::Colour(chevronColour));
    g.strokePath(chevron, juce::PathStrokeType(1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    if (headerEditor != nullptr)
        return;
    g.setColour(juce::Colour(textColour));
    g.setFont(juce::Font(fontHeight));
    g.drawText(getHeaderText(), juce::Rectangle<float>(innerX, bounds.getY(), innerWidth - a, h),
               juce::Justification::centredLeft, true);
}

void PresetDropdown::resized()
{
    if (headerEditor != nullptr)
        headerEditor->setBounds(headerEditorBounds(getWidth(), getHeight()));
}

void PresetDropdown::mouseEnter(const juce::MouseEvent& e)
{
    // During a header rename this object listens to the whole window, so other components' enter
    // and exit events arrive here too and must not change the header's highlight.
    if (e.eventComponent != this)
        return;
    hovered = true;
    repaint();
}

void PresetDropdown::mouseExit(const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;
    hovered = false;
    repaint();
}

void PresetDropdown::mouseDown(const juce::MouseEvent& e)
{
    if (headerEditor != nullptr)
    {
        // While renaming, this also hears every press in the window: one outside the header ends
        // the rename, after the press has been handled.
        auto* pressed = e.eventComponent;
        // Presses on the header or in the editor leave the rename running. The press that started
        // it also comes by here a second time, through the window listener it has just added.
        if (pressed == this || isParentOf(pressed))
            return;
        juce::MessageManager::callAsync(
            [self = juce::Component::SafePointer<PresetDropdown>(this)]
            {
                if (self != nullptr)
                    self->commitHeaderRename();
            });
        return;
    }
    if (e.eventComponent != this)
        return;

    if (isPopupMenuClick(e))
    {
        closePopup();
        // onOpen runs the owner's code, which could delete this drop-down, so the pointer is
        // checked before going on.
        juce::Component::SafePointer<PresetDropdown> self(this);
        if (onOpen)
            onOpen();
        if (self != nullptr)
            startHeaderRename();
        return;
    }

    if (popupOpen)
    {
        closePopup();
        return;
    }
    juce::Component::SafePointer<PresetDropdown> self(this);
    // Must come before openPopup, which builds its rows from the entries that the owner may
    // replace here through setItems.
    if (onOpen)
        onOpen();
    if (self != nullptr)
        openPopup();
}

//==============================================================================
juce::Rectangle<int> PresetDropdown::popupBoundsFor(juce::Rectangle<int> header, juce::Point<int> parentSize, int count)
{
    // An empty list still gets the height of one row, and a long one stops growing at
    // maxVisibleRows and scrolls.
    const int n = juce::jlimit(1, PopupBody::maxVisibleRows, count);
    const int height = PopupBody::rowHeight * n + popupChrome;
    const int width = juce::jmax(header.getWidth(), popupMinWidth);
    int x = header.getX();
    // A header at x 500 in a parent 700 wide: a list 240 wide would end at 740, so it moves to 700
    // - 240 - 4 = 456.
    if (x + width > parentSize.x)
        x = parentSize.x - width - popupMargin;
    int y = header.getBottom() + popupMargin;
    if (y + height > parentSize.y)
        y = header.getY() - height - popupMargin;
    // Flipping above a header near the top can give a negative y; the list then starts at the
    // margin and may cover the header.
    return {juce::jmax(x, popupMargin), juce::jmax(y, popupMargin), width, height};
}

void PresetDropdown::openPopup()
{
    auto* parent = findOverlayHost(this);
    if (parent == nullptr)
        parent = getTopLevelComponent();

    auto* body = new PopupBody(*this);
    popup = body;
    // The host shows the list without owning it; closePopup deletes it.
    parent->addAndMakeVisible(body);
    body->toFront(false);
    body->rebuildRows(itemIds, itemNames, currentId);

    const auto header = parent->getLocalArea(this, getLocalBounds());
    body->setBounds(popupBoundsFor(header, {parent->getWidth(), parent->getHeight()}, itemIds.size()));

    // Works only once the body has a parent: before that it is its own top-level component and
    // would listen to nothing.
    body->listenToWindow();
    body->setWantsKeyboardFocus(true);
    if (body->isShowing())
        body->grabKeyboardFocus();
    popupOpen = true;
    repaint();
}

void PresetDropdown::closePopup()
{
    if (!popupOpen)
        return;
    // Cleared first, so that a nested call made while the list is being taken down returns at
    // once.
    popupOpen = false;
    if (auto* body = getPopup())
    {
        body->stopListening();
        if (auto* parent = body->getParentComponent())
            parent->removeChildComponent(body);
        // A row of the list may be inside its own click handler right now.
        juce::MessageManager::callAsync([safe = juce::Component::SafePointer<juce::Component>(body)]
                                        { delete safe.getComponent(); });
    }
    popup = nullptr;
    repaint();
}

//==============================================================================
void PresetDropdown::startHeaderRename()
{
    if (headerEditor != nullptr || itemIds.isEmpty())
        return;
    headerEditor = std::make_unique<juce::TextEditor>();
    auto* editor = headerEditor.get();
    editor->setSelectAllWhenFocused(true);
    editor->setFont(juce::Font(fontHeight));
    editor->setText(currentName, false);
    editor->setBounds(headerEditorBounds(getWidth(), getHeight()));
    // Each callback belongs to this editor only: once it has been let go, a late Return or focus
    // loss (they arrive as posted messages) finds another editor or none and does nothing.
    juce::Component::SafePointer<PresetDropdown> self(this);
    const auto mine = [self, editor] { return self != nullptr && self->headerEditor.get() == editor; };
    editor->onReturnKey = [self, mine]
    {
        if (mine())
            self->commitHeaderRename();
    };
    editor->onFocusLost = [self, mine]
    {
        if (mine())
            self->commitHeaderRename();
    };
    editor->onEscapeKey = [self, mine]
    {
        if (mine())
            self->cancelHeaderRename();
    };
    addAndMakeVisible(editor);
    if (editor->isShowing())
        editor->grabKeyboardFocus();

    // Listening includes all nested children, so a press on a component that never takes the
    // keyboard focus ends the rename as well.
    if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
    {
        renameListenTarget = top;
        top->addMouseListener(this, true);
    }
    repaint();
}

void PresetDropdown::commitHeaderRename()
{
    if (headerEditor == nullptr)
        return;
    const auto name = cleanName(headerEditor->getText());
    // The text is read before the editor is let go, and the rename is over before onRename runs,
    // since the owner answers with setItems, which would otherwise cancel it.
    endHeaderRename();
    // An empty or unchanged name only closes the editor: "Lead * " typed over "Lead" cleans to
    // "Lead" and calls nothing.
    if (name.isNotEmpty() && name != currentName && currentId != 0 && onRename)
        onRename(currentId, name);
}

void PresetDropdown::cancelHeaderRename()
{
    if (headerEditor != nullptr)
        endHeaderRename();
}

// Needs a running rename; both callers check for the editor first.
void PresetDropdown::endHeaderRename()
{
    if (auto* target = renameListenTarget.getComponent())
        target->removeMouseListener(this);
    renameListenTarget = nullptr;

    // Its own Return or focus-loss message may be running: let it go now, delete it after.
    auto* editor = headerEditor.release();
    // headerEditor is already empty here, so a focus loss caused by the removal no longer passes
    // the check in the editor's callbacks and commits nothing.
    removeChildComponent(editor);
    juce::MessageManager::callAsync([safe = juce::Component::SafePointer<juce::Component>(editor)]
                                    { delete safe.getComponent(); });
    repaint();
}
} // namespace halvek
