/*
 * Builds the controls for whatever gear a slot holds, stacks them below a header and paints the
 * card behind them. A 20 Hz poll compares the slot's key with the one last shown: a new key throws
 * all controls away and builds new ones, while a change in trouble alone only repaints. The grid
 * is walked twice, by requiredHeight to measure it and by resized to place it, so a change to one
 * walk must be made in the other.
 */
#include "ui/chain/SlotParamColumn.h"

#include "core/EqBankStore.h"
#include "core/ParameterIds.h"
#include "core/SlotChain.h"
#include "core/SlotParameterMapper.h"
#include "gearpack/ZolxFile.h"
#include "storage/SkinManager.h"
#include "ui/chain/CategoryStyle.h"
#include "ui/chain/DelayTimeControl.h"
#include "ui/chain/EqRackPanel.h"
#include "ui/chain/GearControls.h"
#include "ui/chain/PopupClick.h"
#include "ui/chain/SlotGear.h"
#include "ui/chain/TroubleBadge.h"
#include "ui/shell/GlassHighlight.h"
#include "ui/shell/ParameterButton.h"

namespace halvek
{
namespace
{
const juce::Colour cardColour{0xff242830};
const juce::Colour outlineColour{0xff3a3f48};
const juce::Colour dividerColour{0xff30353e};
constexpr float cornerRadius = 8.0f;
constexpr float pictureCorner = 6.0f;
constexpr float offAlpha = 0.4f;
constexpr float offNameAlpha = 0.5f;
constexpr int gridTop = 141;
constexpr int cellGap = 5;    // between two cells of a row
constexpr int cellExtra = 36; // a cell is the knob size plus this high
// The 7 px by which this exceeds cellExtra is the space between rows: with knobs of 60, a cell is
// 96 high and the next row starts 103 lower.
constexpr int rowExtra = 43;  // a full row advances by the knob size plus this
constexpr int flatButtonHeight = 64;
constexpr int pollHz = 20;
constexpr int clickSlop = 5;

const juce::String eqModuleId{"builtin.eq"};

// A choice button lies flat while its options fit side by side, 28 px each.
bool buttonStacks(int width, int options)
{
    // Four options need 112 px, so a width of 100 stacks them and a width of 112 does not.
    return width < options * 28;
}

int buttonHeight(int width, int options)
{
    // Stacked, each option takes 22 px with 22 more for the rest: four options make 110. Flat, the
    // height does not depend on their number.
    return buttonStacks(width, options) ? options * 22 + 22 : flatButtonHeight;
}

// The room a delay-time control needs below its knobs when it is too narrow for them beside its toggle.
template <typename Control> int delayTimeExtra(const Control& c, int width)
{
    // The cast gives null for other kinds of control, which need no extra room.
    const auto* time = dynamic_cast<const DelayTimeControl*>(c.component.get());
    return time != nullptr ? time->extraHeightFor(width) : 0;
}
} // namespace

SlotParamColumn::SlotParamColumn(Slot* s, int index, juce::AudioProcessorValueTreeState* tree, EqBankStore* store)
    : slot(s), slotIndex(index), state(tree), eqStore(store)
{
    // Visible from the start; unlike a flow block, the column does not hide them when the pointer
    // leaves.
    addAndMakeVisible(buttons.power);
    addAndMakeVisible(buttons.close);
    buttons.power.onClick = [this]
    {
        applyEnabledLook();
        repaint();
    };
    buttons.close.onClick = [this]
    {
        if (onRemove)
            onRemove(slotIndex);
    };
    if (state != nullptr)
        enableBinding = std::make_unique<ParameterToggleBinding>(buttons.power, state, slotEnableParamId(slotIndex));
    if (enableBinding == nullptr || !enableBinding->isBound())
        buttons.power.setToggleState(true, juce::dontSendNotification);

    nameLabel.setJustificationType(juce::Justification::centred);
    nameLabel.setFont(juce::Font(16.0f, juce::Font::bold));
    // A scale of 1 forbids squeezing the text, so a long name is cut and the tooltip supplies the
    // whole of it.
    nameLabel.setMinimumHorizontalScale(1.0f);
    nameLabel.maxLines = 1;
    // Lets clicks on the name fall through to the column, which handles selection.
    nameLabel.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(nameLabel);
    categoryLabel.setJustificationType(juce::Justification::centred);
    categoryLabel.setFont(juce::Font(13.0f, juce::Font::bold));
    categoryLabel.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(categoryLabel);

    // Fills the column at once instead of leaving it blank until the first poll.
    rebuild();
    startTimerHz(pollHz);
    SkinManager::getInstance().addChangeListener(this);
}

SlotParamColumn::~SlotParamColumn()
{
    stopTimer();
    SkinManager::getInstance().removeChangeListener(this);
    clearControls();
    enableBinding.reset();
}

juce::String SlotParamColumn::categoryText(int category)
{
    // An empty slot has category -1 and so gets an empty label.
    if (category < 0 || category > 10)
        return {};
    return categoryDisplayName(category).toUpperCase();
}

juce::Colour SlotParamColumn::getCategoryColour() const
{
    return categoryColour(moduleType);
}

juce::Component* SlotParamColumn::getControl(int index) const
{
    return index >= 0 && index < (int) controls.size() ? controls[(size_t) index].component.get() : nullptr;
}

SlotParamColumn::ControlKind SlotParamColumn::getControlKind(int index) const
{
    // Does no range check, unlike getControl: the index must be that of an existing control.
    return controls[(size_t) index].kind;
}

void SlotParamColumn::setSelected(bool shouldBeSelected)
{
    if (selected == shouldBeSelected)
        return;
    selected = shouldBeSelected;
    repaint();
}

//==============================================================================
// Building the controls.

void SlotParamColumn::clearControls()
{
    // An attachment links a parameter to its component, so all of them are released while the
    // components still exist. Controls without one, such as the meter, hold null here.
    for (auto& c : controls)
        c.attachment.reset();
    controls.clear();
    eqPanel.reset();
}

void SlotParamColumn::rebuild()
{
    clearControls();

    // The module is read here and used only within this call.
    const auto* module = slot != nullptr ? slot->getActiveModule() : nullptr;
    // Taking the module already read makes the copy and the controls describe the same gear. This
    // overload does not see a silenced output; the next poll reads the slot itself and adds that
    // badge.
    shownGear = readSlotGear(module, state, slotIndex);
    trouble = describeGearTrouble(shownGear, qualityModeOf(state));
    // Stays empty for missing gear, whereas shownGear.id may hold its stored id, so paint can
    // still find a picture for it.
    moduleId = module != nullptr ? module->getModuleId() : juce::String();
    // Gear that is not installed shows its name and category as the index store knows them.
    moduleType = shownGear.shown() ? shownGear.type : -1;
    if (moduleType != iconCategory)
    {
        iconCategory = moduleType;
        categoryIcon = createCategoryIcon(iconCategory);
    }
    nameLabel.setText(shownGear.shown() ? shownGear.name : juce::String(emptyName), juce::dontSendNotification);
    categoryLabel.setText(categoryText(moduleType), juce::dontSendNotification);
    categoryLabel.setColour(juce::Label::textColourId, getCategoryColour());

    // Missing gear has no module to ask for parameters, so its column shows only the header.
    if (module != nullptr && state != nullptr)
    {
        // The equaliser gets a panel of its own in place of the control grid; `controls` stays
        // empty for it, and without a store the column has no controls at all.
        if (moduleId == eqModuleId)
        {
            if (eqStore != nullptr)
            {
                eqPanel = std::make_unique<EqRackPanel>(*state, *eqStore, slotIndex);
                addAndMakeVisible(*eqPanel);
            }
        }
        else
        {
            buildControls(*module);
        }
    }

    // Has to follow the building, since it dims each control that exists at this moment.
    applyEnabledLook();
    // Called directly because the column's own size has not changed, so nothing else would place
    // the new controls.
    resized();
    repaint();
}

void SlotParamColumn::buildControls(const EffectModule& module)
{
    const auto* manifest = module.getManifest();
    if (manifest != nullptr)
    {
        // The engine's rule decides which generic host parameter each declaration drives.
        const auto map = SlotParameterMapper::makeControlMap(manifest);
        const auto hostId = [&](const juce::String& parameterId)
        { return SlotParameterMapper::hostParameterIdFor(map, slotIndex, parameterId); };
        const bool displayMapping = module.hasDisplayMapping();
        const auto parameters = collectGearParameters(*manifest);
        auto delayTime = makeDelayTimeControl(*state, moduleId, parameters, hostId);
        // Remembered separately because the pointer becomes null once the control is placed. With
        // two delay-time declarations, the first places the control, and the second must still be
        // skipped rather than get a knob of its own.
        const bool hasDelayTime = delayTime != nullptr;

        for (const auto& declared : parameters)
        {
            const auto& d = declared.parameter;
            if (hasDelayTime && isDelayTimeParameter(moduleId, d.id))
            {
                // The control stands where the first of its declarations stands.
                if (delayTime != nullptr)
                {
                    // Must come before the move on the next line, which empties the pointer.
                    addAndMakeVisible(*delayTime);
                    controls.push_back({std::move(delayTime), ControlKind::DelayTime, 0, nullptr});
                }
                continue;
            }
            const auto pid = hostId(d.id);
            // A declaration with no host parameter behind it would give a control that drives
            // nothing, so it is left out.
            if (pid.isEmpty() || state->getParameter(pid) == nullptr)
                continue;

            auto made = makeGearControl(*state, pid, d, displayMapping);
            if (!made)
                continue;
            addAndMakeVisible(*made.component);
            const auto kind = made.kind == GearControl::Kind::Knob     ? ControlKind::Knob
                              : made.kind == GearControl::Kind::Button ? ControlKind::Button
                                                                       : ControlKind::Switch;
            // The option count matters only for buttons, whose height is worked out from it in
            // both layout walks.
            controls.push_back({std::move(made.component), kind, d.options.size(), std::move(made.attachment)});
        }
    }

    // Stands outside the manifest branch, so gear without a manifest can have a meter too. Being
    // added last, it follows the declared controls.
    if (slot != nullptr && reportsGainReduction(&module))
    {
        auto meter = makeGainReductionMeter(*slot, moduleId);
        addAndMakeVisible(*meter);
        controls.push_back({std::move(meter), ControlKind::Meter, 0, nullptr});
    }
}

void SlotParamColumn::refreshIfModuleChanged()
{
    // Read through the slot, so it includes the silenced flag. When only the trouble differs,
    // shownGear is left as rebuild set it and the controls keep their state.
    const auto now = readSlotGear(slot, state, slotIndex);
    if (now.key() != shownGear.key())
    {
        rebuild();
        return;
    }
    // The same gear that can or cannot run now (a rate or quality change, a package installed).
    if (auto nowTrouble = describeGearTrouble(now, qualityModeOf(state)); nowTrouble != trouble)
    {
        trouble = std::move(nowTrouble);
        repaint();
    }
}

void SlotParamColumn::timerCallback()
{
    if (enableBinding != nullptr && enableBinding->refresh())
    {
        applyEnabledLook();
        repaint();
    }
    refreshIfModuleChanged();
}

void SlotParamColumn::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // Enough for a skin change, as paint asks for the picture each time it runs.
    repaint();
}

float SlotParamColumn::iconAlpha() const
{
    return buttons.power.getToggleState() ? 1.0f : offAlpha;
}

void SlotParamColumn::applyEnabledLook()
{
    const float alpha = iconAlpha();
    // Only dims them: controls of a slot that is switched off can still be used.
    for (auto& c : controls)
        c.component->setAlpha(alpha);
    if (eqPanel != nullptr)
        eqPanel->setAlpha(alpha);
    nameLabel.setColour(juce::Label::textColourId,
                        juce::Colours::white.withAlpha(buttons.power.getToggleState() ? 1.0f : offNameAlpha));
}

//==============================================================================
// Layout.

int SlotParamColumn::requiredHeight(int s, int cellWidth) const
{
    // Measures the grid alone, without the header above it, and gives 0 with the equaliser panel.
    // Two per row and knobs of 60, three knobs take 206: the second completes a row of 103, and
    // the third leaves a half-filled one that the last line adds.
    const bool twoPerRow = cellsPerRow >= 2;
    bool halfFilled = false;
    int h = 0;
    for (const auto& c : controls)
    {
        switch (c.kind)
        {
        case ControlKind::Knob:
        case ControlKind::Switch:
        case ControlKind::Meter:
            if (!twoPerRow)
                h += s + rowExtra;
            else if (!halfFilled)
                halfFilled = true;
            else
            {
                halfFilled = false;
                h += s + rowExtra;
            }
            break;
        case ControlKind::DelayTime:
            // Takes a full row, so a half-filled one before it is counted first. Its extra height,
            // like a button's, depends on `cellWidth`; to match resized, that has to be the full
            // row width, w - 12, even with two cells per row.
            h += s + rowExtra + (halfFilled ? s + rowExtra : 0) + delayTimeExtra(c, cellWidth);
            halfFilled = false;
            break;
        case ControlKind::Button:
            if (halfFilled)
                h += s + rowExtra;
            h += buttonHeight(cellWidth, c.optionCount) + 7;
            halfFilled = false;
            break;
        }
    }
    return h + (halfFilled ? s + rowExtra : 0);
}

void SlotParamColumn::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int s = knobSize;
    buttons.power.setBounds(3, 3, 20, 20);
    buttons.close.setBounds(w - 21, 4, 18, 18);
    nameLabel.setBounds(4, 24, w - 8, 28);
    categoryLabel.setBounds(4, 111, w - 8, 16);

    if (eqPanel != nullptr)
    {
        // The 149 is the grid's top plus 8 px left free at the bottom: at a height of 400 the
        // panel is 251 high and ends at 392. Below 230 it keeps 80 and may run past the edge.
        eqPanel->setBounds(6, gridTop, w - 12, h < 230 ? 80 : h - 149);
        return;
    }

    const bool twoPerRow = cellsPerRow >= 2;
    // The 17 is a 6 px margin on each side and the 5 px between cells. At width 157 each cell is
    // 70 wide; they start at 6 and 81, and the second ends at 151.
    const int cellWidth = twoPerRow ? (w - 17) / 2 : w - 12;
    int y = gridTop;
    int inRow = 0; // cells taken in the current row
    const auto closeRow = [&]
    {
        // Moves down only when the row holds something, so two full-width controls in a row leave
        // no blank row between them.
        if (inRow > 0)
            y += s + rowExtra;
        inRow = 0;
    };

    for (auto& c : controls)
    {
        switch (c.kind)
        {
        case ControlKind::Knob:
        case ControlKind::Switch:
        case ControlKind::Meter:
            c.component->setBounds(6 + inRow * (cellWidth + cellGap), y, cellWidth, s + cellExtra);
            // With one cell per row, each control closes its row at once; with two, the second one
            // does.
            if (++inRow >= (twoPerRow ? 2 : 1))
                closeRow();
            break;
        case ControlKind::DelayTime:
        {
            closeRow();
            const int extra = delayTimeExtra(c, w - 12);
            c.component->setBounds(6, y, w - 12, s + cellExtra + extra);
            y += s + rowExtra + extra;
            break;
        }
        case ControlKind::Button:
        {
            closeRow();
            const int m = buttonHeight(w - 12, c.optionCount);
            // Uses the same test as buttonHeight, so the direction of the options and the height
            // given to them agree.
            if (auto* button = dynamic_cast<ParameterButton*>(c.component.get()))
                button->setVertical(buttonStacks(w - 12, c.optionCount));
            c.component->setBounds(6, y, w - 12, m);
            y += m + 7;
            break;
        }
        }
    }
}

//==============================================================================
// Painting.

void SlotParamColumn::paint(juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float t = selected ? 2.0f : 1.0f;
    auto card = getLocalBounds().toFloat().reduced(t / 2.0f);
    card.setSize(juce::jmax(card.getWidth(), 0.0f), juce::jmax(card.getHeight(), 0.0f));
    const float glass = activeSkinGlassAmount();

    g.setColour((selected ? cardColour.brighter(0.06f) : cardColour).withAlpha(1.0f - 0.7f * glass));
    g.fillRoundedRectangle(card, cornerRadius);
    g.setColour(selected ? getCategoryColour() : outlineColour);
    g.drawRoundedRectangle(card, cornerRadius, t);
    drawGlassHighlight(g, card, cornerRadius, glass);

    // A 54 px square centred across the column, from 54 to 108, between the name, which ends at
    // 52, and the category label, which starts at 111.
    const juce::Rectangle<float> picture{w / 2.0f - 27.0f, 54.0f, 54.0f, 54.0f};
    auto& skins = SkinManager::getInstance();
    const auto& gearId = shownGear.id;
    // An image that is absent or invalid leads to the category icon below.
    const auto image = gearId.isNotEmpty() && skins.hasGearImage(gearId) ? skins.getGearImage(gearId) : juce::Image();
    if (image.isValid())
    {
        // Keeps the picture's clip from cutting the divider and the badge drawn after it.
        juce::Graphics::ScopedSaveState saved(g);
        juce::Path clip;
        clip.addRoundedRectangle(picture, pictureCorner);
        g.reduceClipRegion(clip);
        g.setOpacity(iconAlpha());
        g.drawImage(image, SkinManager::computeImageBounds(image, skins.getGearTransform(gearId), picture));
    }
    else if (categoryIcon != nullptr)
    {
        categoryIcon->drawWithin(g, picture, juce::RectanglePlacement::centred, iconAlpha());
    }

    g.setColour(dividerColour);
    g.drawLine(6.0f, 132.0f, w - 6.0f, 132.0f);

    if (!trouble.isEmpty())
        drawTroubleBadge(g, getBadgeBounds(), trouble.badge);
}

juce::Rectangle<float> SlotParamColumn::getBadgeBounds() const
{
    // At the top between the corner buttons, above the name.
    const float width = troubleBadgeWidth(trouble.badge);
    return {(float) getWidth() / 2.0f - width / 2.0f, 5.0f, width, troubleBadgeHeight};
}

//==============================================================================
// Mouse.

juce::String SlotParamColumn::getTooltip()
{
    const auto mouse = getMouseXYRelative();
    if (!trouble.isEmpty() && getBadgeBounds().contains(mouse.toFloat()))
        return trouble.detail;
    // From gridTop down the controls begin, and the gear's name would be out of place there; it is
    // offered over the header only, and only when the label cuts it.
    if (mouse.y >= gridTop || nameLabel.showsWholeText())
        return {};
    return nameLabel.getText();
}

void SlotParamColumn::mouseDown(const juce::MouseEvent&)
{
    // Starts each press afresh, whatever the last one left behind.
    dragged = false;
}

void SlotParamColumn::mouseDrag(const juce::MouseEvent& e)
{
    if (e.getDistanceFromDragStart() > clickSlop)
        dragged = true;
}

void SlotParamColumn::mouseUp(const juce::MouseEvent& e)
{
    // Reads and clears the flag in one step, before onClick can run.
    const bool wasDragged = std::exchange(dragged, false);
    // Letting go outside the column cancels the click, as do a drag of more than 5 px and a
    // popup-menu click.
    if (!wasDragged && getLocalBounds().contains(e.getPosition()) && !isPopupMenuClick(e) && onClick)
        onClick(slotIndex);
}

void SlotParamColumn::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (getLocalBounds().contains(e.getPosition()) && onDoubleClick)
        onDoubleClick(slotIndex);
}
} // namespace halvek
