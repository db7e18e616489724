#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace halvek
{
// One level of the preset bar's bank > song > preset navigation. The header shows the current
// entry's name; a click opens a list of the level's entries in the window's overlay host, where
// the user selects, adds, renames in place, reorders by dragging and deletes after a question. A
// right-click renames the current entry in the header itself. The drop-down owns no library data:
// its owner hands it ids and names with setItems and carries out every change through the
// callbacks, then calls setItems again. Message thread only.
class PresetDropdown : public juce::Component
{
public:
    class PopupBody;

    // The marker after the current name while its preset has unsaved changes. It is only drawn:
    // a rename never starts from it and never passes it on.
    static constexpr const char* unsavedMarker = " *";

    // Level 0 banks, 1 songs, 2 presets.
    explicit PresetDropdown(int level);
    ~PresetDropdown() override;

    std::function<void(unsigned id)> onSelect;
    std::function<void(unsigned id, const juce::String& name)> onRename;
    // newIndex is a gap of the list as shown: 0 before the first entry, count after the last.
    std::function<void(unsigned id, int newIndex)> onMove;
    std::function<void(unsigned id)> onDelete;
    std::function<void(const juce::String& name)> onAdd;
    // Just before the list opens and before a header rename starts.
    std::function<void()> onOpen;

    // Ends a header rename without committing it. With a current id missing from the list (and not
    // 0), the header shows the first name.
    void setItems(const juce::Array<unsigned>& ids, const juce::StringArray& names, unsigned currentId);
    // The header's name, followed on screen by the unsaved marker when `unsaved` is set.
    void setCurrentName(const juce::String& name, bool unsaved = false);
    void closePopup();

    // True while this drop-down's list is open.
    bool popupOpen = false;
    // What the listed entries belong to, as the owner names it (the bank of songs, the song of
    // presets). Ids repeat from one container to the next, so a deletion confirmed after the scope
    // changed is dropped: the id may name another entry by then.
    juce::String scope;

    int getLevel() const { return level; }
    const juce::String& getNoun() const { return noun; }
    unsigned getCurrentId() const { return currentId; }
    const juce::String& getCurrentName() const { return currentName; }
    bool showsUnsavedMarker() const { return unsavedShown; }
    // What the header draws: the current name with its marker, or the noun when there is none.
    juce::String getHeaderText() const;
    const juce::Array<unsigned>& getItemIds() const { return itemIds; }
    const juce::StringArray& getItemNames() const { return itemNames; }
    PopupBody* getPopup() const;
    juce::TextEditor* getHeaderEditor() const { return headerEditor.get(); }
    bool isHovered() const { return hovered; }

    // A name as typed, trimmed and without a trailing unsaved marker.
    static juce::String cleanName(const juce::String& typed);

    // The list's rectangle in a parent of size `parentSize` for a header at `header` (parent
    // coordinates) and `count` entries.
    static juce::Rectangle<int> popupBoundsFor(juce::Rectangle<int> header, juce::Point<int> parentSize, int count);

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    friend class PopupBody;

    void openPopup();
    void startHeaderRename();
    void commitHeaderRename();
    void cancelHeaderRename();
    // Ends the header rename: stops listening to the window and lets the editor go.
    void endHeaderRename();

    const int level;
    const juce::String noun;
    unsigned currentId = 0;
    juce::String currentName;
    bool unsavedShown = false;
    juce::Array<unsigned> itemIds;
    juce::StringArray itemNames;
    bool hovered = false;

    juce::Component::SafePointer<juce::Component> popup;
    std::unique_ptr<juce::TextEditor> headerEditor;
    juce::Component::SafePointer<juce::Component> renameListenTarget;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetDropdown)
};
} // namespace halvek
