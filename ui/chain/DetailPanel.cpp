/*
 * Switches one area between an editor for the selected slot and a gear chooser, and follows a slot
 * whose gear or block can change underneath it. showSlot does the binding: it fills the labels,
 * binds or hides the control row and ends in layoutContent, which reads selectorOpen and the row's
 * visibility to place the children. refreshSlot and closeModuleSelector forget the remembered
 * block before calling showSlot, since it returns early for a block already shown. Between those
 * calls the timer compares the slot's gear key and trouble with what was last shown.
 */
#include "ui/chain/DetailPanel.h"

#include "core/SlotChain.h"
#include "storage/SkinManager.h"
#include "ui/chain/CategoryStyle.h"
#include "ui/chain/SlotBlock.h"
#include "ui/shell/GlassHighlight.h"

namespace halvek
{
namespace
{
constexpr juce::uint32 backgroundColour = 0xff2a2a2a;
constexpr juce::uint32 topLineColour = 0xff555555;
constexpr juce::uint32 descriptionColour = 0xff9aa0aa;
constexpr juce::uint32 troubleColour = 0xffd99a2b; // the flow block's badge
constexpr juce::uint32 hintColour = 0xff808080;
constexpr int inset = 10;
constexpr int headerLineHeight = 34;
constexpr int categoryTop = 44, categoryHeight = 18;
constexpr int pollHz = 20;

// Gives null alike for no block, a block without a slot and an empty slot, so showSlot needs one
// check for all three.
const EffectModule* gearOf(const SlotBlock* block)
{
    const auto* slot = block != nullptr ? block->getSlot() : nullptr;
    return slot != nullptr ? slot->getActiveModule() : nullptr;
}
} // namespace

// With no block this gives a default SlotGear, so callers can take its key or its trouble without
// a null check.
SlotGear DetailPanel::slotGearOf(const SlotBlock* block) const
{
    return block != nullptr ? readSlotGear(block->getSlot(), state, block->getSlotIndex()) : SlotGear();
}

// The children are made before the timer starts, because the callbacks use parameterPanel and
// selector without a null check.
DetailPanel::DetailPanel(juce::AudioProcessorValueTreeState* s) : state(s)
{
    headerLabel.setJustificationType(juce::Justification::centredLeft);
    headerLabel.setColour(juce::Label::textColourId, juce::Colours::white);
    headerLabel.setFont(juce::Font(19.0f, juce::Font::bold));
    // The header, category and description labels are raised above the EQ curve when it fills the
    // panel, so they let clicks through to it.
    headerLabel.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(headerLabel);

    categoryLabel.setJustificationType(juce::Justification::centredLeft);
    categoryLabel.setFont(juce::Font(13.0f, juce::Font::bold));
    categoryLabel.setInterceptsMouseClicks(false, false);
    addChildComponent(categoryLabel);

    descriptionLabel.setJustificationType(juce::Justification::centredLeft);
    descriptionLabel.setColour(juce::Label::textColourId, juce::Colour(descriptionColour));
    descriptionLabel.setFont(juce::Font(13.0f));
    descriptionLabel.setMinimumHorizontalScale(1.0f);
    descriptionLabel.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(descriptionLabel);

    hintLabel.setText(selectSlotHint, juce::dontSendNotification);
    hintLabel.setJustificationType(juce::Justification::centred);
    hintLabel.setColour(juce::Label::textColourId, juce::Colour(hintColour));
    addAndMakeVisible(hintLabel);

    parameterPanel = std::make_unique<DynamicParameterPanel>();
    parameterPanel->setState(state);
    addChildComponent(*parameterPanel);

    selector = std::make_unique<ModuleSelectorPanel>();
    selector->onClose = [this] { closeModuleSelector(); };
    // onAddUserModule is looked up at the click, so the owner may set it after construction.
    selector->onAdd = [this](Category category)
    {
        if (onAddUserModule)
            onAddUserModule(category);
    };
    addChildComponent(*selector);

    startTimerHz(pollHz);
}

DetailPanel::~DetailPanel()
{
    stopTimer();
}

void DetailPanel::setEqStores(std::array<EqBankStore, 8>* stores)
{
    parameterPanel->setEqStores(stores);
}

// Unbinding as well as hiding makes the row drop its slot pointer and its controls.
void DetailPanel::hideParameters()
{
    parameterPanel->setModule(nullptr, -1);
    parameterPanel->setVisible(false);
}

void DetailPanel::showSlot(SlotBlock* block)
{
    // An open selector is closed first. The flag drops before the nested showSlot call, which
    // would otherwise enter this branch again, and shownBlock is cleared so that the nested call
    // does not return early. The outer call then goes on to the requested block.
    if (selectorOpen)
    {
        selectorOpen = false;
        if (auto* remembered = shownBlock.getComponent())
        {
            shownBlock = nullptr;
            showSlot(remembered);
        }
        else
        {
            layoutContent();
        }
        if (onSelectorClosed)
            onSelectorClosed();
    }

    // A deleted block turns the SafePointer null, which alone would look as if nothing had been
    // shown. After a deletion hadBlock is still true, so showSlot(nullptr) goes on and clears the
    // labels.
    if (block == shownBlock.getComponent() && hadBlock == (block != nullptr))
        return;

    // Set before the labels are filled, because showDescription reads shownBlock to find the
    // gear's trouble.
    shownBlock = block;
    hadBlock = block != nullptr;
    shownGearKey = {};

    if (block != nullptr)
    {
        // The gear is used within this call only.
        const auto* module = gearOf(block);
        const auto gear = readSlotGear(module, state, block->getSlotIndex());
        shownGearKey = gear.key();
        // Slot indices count from 0 and the header from 1: index 2 reads "Slot 3".
        auto header = "Slot " + juce::String(block->getSlotIndex() + 1);
        if (gear.shown())
            header << " - " << gear.name;
        headerLabel.setText(header, juce::dontSendNotification);
        hintLabel.setVisible(false);

        if (module != nullptr)
        {
            const int type = module->getModuleType();
            categoryLabel.setText(categoryDisplayName(type), juce::dontSendNotification);
            categoryLabel.setColour(juce::Label::textColourId, categoryColour(type));
            categoryLabel.setVisible(true);
            // The row is bound and made visible before layoutContent, which asks for its
            // visibility and its curve editor. Gear without a manifest keeps its category label
            // and falls through to the hint.
            if (const auto* manifest = module->getManifest())
            {
                parameterPanel->setModule(block->getSlot(), block->getSlotIndex());
                parameterPanel->setVisible(true);
                showDescription(manifest->description);
                layoutContent();
                return;
            }
        }
        else if (gear.missing && gear.type >= 0)
        {
            // Gear that is not installed, of a category the index store knows.
            categoryLabel.setText(categoryDisplayName(gear.type), juce::dontSendNotification);
            categoryLabel.setColour(juce::Label::textColourId, categoryColour(gear.type));
            categoryLabel.setVisible(true);
        }
        else
        {
            categoryLabel.setText({}, juce::dontSendNotification);
            categoryLabel.setVisible(false);
        }
        hideParameters();
        hintLabel.setText(gear.missing ? notInstalledHint : noParametersHint, juce::dontSendNotification);
        hintLabel.setVisible(true);
        // Even with an empty description, showDescription can still put trouble text on this line.
        showDescription({});
    }
    else
    {
        headerLabel.setText({}, juce::dontSendNotification);
        categoryLabel.setText({}, juce::dontSendNotification);
        categoryLabel.setVisible(false);
        showDescription({});
        hideParameters();
        hintLabel.setVisible(true);
    }
    layoutContent();
}

void DetailPanel::showModuleSelector(SlotBlock* block, const std::vector<ModuleInfo>& modules, int currentIndex)
{
    shownBlock = block;
    hadBlock = block != nullptr;
    shownGearKey = slotGearOf(block).key(); // what refreshSlot compares a report against
    const int category = block != nullptr ? block->getCategory() : -1;
    const int slotIndex = block != nullptr ? block->getSlotIndex() : -1;
    selectorOpen = true;
    // The slot index is copied into the callback, so a choice still names the slot the selector
    // was opened for if the block is deleted meanwhile.
    selector->onModuleChosen = [this, slotIndex](int index)
    {
        if (onModuleChosen)
            onModuleChosen(slotIndex, index);
    };
    layoutContent(); // shown first, so that it can take the focus
    selector->show(category, modules, currentIndex);
}

void DetailPanel::visibilityChanged()
{
    // The editor may open the selector before it slides the panel in.
    if (selectorOpen && isShowing())
        selector->grabKeyboardFocus();
}

void DetailPanel::closeModuleSelector()
{
    if (!selectorOpen)
        return;
    // Lowered before showSlot, which would otherwise run its own closing branch and call
    // onSelectorClosed a second time.
    selectorOpen = false;
    if (auto* remembered = shownBlock.getComponent())
    {
        // Forgetting the block gets past showSlot's early return, so the controls hidden by the
        // selector are bound and shown again.
        shownBlock = nullptr;
        hadBlock = false;
        showSlot(remembered);
    }
    else
    {
        layoutContent();
    }
    if (onSelectorClosed)
        onSelectorClosed();
}

void DetailPanel::refreshModuleSelector(const std::vector<ModuleInfo>& modules, int category, int currentIndex)
{
    if (!selectorOpen)
        return;
    selector->show(category, modules, currentIndex);
    layoutContent();
}

void DetailPanel::refreshSlot(int slotIndex)
{
    auto* block = shownBlock.getComponent();
    if (block == nullptr || block->getSlotIndex() != slotIndex)
        return;
    // A notice that leaves the slot's gear as it was (the empty slot a "+" has just made reports its
    // emptying, often after the selector opened for it) must not close the selector under the user.
    // The controls are let go all the same: closing the selector binds them afresh.
    if (selectorOpen && slotGearOf(block).key() == shownGearKey)
    {
        parameterPanel->setModule(nullptr, -1);
        return;
    }
    // Unbinding first forces new controls, since setModule keeps them for the same slot and gear
    // id. If the selector is still open here, the gear has changed: showSlot closes it, finds no
    // remembered block and binds this one.
    shownBlock = nullptr;
    hadBlock = false;
    parameterPanel->setModule(nullptr, -1);
    showSlot(block);
}

std::vector<DynamicParameterPanel::ParameterStep> DetailPanel::getParameterSteps() const
{
    // Controls that are out of sight offer no steps, so a nudge cannot change a parameter the user
    // does not see.
    if (selectorOpen || !parameterPanel->isVisible())
        return {};
    return parameterPanel->getParameterSteps();
}

void DetailPanel::timerCallback()
{
    if (selectorOpen)
        return;
    auto* block = shownBlock.getComponent();
    // showSlot(nullptr) lowers hadBlock, so a deletion is handled once and later ticks just
    // return.
    if (block == nullptr)
    {
        // The block was deleted under the panel (its chain position went away).
        if (hadBlock)
            showSlot(nullptr);
        return;
    }
    const auto gear = slotGearOf(block);
    // Another key means other gear and a full rebind. With the same gear the trouble can still
    // change, as it also depends on the quality mode; then only the description line is rewritten.
    if (gear.key() != shownGearKey)
        refreshSlot(block->getSlotIndex());
    else if (describeGearTrouble(gear, qualityModeOf(state)) != shownTrouble)
        showDescription(gearDescription);
}

void DetailPanel::showDescription(const juce::String& description)
{
    // The plain description is kept even while trouble text replaces it, so the timer can bring it
    // back once the trouble is gone.
    gearDescription = description;
    shownTrouble = describeGearTrouble(slotGearOf(shownBlock.getComponent()), qualityModeOf(state));
    const bool trouble = !shownTrouble.isEmpty();
    descriptionLabel.setText(trouble ? shownTrouble.detail : description, juce::dontSendNotification);
    descriptionLabel.setColour(juce::Label::textColourId, juce::Colour(trouble ? troubleColour : descriptionColour));
}

void DetailPanel::resized()
{
    layoutContent();
}

// Callers set selectorOpen and the row's visibility first. Selector mode hides the row and nothing
// below shows it again, which is why closing the selector goes through showSlot.
void DetailPanel::layoutContent()
{
    if (selectorOpen)
    {
        headerLabel.setVisible(false);
        categoryLabel.setVisible(false);
        hintLabel.setVisible(false);
        parameterPanel->setVisible(false);
        selector->setBounds(getLocalBounds());
        selector->setVisible(true);
        selector->toFront(false);
        return;
    }

    selector->setVisible(false);
    const int w = juce::jmax(getWidth() - 2 * inset, 0);
    const int h = juce::jmax(getHeight() - 2 * inset, 0);

    const auto textWidth = (int) std::ceil(headerLabel.getFont().getStringWidthFloat(headerLabel.getText()));
    // The header gets its text width plus 12 but leaves 60 pixels for the gap and description. In
    // a panel 400 wide, w is 380: a 150 pixel text gives a 162 pixel header and a 210 pixel
    // description, while a 500 pixel text is held to 320 and leaves 52. The outer jmax stops a
    // tiny panel from giving a negative width.
    const int headerWidth = juce::jmax(0, juce::jmin(w, w - 60, textWidth + 12));
    headerLabel.setBounds(inset, inset, headerWidth, headerLineHeight);
    headerLabel.setVisible(true);
    const int gap = juce::jmin(8, w - headerWidth);
    descriptionLabel.setBounds(inset + headerWidth + gap, inset, juce::jmax(0, w - headerWidth - gap),
                               headerLineHeight);
    descriptionLabel.setVisible(true);
    categoryLabel.setBounds(inset, categoryTop, w, categoryHeight);
    categoryLabel.setVisible(shownBlock != nullptr && categoryLabel.getText().isNotEmpty());

    if (parameterPanel->isVisible())
    {
        hintLabel.setVisible(false);
        // The curve editor takes the whole area, so the labels are raised above it; toFront(false)
        // leaves the keyboard focus where it is.
        if (parameterPanel->getCurveEditor() != nullptr)
        {
            parameterPanel->setBounds(getLocalBounds());
            headerLabel.toFront(false);
            categoryLabel.toFront(false);
            descriptionLabel.toFront(false);
        }
        else
        {
            parameterPanel->setBounds(inset, inset, w, h);
        }
    }
    else
    {
        hintLabel.setBounds(inset, inset, w, h);
    }
}

void DetailPanel::paint(juce::Graphics& g)
{
    auto& skins = SkinManager::getInstance();
    const auto* skin = skins.getActiveSkin();
    const float glass = activeSkinGlassAmount();
    // More glass lets more show through: 0 gives alpha 1, 0.5 gives 0.65 and 1 gives 0.3.
    const float alpha = 1.0f - 0.7f * glass;
    const auto bounds = getLocalBounds();
    const auto background = juce::Colour(backgroundColour);

    bool drewImage = false;
    // An image that is named but not valid leaves drewImage false, so the plain fill below still
    // covers the panel.
    if (skin != nullptr && skin->controlsImage.isNotEmpty() && !selectorOpen)
    {
        const auto image = skins.getControlsBackgroundImage();
        if (image.isValid())
        {
            // Clips the image to the panel whatever area the transform gives; the clip ends with
            // this block.
            juce::Graphics::ScopedSaveState saved(g);
            g.reduceClipRegion(bounds);
            const auto area =
                SkinManager::computeImageBounds(image, skins.getControlsBackgroundTransform(), bounds.toFloat());
            g.drawImage(image, area, juce::RectanglePlacement::stretchToFit);
            g.setColour(background.withAlpha(alpha * skin->panelAlpha));
            g.fillRect(bounds);
            drewImage = true;
        }
    }
    if (!drewImage)
    {
        g.setColour(background.withAlpha(alpha));
        g.fillRect(bounds);
    }

    if (!selectorOpen)
    {
        g.setColour(juce::Colour(topLineColour));
        g.drawLine(0.0f, 0.0f, (float) getWidth(), 0.0f, 2.0f);
        drawGlassHighlight(g, bounds.toFloat(), 0.0f, glass);
    }
}
} // namespace halvek
