#include "ui/chain/ModuleSelectorPanel.h"

#include "storage/SkinManager.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"
#include "ui/chain/CategoryStyle.h"
#include "ui/chain/GearChoice.h"

#include <gtest/gtest.h>

using halvek::ModuleSelectorPanel;
namespace t = sorvane::test;

namespace
{
ModuleInfo entry(const char* id, int type)
{
    return {id, juce::String(id).toUpperCase(), type, {}};
}

// Entries by index: 0 booster, 1 amp, 2 amp, 3 cab, 4 cab, 5 delay, 6 delay, 7 reverb, 8 nam, 9 of an
// unknown type.
std::vector<ModuleInfo> smallList()
{
    return {entry("b1", 0), entry("a1", 1), entry("a2", 1), entry("c1", 3), entry("c2", 3),
            entry("d1", 5), entry("d2", 5), entry("r1", 4), entry("n1", 9), entry("x1", 42)};
}

std::vector<int> tileIndices(const ModuleSelectorPanel& panel)
{
    std::vector<int> indices;
    for (const auto& tile : panel.getTiles())
        indices.push_back(tile->index);
    return indices;
}

int outlinedTile(const ModuleSelectorPanel& panel)
{
    int outlined = -1;
    for (const auto& tile : panel.getTiles())
        if (tile->isCurrent)
            outlined = outlined == -1 ? tile->index : -2;
    return outlined;
}

int selectedTab(const ModuleSelectorPanel& panel)
{
    int selected = -1;
    for (const auto& tab : panel.getTabs())
        if (tab->selected)
            selected = selected == -1 ? tab->category : -2;
    return selected;
}
} // namespace

TEST(ModuleSelectorPanel, ShowOpensTheTabOfTheRequestOrOfTheCurrentGear)
{
    struct Case
    {
        int category, currentIndex;
        int shown;
        std::vector<int> tiles;
        int outlined; // -1: none
        const char* title;
    };
    const Case cases[] = {
        {-1, 5, 5, {5, 6}, 5, "Select Delay Gear"},   {-1, -1, 0, {0}, -1, "Select Booster Gear"},
        {-1, 10, 0, {0}, -1, "Select Booster Gear"}, // at the list's end
        {-1, 99, 0, {0}, -1, "Select Booster Gear"},  {-1, -4, 0, {0}, -1, "Select Booster Gear"},
        {3, 1, 3, {3, 4}, -1, "Select Cab Gear"}, // an amp is current: no cab outlined
        {3, 4, 3, {3, 4}, 4, "Select Cab Gear"},      {-1, 7, 4, {7}, 7, "Select Reverb Gear"},
        {6, -1, 6, {}, -1, "Select Modulation Gear"}, {-1, 9, 42, {9}, 9, "Select Unknown Gear"},
    };
    ModuleSelectorPanel panel;
    panel.setSize(500, 400);
    for (const auto& c : cases)
    {
        const auto trace = juce::String(c.category) + " / " + juce::String(c.currentIndex);
        panel.show(c.category, smallList(), c.currentIndex);
        EXPECT_EQ(panel.getShownCategory(), c.shown) << trace;
        EXPECT_EQ(selectedTab(panel), c.shown >= 0 && c.shown <= 10 ? c.shown : -1) << trace;
        EXPECT_EQ(tileIndices(panel), c.tiles) << trace;
        EXPECT_EQ(outlinedTile(panel), c.outlined) << trace;
        EXPECT_EQ(panel.getTitleLabel().getText(), c.title) << trace;
        for (const auto& tile : panel.getTiles())
        {
            EXPECT_EQ(tile->colour, halvek::categoryColour(c.shown)) << trace;
            EXPECT_EQ(tile->icon != nullptr, c.shown >= 0 && c.shown <= 10) << trace;
        }
    }
    EXPECT_EQ(panel.getModules().size(), smallList().size());
}

// Without gear packages the catalogue has no boosters (nor amps or comps): a selector opened for an
// empty slot shows the first category in the editor's order that has gear, not an empty tab.
TEST(ModuleSelectorPanel, WithoutACurrentGearOpensTheFirstCategoryThatHasGear)
{
    const std::vector<ModuleInfo> builtinsOnly = {entry("c1", 3), entry("m1", 6), entry("d1", 5), entry("g1", 7)};
    const std::vector<ModuleInfo> reverbAndGate = {entry("g1", 7), entry("r1", 4)};
    struct Case
    {
        const char* what;
        std::vector<ModuleInfo> list;
        int currentIndex, shown;
        std::vector<int> tiles;
    };
    const Case cases[] = {
        {"cab before modulation", builtinsOnly, -1, 3, {0}},
        {"index at the list's end", builtinsOnly, 4, 3, {0}},
        {"reverb before gate, whatever the list order", reverbAndGate, -1, 4, {1}},
        {"an empty list", {}, -1, 0, {}},
    };
    ModuleSelectorPanel panel;
    panel.setSize(500, 400);
    for (const auto& c : cases)
    {
        panel.show(-1, c.list, c.currentIndex);
        EXPECT_EQ(panel.getShownCategory(), c.shown) << c.what;
        EXPECT_EQ(selectedTab(panel), c.shown) << c.what;
        EXPECT_EQ(tileIndices(panel), c.tiles) << c.what;
    }
    // A category asked for by name is opened even when it is empty.
    panel.show(0, builtinsOnly, -1);
    EXPECT_EQ(panel.getShownCategory(), 0);
    EXPECT_TRUE(panel.getTiles().empty());
}

// Every tab shows exactly the catalogue's gear of its category, and a tile reports the index of its
// own entry in the editor's ordered list.
TEST(ModuleSelectorPanel, TabsAndTilesMapToTheCatalogueEntries)
{
    const auto list = halvek::buildOrderedGearList();
    ASSERT_FALSE(list.empty());
    ModuleSelectorPanel panel;
    panel.setSize(700, 420);
    std::vector<int> chosen;
    panel.onModuleChosen = [&](int index) { chosen.push_back(index); };
    panel.show(-1, list, -1);

    std::vector<int> tabOrder;
    for (const auto& tab : panel.getTabs())
        tabOrder.push_back(tab->category);
    EXPECT_EQ(tabOrder, (std::vector<int>{7, 0, 1, 2, 3, 6, 5, 4, 8, 9, 10}));

    for (const auto& tab : panel.getTabs())
    {
        t::click(*tab, {10.0f, 10.0f});
        ASSERT_EQ(panel.getShownCategory(), tab->category);
        const auto expected = ModuleRegistry::getInstance().modulesOfType(tab->category);
        ASSERT_EQ(panel.getTiles().size(), expected.size()) << tab->name;
        for (size_t i = 0; i < expected.size(); ++i)
        {
            auto& tile = *panel.getTiles()[i];
            EXPECT_EQ(tile.moduleId, expected[i].id) << tab->name;
            EXPECT_EQ(tile.name, expected[i].name) << tab->name;
            chosen.clear();
            t::click(tile, {5.0f, 5.0f});
            ASSERT_EQ(chosen.size(), 1u);
            ASSERT_GE(chosen[0], 0);
            EXPECT_EQ(list[(size_t) chosen[0]].id, expected[i].id) << tab->name;
        }
    }
}

TEST(ModuleSelectorPanel, LayoutOfHeaderTabsAndTiles)
{
    ModuleSelectorPanel panel;
    panel.setSize(500, 500); // a tile viewport 400 wide
    std::vector<ModuleInfo> five;
    for (int i = 0; i < 5; ++i)
        five.push_back(entry("amp", 1));
    panel.show(1, five, -1);

    EXPECT_EQ(panel.getCloseButton().getBounds(), juce::Rectangle<int>(460, 10, 30, 30));
    EXPECT_FALSE(panel.getAddButton().isVisible());
    EXPECT_EQ(panel.getTitleLabel().getBounds(), juce::Rectangle<int>(10, 10, 450, 30));
    EXPECT_EQ(panel.getTabViewport().getBounds(), juce::Rectangle<int>(10, 40, 80, 450));
    EXPECT_EQ(panel.getTileViewport().getBounds(), juce::Rectangle<int>(90, 40, 400, 450));

    const juce::Rectangle<int> tiles[] = {
        {21, 0, 82, 61}, {113, 0, 82, 61}, {205, 0, 82, 61}, {297, 0, 82, 61}, {21, 71, 82, 61}};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(panel.getTiles()[i]->getBounds(), tiles[i]) << i;
    auto* grid = panel.getTileViewport().getViewedComponent();
    EXPECT_EQ(grid->getBounds(), juce::Rectangle<int>(0, 0, 400, 132));

    // Eleven tabs fit in 450: full width. In 250 they scroll, 6 px narrower.
    auto* column = panel.getTabViewport().getViewedComponent();
    EXPECT_EQ(column->getBounds(), juce::Rectangle<int>(0, 0, 80, 450));
    EXPECT_EQ(panel.getTabs()[10]->getBounds(), juce::Rectangle<int>(0, 360, 80, 36));
    panel.setSize(500, 300);
    EXPECT_EQ(column->getBounds(), juce::Rectangle<int>(0, 0, 74, 396));
    EXPECT_EQ(panel.getTabs()[10]->getBounds(), juce::Rectangle<int>(0, 360, 74, 36));

    // On NAM the add button sits left of the close button; no gear means an empty grid.
    panel.selectCategory(9);
    EXPECT_TRUE(panel.getAddButton().isVisible());
    EXPECT_EQ(panel.getAddButton().getBounds(), juce::Rectangle<int>(362, 13, 96, 24));
    EXPECT_EQ(panel.getTitleLabel().getBounds(), juce::Rectangle<int>(10, 10, 350, 30));
    EXPECT_TRUE(panel.getTiles().empty());
    EXPECT_EQ(grid->getHeight(), 0);

    // The scrolled column keeps the selected tab in view, down to NAM and back up to Gate.
    const auto inView = [&](int tab)
    { return panel.getTabViewport().getViewArea().contains(panel.getTabs()[(size_t) tab]->getBounds()); };
    EXPECT_TRUE(inView(9));
    panel.selectCategory(7);
    EXPECT_TRUE(inView(0));
    panel.show(10, five, -1);
    EXPECT_TRUE(inView(10));

    // Opened small on Cab and then grown, as the editor opens it: the column scrolls back to the top
    // instead of keeping a half-hidden Gate tab above the view.
    struct Grow
    {
        int smallHeight, grownHeight, category, expectedY;
    };
    const Grow grows[] = {
        {200, 330, 3, 0},    // Cab ends at 180: the grown view shows it from the top
        {200, 250, 10, 196}, // IR still needs the column scrolled, but only as far as it ends
        {200, 500, 10, 0},   // every tab fits
    };
    for (const auto& c : grows)
    {
        panel.setSize(500, c.smallHeight);
        panel.show(c.category, five, -1);
        ASSERT_GT(panel.getTabViewport().getViewPositionY(), 0) << c.category;
        panel.setSize(500, c.grownHeight);
        EXPECT_EQ(panel.getTabViewport().getViewPositionY(), c.expectedY) << c.category << " " << c.grownHeight;
        EXPECT_TRUE(inView(c.category == 3 ? 4 : 10)) << c.category;
    }
}

// The editor's selector is 280 px high: the tab column scrolls. Clicking a tab selects it where it
// is; the column never moves under the pointer, so a second click hits the tab the user sees there.
TEST(ModuleSelectorPanel, ClickingATabNeverMovesTheTabUnderThePointer)
{
    ModuleSelectorPanel panel;
    panel.setSize(1066, 280);
    panel.setVisible(true);
    auto& viewport = panel.getTabViewport();
    const auto list = smallList();

    for (const int opened : {7, 3, 10}) // scrolled to the top, part way, to the bottom
    {
        panel.show(opened, list, -1);
        for (int round = 0; round < 2; ++round)
            for (const auto& tab : panel.getTabs())
            {
                const auto view = viewport.getViewArea();
                const auto visible = tab->getBounds().getIntersection(view);
                if (visible.getHeight() < 4)
                    continue;
                // The middle of the tab's visible part, in the panel's coordinates.
                const auto at = panel.getLocalPoint(viewport.getViewedComponent(), visible.getCentre()).toFloat();
                ASSERT_EQ(t::componentAt(panel, at), tab.get());
                EXPECT_EQ(t::clickAt(panel, at), tab.get());
                EXPECT_EQ(panel.getShownCategory(), tab->category);
                EXPECT_EQ(viewport.getViewArea(), view) << "opened " << opened << ", clicked " << tab->name;
                EXPECT_EQ(t::componentAt(panel, at), tab.get()) << tab->name;
            }
    }

    // Every tab is reachable: the column scrolls to its last tab.
    viewport.setViewPosition(0, 1000);
    EXPECT_TRUE(viewport.getViewArea().contains(panel.getTabs().back()->getBounds()));
}

TEST(ModuleSelectorPanel, AddButtonOnlyOnNamAndIrReportsTheShownCategory)
{
    ModuleSelectorPanel panel;
    panel.setSize(600, 400);
    std::vector<Category> requests;
    panel.onAdd = [&](Category c) { requests.push_back(c); };
    panel.show(0, smallList(), -1);
    for (int category = 0; category <= 10; ++category)
    {
        panel.selectCategory(category);
        const bool shown = category == 9 || category == 10;
        EXPECT_EQ(panel.getAddButton().isVisible(), shown) << category;
        if (shown)
        {
            EXPECT_EQ(panel.getAddButton().getButtonText(), category == 9 ? "+ Add NAM" : "+ Add IR");
            t::click(panel.getAddButton(), {10.0f, 10.0f});
        }
    }
    EXPECT_EQ(requests, (std::vector<Category>{Category::Nam, Category::Ir}));
}

TEST(ModuleSelectorPanel, EscapeCloseAndReleasesOutsideATile)
{
    ModuleSelectorPanel panel;
    panel.setSize(600, 400);
    panel.show(5, smallList(), -1);

    // Esc is used up even with nobody to tell; other keys are left to the editor.
    EXPECT_TRUE(t::pressKey(panel, t::key(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(panel.keyPressed(t::typed('a')));
    int closes = 0;
    panel.onClose = [&] { ++closes; };
    EXPECT_TRUE(panel.keyPressed(t::key(juce::KeyPress::escapeKey)));
    t::click(panel.getCloseButton(), {5.0f, 5.0f});
    EXPECT_EQ(closes, 2);

    std::vector<int> chosen;
    panel.onModuleChosen = [&](int index) { chosen.push_back(index); };
    auto& tile = *panel.getTiles()[1];
    t::mouseDown(tile, {5.0f, 5.0f});
    t::mouseUp(tile, {-3.0f, 5.0f});
    t::mouseDown(tile, {5.0f, 5.0f});
    t::mouseUp(tile, {5.0f, (float) tile.getHeight() + 2.0f});
    EXPECT_TRUE(chosen.empty());
    t::click(tile, {5.0f, 5.0f});
    EXPECT_EQ(chosen, std::vector<int>{6});

    // A tab pressed and released outside changes nothing either.
    auto& reverbTab = *panel.getTabs()[7];
    ASSERT_EQ(reverbTab.category, 4);
    t::mouseDown(reverbTab, {5.0f, 5.0f});
    t::mouseUp(reverbTab, {200.0f, 5.0f});
    EXPECT_EQ(panel.getShownCategory(), 5);

    t::mouseEnter(tile, {5.0f, 5.0f});
    EXPECT_TRUE(tile.hovered);
    t::mouseExit(tile, {5.0f, 5.0f});
    EXPECT_FALSE(tile.hovered);
}

TEST(ModuleSelectorPanel, TheCurrentTileIsOutlinedInItsCategoryColour)
{
    ModuleSelectorPanel panel;
    panel.setSize(1066, 330); // as the detail panel holds it
    panel.show(-1, smallList(), 5);
    ASSERT_EQ(panel.getTiles().size(), 2u);
    for (const auto& tile : panel.getTiles())
    {
        const auto image = t::snapshot(*tile);
        const auto edge = image.getPixelAt(0, tile->imageArea().getCentreY());
        const auto expected = tile->isCurrent ? juce::Colour(0xff2a8a8a) : juce::Colour(0xff3a3f48);
        EXPECT_NEAR(edge.getRed(), expected.getRed(), 40) << tile->index;
        EXPECT_NEAR(edge.getGreen(), expected.getGreen(), 40) << tile->index;
        EXPECT_NEAR(edge.getBlue(), expected.getBlue(), 40) << tile->index;
        // The category icon is drawn in the middle of the picture area.
        EXPECT_TRUE(t::anyPixelDiffers(image, tile->imageArea().reduced(20), juce::Colour(0xff242830), 10));
    }
}

// The active skin's picture of a gear replaces the category icon on its tile; a picture file that
// does not decode leaves the icon.
TEST(ModuleSelectorPanel, ASkinPictureOfTheGearTakesTheTilesImageArea)
{
    auto& skins = halvek::SkinManager::getInstance();
    const auto previous = skins.getActiveSkinName();
    const auto name = skins.createSkin("Selector Pictures");
    ASSERT_TRUE(name.isNotEmpty());
    skins.setActiveSkin(name);
    const auto folder = t::makeScratchFolder("selectorskin");
    const auto good = t::writeSolidPicture(folder.getChildFile("a1.png"), juce::Colours::orange, 40, 30);
    const auto broken = folder.getChildFile("c1.png");
    broken.replaceWithText("not a picture");
    ASSERT_TRUE(skins.importImageForTarget("a1", good));
    ASSERT_TRUE(skins.importImageForTarget("c1", broken));

    ModuleSelectorPanel panel;
    panel.setSize(1066, 330);
    const auto centreOf = [&](int category, size_t tile)
    {
        panel.selectCategory(category);
        auto& shown = *panel.getTiles()[tile];
        return t::snapshot(shown).getPixelAt(shown.imageArea().getCentreX(), shown.imageArea().getCentreY());
    };
    const auto isOrange = [](juce::Colour c)
    { return std::abs(c.getRed() - 255) < 10 && std::abs(c.getGreen() - 165) < 10 && c.getBlue() < 10; };
    panel.show(1, smallList(), -1);
    EXPECT_TRUE(isOrange(centreOf(1, 0))) << "a1 shows its picture";
    EXPECT_FALSE(isOrange(centreOf(1, 1))) << "a2 has none";
    panel.selectCategory(3);
    const auto& fallback = *panel.getTiles()[0];
    EXPECT_TRUE(t::anyPixelDiffers(t::snapshot(*panel.getTiles()[0]), fallback.imageArea().reduced(20),
                                   juce::Colour(0xff242830), 10))
        << "c1's broken picture falls back to the cab icon";

    skins.deleteSkin(name);
    skins.setActiveSkin(previous);
}

TEST(ModuleSelectorPanel, EveryFixedTextHasGlyphs)
{
    juce::StringArray texts{"+ Add NAM", "+ Add IR", "Select Unknown Gear"};
    for (int c = 0; c <= 10; ++c)
        texts.add("Select " + halvek::categoryDisplayName(c) + " Gear");
    for (const auto& text : texts)
        EXPECT_EQ(t::missingGlyphs(text), "") << text;

    // The close button's cross is drawn, not typed: no empty glyph box in its middle.
    ModuleSelectorPanel panel;
    panel.setSize(500, 300);
    auto& close = panel.getCloseButton();
    const auto image = t::snapshot(close);
    const auto centre = image.getPixelAt(close.getWidth() / 2, close.getHeight() / 2);
    EXPECT_GT(centre.getBrightness(), 0.4f);
    EXPECT_LT(image.getPixelAt(close.getWidth() / 2, close.getHeight() / 2 - 4).getAlpha(), 60);
}
