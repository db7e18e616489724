#pragma once

#include "modules/ModuleRegistry.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

namespace halvek
{
// The gear picker for one slot: a column of category tabs, a grid of gear tiles of the shown
// category, a title, a close button and, on the NAM and IR tabs, a button that asks to import a
// file. It changes nothing itself: a chosen tile is reported by its index in the list `show` was
// given, and the owner applies it. Message thread only.
class ModuleSelectorPanel : public juce::Component
{
public:
    // One gear of the grid.
    class ModuleTile : public juce::Component
    {
    public:
        ModuleTile(const ModuleInfo& info, int category, bool isCurrent, int index);

        std::function<void(int index)> onClick;
        juce::String name, moduleId;
        int category = -1;
        juce::Colour colour;
        bool isCurrent = false;
        bool hovered = false;
        int index = -1;
        std::unique_ptr<juce::Drawable> icon;

        // The picture part above the name strip, in local coordinates.
        juce::Rectangle<int> imageArea() const;

        void paint(juce::Graphics& g) override;
        void mouseEnter(const juce::MouseEvent& e) override;
        void mouseExit(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;
    };

    // One category tab of the column.
    class CategoryTab : public juce::Component
    {
    public:
        explicit CategoryTab(int category);

        std::function<void(Category)> onClick;
        juce::String name;
        juce::Colour colour;
        int category = -1;
        bool selected = false;
        bool hovered = false;

        void paint(juce::Graphics& g) override;
        void mouseEnter(const juce::MouseEvent& e) override;
        void mouseExit(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;
    };

    // The close button's text is U+2715, which the embedded Inter lacks: the cross is drawn as a path.
    class CloseButton : public juce::TextButton
    {
    public:
        void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    };

    static constexpr int tabHeight = 36;
    static constexpr int tabColumnWidth = 80;
    static constexpr int headerHeight = 30;
    static constexpr int margin = 10;
    static constexpr int tileGap = 10;
    static constexpr int tilesPerRow = 4;

    ModuleSelectorPanel();
    ~ModuleSelectorPanel() override;

    std::function<void(int index)> onModuleChosen;
    std::function<void()> onClose;
    std::function<void(Category)> onAdd;

    // Fills the panel with a gear list and opens a tab: `category`, or with -1 the category of the
    // entry at currentIndex (when there is none, the first category in the editor's order that has
    // gear in the list). currentIndex is -1 when the slot's gear is not in the list.
    void show(int category, const std::vector<ModuleInfo>& list, int currentIndex);
    void selectCategory(int category);

    int getShownCategory() const { return shownCategory; }
    int getCurrentIndex() const { return currentIndex; }
    const std::vector<ModuleInfo>& getModules() const { return modules; }
    const std::vector<std::unique_ptr<CategoryTab>>& getTabs() const { return tabs; }
    const std::vector<std::unique_ptr<ModuleTile>>& getTiles() const { return tiles; }
    juce::Label& getTitleLabel() { return titleLabel; }
    CloseButton& getCloseButton() { return closeButton; }
    juce::TextButton& getAddButton() { return addButton; }
    juce::Viewport& getTileViewport() { return tileViewport; }
    juce::Viewport& getTabViewport() { return tabViewport; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;

private:
    void revealSelectedTab();
    void rebuildTiles();
    void layoutTiles();

    juce::Label titleLabel;
    CloseButton closeButton;
    juce::TextButton addButton;
    juce::Viewport tileViewport, tabViewport;
    juce::Component* tileGrid = nullptr;  // owned by tileViewport
    juce::Component* tabColumn = nullptr; // owned by tabViewport
    std::vector<std::unique_ptr<CategoryTab>> tabs;
    std::vector<std::unique_ptr<ModuleTile>> tiles;
    std::vector<ModuleInfo> modules;
    int currentIndex = -1;
    int shownCategory = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ModuleSelectorPanel)
};
} // namespace halvek
