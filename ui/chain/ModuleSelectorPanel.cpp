/*
 * Draws the gear picker and keeps its tabs, tiles and header in step with one shown category. The
 * owner calls show, which stores the list and settles the category; selectCategory then marks the
 * tab, updates the header, lays the panel out and rebuilds the tiles. Tabs are created once in the
 * constructor, whereas tiles are replaced on each category change. Each tile carries its index in
 * the full list, and a click sends that index to the owner through onModuleChosen. Tab clicks go
 * through selectCategory as well, but keep the column's scroll position.
 */
#include "ui/chain/ModuleSelectorPanel.h"

#include "storage/SkinManager.h"
#include "ui/chain/CategoryStyle.h"
#include "ui/chain/GearChoice.h"
#include "ui/shell/OverlayHost.h"

namespace halvek
{
namespace
{
constexpr juce::uint32 panelColour = 0xff2a2a2a;
constexpr juce::uint32 tabColumnColour = 0xff222222;
constexpr juce::uint32 tileImageColour = 0xff242830;
constexpr juce::uint32 tileStripColour = 0xff1b1e24;
constexpr juce::uint32 tileNameColour = 0xffe8eaed;
constexpr juce::uint32 tileOutlineColour = 0xff3a3f48;
constexpr juce::uint32 tabSelectedColour = 0xff333333;
constexpr juce::uint32 tabHoverColour = 0xff2e2e2e;
constexpr juce::uint32 tabColour = 0xff252525;
constexpr juce::uint32 tabTextColour = 0xff888888;
constexpr juce::uint32 closeOnColour = 0xff444444;
constexpr juce::uint32 closeTextColour = 0xffaaaaaa;
constexpr juce::uint32 addColour = 0xff3a3f48;
constexpr float cornerSize = 6.0f;
constexpr int nameStripHeight = 24;
constexpr int iconInset = 18;
constexpr int scrollBarThickness = 6;

// Where the selector opens when neither the caller nor the slot's gear names a category: the first
// category in the editor's order that has gear, so that a catalogue without boosters (no gear
// packages installed) does not open on an empty tab; Booster when the list has nothing at all.
int firstCategoryWithGear(const std::vector<ModuleInfo>& list)
{
    // The category order is the outer loop, so it decides the result and the order of the list
    // does not matter.
    for (const int category : editorCategoryOrder)
        for (const auto& info : list)
            if (info.type == category)
                return category;
    return (int) Category::Booster;
}

// A rounded rectangle with only its top or only its bottom corners rounded.
juce::Path halfRoundedRect(juce::Rectangle<float> r, bool top)
{
    // The four flags stand for top left, top right, bottom left and bottom right, so the picture
    // and the name strip meet in a straight edge.
    juce::Path p;
    p.addRoundedRectangle(r.getX(), r.getY(), r.getWidth(), r.getHeight(), cornerSize, cornerSize, top, top, !top,
                          !top);
    return p;
}

// JUCE sends mouseUp to the component that was pressed even when the pointer has left it. This
// test lets the user cancel a click by dragging off before letting go.
bool releasedInside(const juce::Component& c, const juce::MouseEvent& e)
{
    return c.getLocalBounds().contains(e.getPosition());
}
} // namespace

//==============================================================================
ModuleSelectorPanel::ModuleTile::ModuleTile(const ModuleInfo& info, int cat, bool current, int i)
    : name(info.name), moduleId(info.id), category(cat), colour(categoryColour(cat)), isCurrent(current), index(i),
      icon(createCategoryIcon(cat))
{
}

juce::Rectangle<int> ModuleSelectorPanel::ModuleTile::imageArea() const
{
    // A tile lower than the name strip gets an empty picture area instead of a negative height.
    return {0, 0, getWidth(), juce::jmax(getHeight() - nameStripHeight, 0)};
}

void ModuleSelectorPanel::ModuleTile::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const auto image = imageArea();
    const auto imageShape = halfRoundedRect(image.toFloat(), true);

    const auto fill = juce::Colour(tileImageColour);
    g.setColour(hovered ? fill.brighter(0.08f) : fill);
    g.fillPath(imageShape);

    // Set only once a valid picture has been drawn, so gear whose image is absent or fails to load
    // falls back to the category icon.
    bool drewPicture = false;
    auto& skins = SkinManager::getInstance();
    if (moduleId.isNotEmpty() && skins.hasGearImage(moduleId))
    {
        const auto picture = skins.getGearImage(moduleId);
        if (picture.isValid())
        {
            // The rounded clip has to end with this block; otherwise it would cut off the name
            // strip painted further down.
            juce::Graphics::ScopedSaveState saved(g);
            g.reduceClipRegion(imageShape);
            g.drawImageWithin(picture, image.getX(), image.getY(), image.getWidth(), image.getHeight(),
                              juce::RectanglePlacement::centred);
            drewPicture = true;
        }
    }
    if (!drewPicture && icon != nullptr)
    {
        // The icon's square is limited by the smaller side. In a 120 by 90 tile the picture area
        // is 66 high, so the side is min(84, 30) = 30; a tile too small for the insets gives 0.
        const int side = juce::jmax(0, juce::jmin(w - 2 * iconInset, image.getHeight() - 2 * iconInset));
        const auto square = image.reduced(iconInset).withSizeKeepingCentre(side, side).toFloat();
        icon->drawWithin(g, square, juce::RectanglePlacement::centred, 1.0f);
    }

    // Takes the bottom 24 pixels, or the whole tile when it is lower than that, so it starts
    // exactly where imageArea ends.
    const auto strip = juce::Rectangle<int>(0, h - juce::jmin(h, nameStripHeight), w, juce::jmin(h, nameStripHeight));
    g.setColour(juce::Colour(tileStripColour));
    g.fillPath(halfRoundedRect(strip.toFloat(), false));
    g.setColour(juce::Colour(tileNameColour));
    g.setFont(juce::Font(12.0f));
    g.drawText(name, strip, juce::Justification::centred, true);

    // The half pixel inset puts a one pixel stroke on whole pixels and keeps it inside the tile.
    // The outline surrounds the picture only, not the strip.
    const auto outline =
        juce::Rectangle<float>(0.5f, 0.5f, (float) juce::jmax(w - 1, 0), (float) juce::jmax(image.getHeight() - 1, 0));
    g.setColour(isCurrent ? colour : juce::Colour(tileOutlineColour));
    g.drawRoundedRectangle(outline, cornerSize, isCurrent ? 2.0f : 1.0f);
}

void ModuleSelectorPanel::ModuleTile::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void ModuleSelectorPanel::ModuleTile::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void ModuleSelectorPanel::ModuleTile::mouseUp(const juce::MouseEvent& e)
{
    if (releasedInside(*this, e) && onClick)
        onClick(index);
}

//==============================================================================
ModuleSelectorPanel::CategoryTab::CategoryTab(int cat)
    : name(categoryDisplayName(cat)), colour(categoryColour(cat)), category(cat)
{
}

void ModuleSelectorPanel::CategoryTab::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    // Selection wins over hover, so the selected tab does not change under the pointer.
    g.fillAll(juce::Colour(selected ? tabSelectedColour : hovered ? tabHoverColour : tabColour));
    if (selected)
    {
        g.setColour(colour);
        g.fillRect(0, 0, juce::jmin(w, 3), h);
    }
    g.setColour(selected ? juce::Colours::white : juce::Colour(tabTextColour));
    g.setFont(juce::Font(13.0f));
    g.drawText(name, juce::Rectangle<int>(8, 0, juce::jmax(w - 16, 0), h), juce::Justification::centredLeft, true);
}

void ModuleSelectorPanel::CategoryTab::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void ModuleSelectorPanel::CategoryTab::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void ModuleSelectorPanel::CategoryTab::mouseUp(const juce::MouseEvent& e)
{
    if (releasedInside(*this, e) && onClick)
        onClick((Category) category);
}

//==============================================================================
void ModuleSelectorPanel::CloseButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto background = findColour(getToggleState() ? buttonOnColourId : buttonColourId);
    getLookAndFeel().drawButtonBackground(g, *this, background, highlighted, down);

    // The glyph's cross: two strokes over the middle 40 % of the button's smaller side.
    const auto bounds = getLocalBounds().toFloat();
    // In a 30 by 30 button the arm is 6, so the strokes run from 9 to 21 on both axes.
    const float arm = 0.2f * juce::jmin(bounds.getWidth(), bounds.getHeight());
    const auto centre = bounds.getCentre();
    juce::Path cross;
    cross.startNewSubPath(centre.translated(-arm, -arm));
    cross.lineTo(centre.translated(arm, arm));
    cross.startNewSubPath(centre.translated(arm, -arm));
    cross.lineTo(centre.translated(-arm, arm));
    g.setColour(findColour(textColourOffId).withMultipliedAlpha(isEnabled() ? 1.0f : 0.5f));
    g.strokePath(cross, juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

ModuleSelectorPanel::ModuleSelectorPanel()
{
    markAsPopup(*this);
    titleLabel.setJustificationType(juce::Justification::centredLeft);
    titleLabel.setColour(juce::Label::textColourId, juce::Colours::white);
    titleLabel.setFont(juce::Font(16.0f, juce::Font::bold));
    addAndMakeVisible(titleLabel);

    closeButton.setButtonText(juce::String::charToString((juce::juce_wchar) 0x2715));
    closeButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0x00000000));
    closeButton.setColour(juce::TextButton::buttonOnColourId, juce::Colour(closeOnColour));
    closeButton.setColour(juce::TextButton::textColourOffId, juce::Colour(closeTextColour));
    // The callback is looked up at click time, so the owner may set it after construction or leave
    // it empty.
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    addAndMakeVisible(closeButton);

    addButton.setColour(juce::TextButton::buttonColourId, juce::Colour(addColour));
    addButton.setColour(juce::TextButton::textColourOffId, juce::Colours::white);
    // One button serves both import tabs: the category is read when the click comes, not when the
    // button is set up.
    addButton.onClick = [this]
    {
        if (onAdd)
            onAdd((Category) shownCategory);
    };
    // Added hidden; selectCategory decides when it shows.
    addChildComponent(addButton);

    for (auto* viewport : {&tileViewport, &tabViewport})
    {
        viewport->setScrollBarsShown(true, false);
        viewport->setScrollBarThickness(scrollBarThickness);
        addAndMakeVisible(*viewport);
    }
    tileGrid = new juce::Component();
    tileViewport.setViewedComponent(tileGrid, true);
    tabColumn = new juce::Component();
    tabViewport.setViewedComponent(tabColumn, true);

    for (const int category : categoryTabOrder)
    {
        auto tab = std::make_unique<CategoryTab>(category);
        tab->onClick = [this](Category c)
        {
            // The clicked tab is under the pointer: scrolling the column now would put another tab
            // there, which the next click would hit.
            const auto position = tabViewport.getViewPosition();
            // This call runs resized, which may scroll the column to reveal the tab. That is why
            // the position is saved before it and restored after it.
            selectCategory((int) c);
            tabViewport.setViewPosition(position);
        };
        tabColumn->addAndMakeVisible(*tab);
        tabs.push_back(std::move(tab));
    }
    setWantsKeyboardFocus(true);
}

ModuleSelectorPanel::~ModuleSelectorPanel()
{
    // Tiles and tabs are children of components owned by the viewports. Clearing them here lets
    // each one leave a parent that still exists.
    tiles.clear();
    tabs.clear();
}

void ModuleSelectorPanel::show(int category, const std::vector<ModuleInfo>& list, int newCurrentIndex)
{
    // A caller may pass getModules() back to reopen the panel on its own list; there is nothing to
    // copy then.
    if (&list != &modules)
        modules = list;
    currentIndex = newCurrentIndex;

    // An index of -1 or one past the end leaves the category open for the fallback below.
    if (category == -1 && currentIndex >= 0 && currentIndex < (int) modules.size())
        category = modules[(size_t) currentIndex].type;
    if (category == -1)
        category = firstCategoryWithGear(modules);
    selectCategory(category);
    // Esc must reach the panel. Off screen it cannot take the focus; its owner hands it over once
    // the panel shows.
    if (isShowing())
        grabKeyboardFocus();
}

void ModuleSelectorPanel::selectCategory(int category)
{
    shownCategory = category;
    for (auto& tab : tabs)
    {
        tab->selected = tab->category == category;
        tab->repaint();
    }
    titleLabel.setText("Select " + categoryDisplayName(category) + " Gear", juce::dontSendNotification);
    addButton.setButtonText(category == (int) Category::Nam ? "+ Add NAM" : "+ Add IR");
    // Visibility has to be settled before resized runs, because the header gives the button room
    // only while it is visible.
    addButton.setVisible(category == (int) Category::Nam || category == (int) Category::Ir);
    // The tiles laid out by this call are still those of the previous category; rebuildTiles
    // replaces them and lays out the new ones.
    resized();
    rebuildTiles();
    repaint();
}

void ModuleSelectorPanel::rebuildTiles()
{
    tiles.clear();
    for (size_t i = 0; i < modules.size(); ++i)
    {
        if (modules[i].type != shownCategory)
            continue;
        // The tile gets the position in the full list, not in the grid. If entries 0 and 2 belong
        // to the shown category, the two tiles report 0 and 2.
        auto tile = std::make_unique<ModuleTile>(modules[i], shownCategory, (int) i == currentIndex, (int) i);
        tile->onClick = [this](int index)
        {
            if (onModuleChosen)
                onModuleChosen(index);
        };
        tileGrid->addAndMakeVisible(*tile);
        tiles.push_back(std::move(tile));
    }
    layoutTiles();
}

void ModuleSelectorPanel::layoutTiles()
{
    const int w = tileViewport.getWidth();
    const int n = (int) tiles.size();
    if (n == 0)
    {
        // A grid of no height leaves nothing to scroll in an empty category.
        tileGrid->setBounds(0, 0, w, 0);
        return;
    }
    // The 70 pixels cover the three gaps and the side margins. A viewport 470 wide gives tiles of
    // 100 by 75, with the first at x0 = (470 - 400 - 30) / 2 = 20.
    const int b = (w - 70) / tilesPerRow;
    const int t = (int) ((float) b * 0.75f);
    // Rounds up, so nine tiles take three rows. The grid is then 3 * 85 - 10 = 245 high, as no gap
    // follows the last row.
    const int rows = (n + tilesPerRow - 1) / tilesPerRow;
    tileGrid->setBounds(0, 0, w, rows * (t + tileGap) - tileGap);
    const int x0 = juce::jmax((w - tilesPerRow * b - 30) / 2, 5);
    for (int i = 0; i < n; ++i)
        tiles[(size_t) i]->setBounds(x0 + (i % tilesPerRow) * (b + tileGap), (i / tilesPerRow) * (t + tileGap), b, t);
}

void ModuleSelectorPanel::resized()
{
    // Each strip is cut from what the previous one left and limited to the space that remains, so
    // a very small panel yields empty areas rather than negative ones. The close button is cut
    // first and keeps the right edge.
    auto r = getLocalBounds().reduced(margin);
    auto header = r.removeFromTop(juce::jmin(headerHeight, r.getHeight()));
    closeButton.setBounds(header.removeFromRight(juce::jmin(headerHeight, header.getWidth())));
    if (addButton.isVisible())
        addButton.setBounds(header.removeFromRight(juce::jmin(100, header.getWidth())).reduced(2, 3));
    titleLabel.setBounds(header);

    tabViewport.setBounds(r.removeFromLeft(juce::jmin(tabColumnWidth, r.getWidth())));
    tileViewport.setBounds(r);

    const int tabCount = (int) tabs.size();
    const int viewHeight = tabViewport.getHeight();
    // Eleven tabs need 396 pixels. In a lower view the tabs shrink from 80 to 74 wide, which keeps
    // them clear of the scroll bar.
    const bool fits = tabHeight * tabCount <= viewHeight;
    const int columnWidth = fits ? tabColumnWidth : tabColumnWidth - scrollBarThickness;
    tabColumn->setSize(columnWidth, juce::jmax(viewHeight, tabHeight * tabCount));
    for (int k = 0; k < tabCount; ++k)
        tabs[(size_t) k]->setBounds(0, tabHeight * k, columnWidth, tabHeight);
    // The selector opens small and then grows into the detail area: a column scrolled down to show
    // the selected tab in the small view goes back up as far as that tab stays in view, so the top
    // tab is not left cut in half.
    for (const auto& tab : tabs)
        if (tab->selected && tabViewport.getViewPositionY() > tab->getBottom() - viewHeight)
            tabViewport.setViewPosition(0, juce::jmax(0, tab->getBottom() - viewHeight));
    // The loop above only scrolls up; this call handles a tab that is still outside the view. For
    // a selected tab ending at 324, a view of 200 scrolls to 124, and once the view grows to 300
    // the loop brings that back to 24.
    revealSelectedTab();

    // The tile size depends on the viewport's width, which was set above.
    layoutTiles();
}

void ModuleSelectorPanel::revealSelectedTab()
{
    // The editor's selector is too short for all eleven tabs: opened on NAM or IR, the selected tab
    // would sit below the visible part of the column.
    for (const auto& tab : tabs)
    {
        if (!tab->selected)
            continue;
        // Scrolls by the least amount that shows the whole tab, and leaves the column alone when
        // the tab is already in view.
        const auto view = tabViewport.getViewArea();
        if (tab->getBottom() > view.getBottom())
            tabViewport.setViewPosition(0, tab->getBottom() - view.getHeight());
        else if (tab->getY() < view.getY())
            tabViewport.setViewPosition(0, tab->getY());
    }
}

void ModuleSelectorPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(panelColour));
    // Repeats the header arithmetic of resized, so the dark area lies exactly behind the tab
    // column. Change the two together.
    const int header = juce::jmin(headerHeight, juce::jmax(getHeight() - 2 * margin, 0));
    g.setColour(juce::Colour(tabColumnColour));
    g.fillRect(margin, margin + header, juce::jmin(getWidth() - 2 * margin, tabColumnWidth),
               juce::jmax(getHeight() - 2 * margin, 0) - header);
}

bool ModuleSelectorPanel::keyPressed(const juce::KeyPress& key)
{
    // Other keys are passed on. Esc counts as handled even when no onClose is set.
    if (!key.isKeyCode(juce::KeyPress::escapeKey))
        return false;
    if (onClose)
        onClose();
    return true;
}
} // namespace halvek
