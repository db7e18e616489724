/*
 * Drives a PresetDropdown with simulated mouse and key events and checks its header, popup
 * placement, inline renames, row dragging, deleting and adding. The fixture turns the owner
 * callbacks into lines of text in `calls`, so a test compares the exact sequence and also notices
 * a callback that should not have come. Part of the work is done by posted messages, so several
 * tests look at the state right after an event and again after `runPostedMessages`. Tests that
 * loop over cases with an open list leave it closed and `calls` empty for the next case, since a
 * header click toggles the list.
 */
#include "ui/panels/PresetDropdown.h"

#include "support/EditorStandIn.h"
#include "support/GuiTestSupport.h"
#include "ui/panels/PresetDropdownPopup.h"
#include "ui/shell/SorvaneModal.h"
#include "ui/shell/ThemeScope.h"

#include <gtest/gtest.h>

using halvek::ItemRow;
using halvek::PresetDropdown;
using halvek::SorvaneModal;
namespace t = sorvane::test;

namespace
{
// A drop-down of presets in the stand-in window's zoom layer, with every callback recorded.
class PresetDropdownTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window->layer.addAndMakeVisible(dropdown);
        dropdown.setBounds(100, 10, 180, 34);
        // The ids 11 to 14 differ from the row indices 0 to 3, so a callback that passed an index
        // instead of an id would show up in `calls`. The current entry is 12, "Edge", at index 1.
        dropdown.setItems({11, 12, 13, 14}, {"Clean", "Edge", "Lead", "Solo"}, 12);
        dropdown.onSelect = [this](unsigned id) { calls.add("select " + juce::String(id)); };
        dropdown.onRename = [this](unsigned id, const juce::String& name)
        { calls.add("rename " + juce::String(id) + " " + name); };
        dropdown.onMove = [this](unsigned id, int gap)
        { calls.add("move " + juce::String(id) + " " + juce::String(gap)); };
        dropdown.onDelete = [this](unsigned id) { calls.add("delete " + juce::String(id)); };
        dropdown.onAdd = [this](const juce::String& name) { calls.add("add " + name); };
        dropdown.onOpen = [this] { calls.add("open"); };
    }

    // The order matters: cards are deleted while the window still exists to be searched, then the
    // window goes, and last the posted messages run while `dropdown` and `calls`, which the
    // callbacks use, are still alive.
    void TearDown() override
    {
        // Asks again after each deletion, because more than one card may be open; the loop ends
        // once no card is found.
        while (auto* card = SorvaneModal::openCardIn(&window->panel))
            delete card;
        window.reset();
        t::runPostedMessages();
    }

    // Expects a closed list, since the same click on an open one closes it. The recorded "open" is
    // dropped, so a test sees just what follows the opening.
    PresetDropdown::PopupBody& open()
    {
        t::click(dropdown, {20.0f, 17.0f});
        auto* popup = dropdown.getPopup();
        EXPECT_NE(popup, nullptr);
        calls.clear();
        return *popup;
    }

    // The default y of 14 is the middle of a row 28 high.
    static juce::Point<float> rowPoint(float x, float y = 14.0f) { return {x, y}; }
    // The middle of the drag handle's zone, which runs from 50 to 32 pixels before the row's right
    // edge: (50 + 32) / 2 = 41.
    static juce::Point<float> handleOf(ItemRow& row) { return {(float) row.getWidth() - 41.0f, 14.0f}; }
    // The middle of the delete zone, from 26 to 8 pixels before the right edge: (26 + 8) / 2 = 17.
    static juce::Point<float> deleteIconOf(ItemRow& row) { return {(float) row.getWidth() - 17.0f, 14.0f}; }

    SorvaneModal* card() { return SorvaneModal::openCardIn(&window->panel); }

    // Declared before `theme`, which is built from a reference to it; members are destroyed in
    // reverse order, so the owner also outlives the scope.
    juce::Component themeOwner;
    sorvane::theme::ThemeScope theme{themeOwner};
    // Held by pointer so that TearDown can destroy the window before the drop-down placed in it.
    std::unique_ptr<t::EditorStandIn> window = std::make_unique<t::EditorStandIn>();
    // Level 2 has the noun "Preset", which the expected titles, messages and suggested names below
    // contain.
    PresetDropdown dropdown{2};
    // One line per callback, the callback's name followed by its arguments, such as "rename 13
    // Crunch" or "move 13 3".
    juce::StringArray calls;
};
} // namespace

// An id of 0 means that nothing is current and gives the noun, whereas an unknown id such as 9
// falls back to the first name in the list.
TEST_F(PresetDropdownTest, HeaderShowsTheCurrentNameOrTheNoun)
{
    struct Case
    {
        const char* what;
        juce::Array<unsigned> ids;
        juce::StringArray names;
        unsigned current;
        const char* header;
    } cases[] = {
        {"current in the list", {1, 2}, {"Clean", "Edge"}, 2, "Edge"},
        {"current missing: the first name", {1, 2}, {"Clean", "Edge"}, 9, "Clean"},
        {"current with an empty name: the first name", {1, 2}, {"Clean", ""}, 2, "Clean"},
        {"no current: the noun", {1, 2}, {"Clean", "Edge"}, 0, "Preset"},
        {"empty list: the noun", {}, {}, 3, "Preset"},
    };
    for (const auto& c : cases)
    {
        dropdown.setItems(c.ids, c.names, c.current);
        EXPECT_EQ(dropdown.getHeaderText(), c.header) << c.what;
    }

    // Levels 0 to 2 have a noun; a level outside them, here 5, gives an empty one.
    for (const auto& [level, noun] :
         {std::pair{0, "Bank"}, std::pair{1, "Song"}, std::pair{2, "Preset"}, std::pair{5, ""}})
        EXPECT_EQ(PresetDropdown(level).getNoun(), noun);

    dropdown.setItems({1}, {"Clean"}, 1);
    dropdown.setCurrentName("Clean", true);
    EXPECT_EQ(dropdown.getHeaderText(), "Clean *");
    EXPECT_EQ(dropdown.getCurrentName(), "Clean") << "the marker is drawn, not part of the name";
    dropdown.setItems({1}, {"Clean"}, 1);
    EXPECT_EQ(dropdown.getHeaderText(), "Clean") << "new items clear the marker until the owner sets it again";
}

// The expected heights are 43 pixels plus 28 for each row shown, with the row count held between 1
// and 12: 3 entries give 127, none gives 71 and 20 give 379. The width is the header's, but at
// least 240.
TEST_F(PresetDropdownTest, PopupSizeAndPlacement)
{
    struct Case
    {
        const char* what;
        juce::Rectangle<int> header;
        int count;
        juce::Rectangle<int> expected;
    } cases[] = {
        {"three entries below the header", {100, 10, 180, 34}, 3, {100, 48, 240, 127}},
        {"none: room for one row", {100, 10, 180, 34}, 0, {100, 48, 240, 71}},
        {"twenty: twelve rows shown", {100, 10, 180, 34}, 20, {100, 48, 240, 379}},
        {"wider header keeps its width", {100, 10, 300, 34}, 3, {100, 48, 300, 127}},
        {"near the right edge: shifted left", {900, 10, 180, 34}, 3, {822, 48, 240, 127}},
        {"no room below: above the header", {100, 500, 180, 34}, 3, {100, 369, 240, 127}},
        {"no room either way: kept inside", {-20, 200, 180, 34}, 20, {4, 4, 240, 379}},
    };
    // The popup keeps 4 pixels from the header and the window's edges. Below a header at y 10 it
    // starts at 10 + 34 + 4 = 48. At x 900 it would pass the right edge, so it moves to 1066 - 4 -
    // 240 = 822. At y 500 it would end at 665, beyond 600, so it goes above, at 500 - 4 - 127 =
    // 369. With 20 entries and a header at y 200 neither side has room, and it is held at 4.
    for (const auto& c : cases)
        EXPECT_EQ(PresetDropdown::popupBoundsFor(c.header, {1066, 600}, c.count), c.expected) << c.what;

    // Opened for real: in the zoom layer, below the header, twelve rows visible of twenty.
    juce::Array<unsigned> ids;
    juce::StringArray names;
    for (int i = 1; i <= 20; ++i)
        ids.add((unsigned) i), names.add("Preset " + juce::String(i));
    dropdown.setItems(ids, names, 1);
    auto& popup = open();
    EXPECT_EQ(popup.getParentComponent(), &window->layer);
    EXPECT_EQ(popup.getBounds(), juce::Rectangle<int>(100, 48, 240, 379));
    EXPECT_TRUE(dropdown.popupOpen);
    EXPECT_EQ(popup.getNumRows(), 20);
    // Twelve rows of 28 pixels and one more pixel; the other eight rows are reached by scrolling.
    EXPECT_EQ(popup.getViewport().getHeight(), 12 * 28 + 1);
    EXPECT_GT(popup.getListContent().getHeight(), popup.getViewport().getHeight()) << "the list scrolls";
    EXPECT_LE(popup.getRow(0)->getRight(), popup.getViewport().getMaximumVisibleWidth())
        << "rows stop at the scroll bar";
    EXPECT_EQ(popup.getAddRow()->label, "+ Add Preset");
}

TEST_F(PresetDropdownTest, OpeningClosingAndOutsideClicks)
{
    // Clicks directly instead of calling `open()`, which would clear the "open" entry checked
    // next.
    t::click(dropdown, {20.0f, 17.0f});
    EXPECT_EQ(calls, juce::StringArray{"open"}) << "onOpen comes just before the list opens";
    ASSERT_TRUE(dropdown.popupOpen);
    // A SafePointer becomes null when its component is deleted, so the checks can tell a popup
    // taken out of the window from one that is gone.
    juce::Component::SafePointer<juce::Component> popup(dropdown.getPopup());

    // The header toggles it.
    t::click(dropdown, {20.0f, 17.0f});
    EXPECT_FALSE(dropdown.popupOpen);
    EXPECT_EQ(popup->getParentComponent(), nullptr) << "taken out at once";
    t::runPostedMessages();
    EXPECT_EQ(popup, nullptr) << "deleted after the event";

    // As the window's mouse listener it hears every press: one on the list, on the header or on a
    // modal card keeps it open; one anywhere else closes it after the event.
    auto& list = open();
    // Puts a card in the window so that `card()` below has something to return.
    SorvaneModal::showInfo(&window->panel, "Saved", "");
    juce::Component* keepers[] = {&list, list.getRow(1), &dropdown, card()};
    // Calls the list's handler with events that belong to other components, which is how a
    // listener on the whole window receives them. The list decides by the event's component, not
    // by the position, which is the same for all of them.
    for (auto* c : keepers)
        list.mouseDown(t::makeMouseEvent(*c, {2.0f, 2.0f}, t::leftButton));
    t::runPostedMessages();
    EXPECT_TRUE(dropdown.popupOpen);
    list.mouseDown(t::makeMouseEvent(window->panel, {2.0f, 2.0f}, t::leftButton));
    EXPECT_TRUE(dropdown.popupOpen) << "closed only after the press was handled";
    t::runPostedMessages();
    EXPECT_FALSE(dropdown.popupOpen);

    auto& again = open();
    // A key the list has no use for is reported as not handled, which leaves it to other
    // components.
    EXPECT_FALSE(again.keyPressed(t::key('a')));
    EXPECT_TRUE(again.keyPressed(t::key(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(dropdown.popupOpen);
}

// The owner refreshes the list from inside onSelect (the preset bar does, when no question is
// asked), while the clicked row is still in its own mouse handler.
TEST_F(PresetDropdownTest, ChoosingARowThatTheOwnerReplacesLeavesItAliveUntilTheEventIsOver)
{
    auto& popup = open();
    juce::Component::SafePointer<ItemRow> clicked(popup.getRow(2));
    bool aliveInHandler = false;
    // Replaces the fixture's recorder with an owner that calls `setItems` before returning, while
    // the clicked row's mouse handler is still on the call stack.
    dropdown.onSelect = [&](unsigned id)
    {
        calls.add("select " + juce::String(id));
        dropdown.setItems({11, 12, 13, 14}, {"Clean", "Edge", "Lead", "Solo"}, id);
        // Both halves count: a null pointer would mean the row was deleted under its handler, and
        // a remaining parent would mean the old row was still in the list.
        aliveInHandler = clicked != nullptr && clicked->getParentComponent() == nullptr;
    };
    t::click(*clicked, rowPoint(20.0f));
    EXPECT_EQ(calls, juce::StringArray{"select 13"});
    EXPECT_TRUE(aliveInHandler) << "the replaced row is taken out of the list, not deleted under its handler";
    EXPECT_FALSE(dropdown.popupOpen) << "choosing closes the list";
    t::runPostedMessages();
    EXPECT_EQ(clicked, nullptr);

    // setItems on an open list shows the new entries at once.
    auto& reopened = open();
    // The popup itself stays, so `reopened` remains valid, but its rows are replaced and have to
    // be fetched again with `getRow`.
    dropdown.setItems({1, 2}, {"A", "B"}, 2);
    ASSERT_EQ(reopened.getNumRows(), 2);
    EXPECT_EQ(reopened.getRow(1)->name, "B");
    EXPECT_TRUE(reopened.getRow(1)->isCurrent);
    EXPECT_FALSE(reopened.getRow(0)->isCurrent);
}

// Each case starts a rename of row 2, id 13 "Lead", with a right press. Surrounding spaces and a
// typed unsaved marker are stripped, and a blank name calls nothing yet still closes the list.
// Escape ends the edit but leaves the list open. Unlike the header's rename, an unchanged name is
// passed on here.
TEST_F(PresetDropdownTest, InlineRenameCommitsOnce)
{
    struct Case
    {
        const char* what;
        const char* typed; // null: the name is left as it is
        juce::KeyPress key;
        const char* expected; // "" : no rename
        bool staysOpen;
    } cases[] = {
        {"Return", "  Crunch  ", t::key(juce::KeyPress::returnKey), "rename 13 Crunch", false},
        {"unchanged name still renames", nullptr, t::key(juce::KeyPress::returnKey), "rename 13 Lead", false},
        {"blank name", "   ", t::key(juce::KeyPress::returnKey), "", false},
        {"typed marker is dropped", "Crunch *", t::key(juce::KeyPress::returnKey), "rename 13 Crunch", false},
        {"Escape", "Crunch", t::key(juce::KeyPress::escapeKey), "", true},
    };
    for (const auto& c : cases)
    {
        auto& popup = open();
        auto* row = popup.getRow(2);
        t::mouseDown(*row, rowPoint(20.0f), t::rightButton);
        // The editor is deleted while the posted messages run, so a plain pointer would dangle at
        // the check further down.
        juce::Component::SafePointer<juce::TextEditor> editor(popup.getInlineEditor());
        ASSERT_NE(editor, nullptr) << c.what;
        EXPECT_EQ(editor->getText(), "Lead") << c.what;
        // Row 2 starts at 2 * 28 = 56 in the list; the editor is inset 4 pixels above and below,
        // leaving 28 - 8 = 20, and 8 pixels on either side.
        EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(8, 56 + 4, row->getWidth() - 16, 20)) << c.what;
        EXPECT_TRUE(calls.isEmpty()) << c.what << ": a rename request is no selection";
        if (c.typed != nullptr)
            editor->setText(c.typed, false);

        // The key and then the focus loss its ending causes: both reach the editor as posted
        // messages, and only the first may commit.
        t::pressKey(*editor, c.key);
        // The editor must still exist here, as the key's effect waits for the message loop. If
        // both endings committed, `calls` would hold the rename twice.
        editor->focusLost(juce::Component::focusChangedDirectly);
        t::runPostedMessages();
        EXPECT_EQ(calls.joinIntoString(","), c.expected) << c.what;
        EXPECT_EQ(dropdown.popupOpen, c.staysOpen) << c.what;
        EXPECT_EQ(editor, nullptr) << c.what << ": the editor is gone";
        // After Escape the list is still open, and the next case's `open()` would close it instead
        // of opening it.
        dropdown.closePopup();
        t::runPostedMessages();
        calls.clear();
    }

    // Focus loss alone commits as well.
    auto& popup = open();
    t::mouseDown(*popup.getRow(0), rowPoint(20.0f),
                 juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    ASSERT_NE(popup.getInlineEditor(), nullptr) << "ctrl-click asks for a rename too";
    popup.getInlineEditor()->setText("Shimmer", false);
    // No key comes first, so the single rename expected below can come from the focus loss alone.
    popup.getInlineEditor()->focusLost(juce::Component::focusChangedByMouseClick);
    t::runPostedMessages();
    EXPECT_EQ(calls, juce::StringArray{"rename 11 Shimmer"});
}

// The header's editor starts from the current name and commits at most once, as the rows' editor
// does, but a name equal to the current one calls nothing. The comparison is made after the marker
// is stripped, so "Edge *" counts as "Edge".
TEST_F(PresetDropdownTest, HeaderRenameStartsFromTheNameWithoutTheUnsavedMarker)
{
    dropdown.setCurrentName("Edge", true);
    t::mouseDown(dropdown, {20.0f, 17.0f}, t::rightButton);
    EXPECT_EQ(calls, juce::StringArray{"open"});
    auto* editor = dropdown.getHeaderEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getText(), "Edge");
    // The header is 180 by 34: 8 pixels are left free on the left and 24 on the right, giving 148,
    // and 2 above and below, giving 30.
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(8, 2, 148, 30));
    editor->setText("Edge Lead", false);
    t::pressKey(*editor, t::key(juce::KeyPress::returnKey));
    editor->focusLost(juce::Component::focusChangedDirectly);
    t::runPostedMessages();
    EXPECT_EQ(calls, juce::StringArray({"open", "rename 12 Edge Lead"}));
    EXPECT_EQ(dropdown.getHeaderEditor(), nullptr);

    struct Case
    {
        const char* what;
        // Ends the edit in the case's own way; the loop then runs the posted messages before
        // checking the result.
        std::function<void(juce::TextEditor&)> finish;
        const char* expected; // "": nothing
    } cases[] = {
        {"unchanged", [](juce::TextEditor& e) { t::pressKey(e, t::key(juce::KeyPress::returnKey)); }, ""},
        {"unchanged but for the marker typed back",
         [](juce::TextEditor& e)
         {
             e.setText("Edge *", false);
             t::pressKey(e, t::key(juce::KeyPress::returnKey));
         },
         ""},
        {"blank",
         [](juce::TextEditor& e)
         {
             e.setText("  ", false);
             t::pressKey(e, t::key(juce::KeyPress::returnKey));
         },
         ""},
        {"Escape",
         [](juce::TextEditor& e)
         {
             e.setText("Other", false);
             t::pressKey(e, t::key(juce::KeyPress::escapeKey));
         },
         ""},
        {"new items end it",
         [this](juce::TextEditor& e)
         {
             e.setText("Other", false);
             // The current id stays 12 and the typed name is still dropped: replacing the items
             // cancels an edit in progress even when its entry remains in the list.
             dropdown.setItems({11, 12}, {"Clean", "Edge"}, 12);
         },
         ""},
        {"a press elsewhere in the window commits",
         [this](juce::TextEditor& e)
         {
             e.setText("Other", false);
             dropdown.mouseDown(t::makeMouseEvent(e, {2.0f, 2.0f}, t::leftButton)); // inside: nothing
             // This press belongs to a component outside the editor, so it commits what was typed,
             // unlike the press before it.
             dropdown.mouseDown(t::makeMouseEvent(window->panel, {2.0f, 2.0f}, t::leftButton));
         },
         "rename 12 Other"},
    };
    for (const auto& c : cases)
    {
        dropdown.setItems({11, 12}, {"Clean", "Edge"}, 12);
        // Has to follow `setItems`, which clears the unsaved marker.
        dropdown.setCurrentName("Edge", true);
        calls.clear();
        t::mouseDown(dropdown, {20.0f, 17.0f}, t::rightButton);
        juce::Component::SafePointer<juce::TextEditor> editor(dropdown.getHeaderEditor());
        ASSERT_NE(editor, nullptr) << c.what;
        c.finish(*editor);
        t::runPostedMessages();
        // The right press on the header records "open" before the edit starts; it is removed so
        // that `expected` names just the rename.
        calls.removeString("open");
        EXPECT_EQ(calls.joinIntoString(","), c.expected) << c.what;
        EXPECT_EQ(dropdown.getHeaderEditor(), nullptr) << c.what;
        EXPECT_EQ(editor, nullptr) << c.what;
    }

    // An empty list starts no rename, but closes an open list and calls onOpen.
    dropdown.setItems({}, {}, 0);
    // Clears `calls` as well, so the "open" checked below comes from the right press and not from
    // this opening.
    open();
    t::mouseDown(dropdown, {20.0f, 17.0f}, t::rightButton);
    EXPECT_EQ(calls, juce::StringArray{"open"});
    EXPECT_EQ(dropdown.getHeaderEditor(), nullptr);
    EXPECT_FALSE(dropdown.popupOpen);
}

// A drop is given as a gap number, from 0 above the first row to 4 below the fourth. Row 2 starts
// at y 56, so a release at 20 in it is at 76 in the list and lands on gap 3, and one at 0 lands on
// gap 2, the row's own index, which calls nothing. Releases outside the list are held to the ends:
// -200 gives gap 0 and 300 gives gap 4.
TEST_F(PresetDropdownTest, OnlyARealDragFromAHandleMovesARow)
{
    // Row 2 of four: the pointer's y in row 2's own coordinates and whether it really moved.
    struct Case
    {
        const char* what;
        // Whether the press on the handle comes first; without it, the popup must ignore the drag
        // and the release that follow.
        bool armed;
        // Also passed in the release event as its flag for real movement. In the case released in
        // place, y 20 would otherwise mean gap 3, so the flag alone prevents a move.
        bool dragged;
        float releaseY; // in row 2
        const char* expected;
    } cases[] = {
        {"onto the gap below it", true, true, 20.0f, "move 13 3"},
        {"onto the gap above it: its own place", true, true, 0.0f, ""},
        {"to the top", true, true, -56.0f, "move 13 0"},
        {"above the list", true, true, -200.0f, "move 13 0"},
        {"past the end", true, true, 300.0f, "move 13 4"},
        {"handle pressed and released in place", true, false, 20.0f, ""},
        {"a release with no drag armed", false, true, 20.0f, ""},
        {"a plain release anywhere", false, false, 20.0f, ""},
    };
    for (const auto& c : cases)
    {
        auto& popup = open();
        auto& row = *popup.getRow(2);
        const auto down = handleOf(row);
        if (c.armed)
        {
            t::mouseDown(row, down);
            EXPECT_TRUE(popup.isDragArmed()) << c.what;
        }
        const juce::Point<float> to{down.x, c.releaseY};
        if (c.dragged)
        {
            popup.mouseDrag(t::makeMouseEvent(row, to, t::leftButton, 1, down, true));
            // The marker's position is -1 while there is none, so a drag that was never armed must
            // leave it there.
            EXPECT_EQ(popup.getDropMarkerY() >= 0, c.armed) << c.what;
        }
        // Sent with no modifiers, because the button is already up when a release arrives.
        popup.mouseUp(t::makeMouseEvent(row, to, {}, 1, down, c.dragged));
        EXPECT_EQ(calls.joinIntoString(","), c.expected) << c.what;
        EXPECT_FALSE(popup.isDragArmed()) << c.what;
        EXPECT_EQ(popup.getDropMarkerY(), -1) << c.what;
        EXPECT_TRUE(dropdown.popupOpen) << c.what << ": the list stays open";
        dropdown.closePopup();
        t::runPostedMessages();
        calls.clear();
    }

    // The marker sits on the gap, moved by the list's scroll.
    juce::Array<unsigned> ids;
    juce::StringArray names;
    for (int i = 1; i <= 20; ++i)
        ids.add((unsigned) i), names.add("P" + juce::String(i));
    dropdown.setItems(ids, names, 1);
    auto& popup = open();
    // Scrolls by two rows of 28 pixels, so a marker that ignored the scroll would be 56 pixels too
    // low.
    popup.getViewport().setViewPosition(0, 56);
    auto& row = *popup.getRow(5);
    t::mouseDown(row, handleOf(row));
    popup.mouseDrag(t::makeMouseEvent(row, {10.0f, 20.0f}, t::leftButton, 1, handleOf(row), true));
    // Row 5 starts at 140, so y 20 in it is 160 in the list and picks gap 6, at 28 * 6 = 168. With
    // the marker's offsets of -1 and +6 and the scroll of 56 taken off, it is drawn at 117.
    EXPECT_EQ(popup.getDropMarkerY(), 28 * 6 - 1 + 6 - 56);
}

// Clicking Delete and pressing Return both confirm; Cancel, Escape and a click beside the card
// refuse. A confirmed deletion closes the list, while a refusal leaves it open for another choice.
TEST_F(PresetDropdownTest, DeletingAsksFirstAndCancellingKeepsTheListOpen)
{
    struct Case
    {
        const char* what;
        std::function<void(SorvaneModal&)> answer;
        const char* expected;
        bool staysOpen;
    } cases[] = {
        {"Delete",
         [](SorvaneModal& c) {
             t::click(c.getConfirmButton(), {5.0f, 5.0f});
         },
         "delete 13", false},
        {"Cancel",
         [](SorvaneModal& c) {
             t::click(c.getCancelButton(), {5.0f, 5.0f});
         },
         "", true},
        {"Escape", [](SorvaneModal& c) { c.keyPressed(t::key(juce::KeyPress::escapeKey)); }, "", true},
        {"click beside the card",
         [](SorvaneModal& c) {
             // The modal also takes clicks outside the card it draws, so a point near its corner
             // counts as beside the card.
             t::click(c, {3.0f, 3.0f});
         },
         "", true},
        {"Return", [](SorvaneModal& c) { c.keyPressed(t::key(juce::KeyPress::returnKey)); }, "delete 13", false},
    };
    for (const auto& c : cases)
    {
        auto& popup = open();
        auto& row = *popup.getRow(2);
        // The press alone raises the question; no release is needed.
        t::mouseDown(row, deleteIconOf(row));
        auto* question = card();
        ASSERT_NE(question, nullptr) << c.what;
        EXPECT_EQ(question->getTitle(), "Delete Preset?");
        EXPECT_EQ(question->getMessage(), "Preset: Lead\nThis cannot be undone.");
        EXPECT_EQ(question->getConfirmButton().getButtonText(), "Delete");
        EXPECT_TRUE(calls.isEmpty()) << c.what << ": nothing is deleted before the answer";

        // The popup hears the press on the card as the window's listener and stays open for it.
        popup.mouseDown(t::makeMouseEvent(*question, {3.0f, 3.0f}, t::leftButton));
        c.answer(*question);
        t::runPostedMessages();
        EXPECT_EQ(calls.joinIntoString(","), c.expected) << c.what;
        EXPECT_EQ(dropdown.popupOpen, c.staysOpen) << c.what;
        EXPECT_EQ(card(), nullptr) << c.what;
        dropdown.closePopup();
        t::runPostedMessages();
        calls.clear();
    }
}

// The suggested number is one more than the count of entries: four rows give "Preset 5", although
// the ids run up to 14.
TEST_F(PresetDropdownTest, AddingSuggestsTheNextNumber)
{
    struct Case
    {
        const char* typed;
        const char* expected;
    } cases[] = {
        {"", "add Preset 5"},
        {"   ", "add Preset 5"},
        {"Wah Lead", "add Wah Lead"},
    };
    for (const auto& c : cases)
    {
        auto& popup = open();
        t::click(*popup.getAddRow(), {20.0f, 10.0f});
        auto* input = card();
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->getKind(), SorvaneModal::Input);
        EXPECT_EQ(input->getTitle(), "Add Preset");
        // The suggestion is placeholder text and not content, so a field left empty or filled with
        // spaces yields it on confirming.
        EXPECT_EQ(input->getInputEditor().getTextToShowWhenEmpty(), "Preset 5");
        input->getInputEditor().setText(c.typed, false);
        t::click(input->getConfirmButton(), {5.0f, 5.0f});
        t::runPostedMessages();
        EXPECT_EQ(calls, juce::StringArray{c.expected});
        // Confirming has already closed the list, so the next `open()` needs no `closePopup`
        // before it.
        EXPECT_FALSE(dropdown.popupOpen);
        calls.clear();
    }

    auto& popup = open();
    t::click(*popup.getAddRow(), {20.0f, 10.0f});
    card()->keyPressed(t::key(juce::KeyPress::escapeKey));
    t::runPostedMessages();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(dropdown.popupOpen) << "cancelling keeps the list";
}

// The zones include their left edge and exclude their right one. The handle covers width - 50 up
// to but not including width - 32, and the delete icon width - 26 up to but not including width -
// 8, so the six pixels between them belong to neither.
TEST_F(PresetDropdownTest, RowsShowTheirIconsOnlyWhileHovered)
{
    auto& popup = open();
    auto& row = *popup.getRow(0);
    struct Case
    {
        float x;
        int zone;
    } cases[] = {{10.0f, ItemRow::noZone},
                 {(float) row.getWidth() - 50.0f, ItemRow::dragHandleZone},
                 {(float) row.getWidth() - 33.0f, ItemRow::dragHandleZone},
                 {(float) row.getWidth() - 32.0f, ItemRow::noZone},
                 {(float) row.getWidth() - 26.0f, ItemRow::deleteZone},
                 {(float) row.getWidth() - 9.0f, ItemRow::deleteZone},
                 {(float) row.getWidth() - 8.0f, ItemRow::noZone}};
    t::mouseEnter(row, {10.0f, 14.0f});
    for (const auto& c : cases)
    {
        t::mouseMove(row, {c.x, 14.0f});
        EXPECT_EQ(row.hoverZone, c.zone) << c.x;
    }
    // Taken after the last move ended in no zone: the row is still hovered, which is enough for
    // the icons to be drawn.
    const auto hovered = t::snapshot(row);
    t::mouseExit(row, {-1.0f, 14.0f});
    EXPECT_FALSE(row.hovered);
    EXPECT_EQ(row.hoverZone, ItemRow::noZone);
    const auto plain = t::snapshot(row);
    const auto icons = ItemRow::deleteBox(row.getWidth(), row.getHeight());
    EXPECT_TRUE(t::anyPixelDiffers(hovered, icons, juce::Colour(0xff2e333d)));
    // Compares the area with its own corner pixel, so the check is that it has one uniform colour,
    // whatever the row's background is.
    EXPECT_FALSE(t::anyPixelDiffers(plain, icons, plain.getPixelAt(icons.getX(), icons.getY())))
        << "no icons while the pointer is elsewhere";
}
