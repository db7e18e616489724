/*
 * Builds a row of controls from what a gear declares and rebuilds it when the bound gear changes.
 * setModule stores the slot and its Enable id, then updateParameters copies the gear's id, control
 * map and declarations and makes the controls from them. Later calls such as getParameterSteps
 * work from those copies. Enable changes take a separate path: parameterChanged raises an atomic
 * flag, and timerCallback turns it into a new alpha for the controls.
 */
#include "ui/chain/DynamicParameterPanel.h"

#include "core/EqBankStore.h"
#include "core/ParameterIds.h"
#include "core/SlotChain.h"
#include "ui/chain/DelayTimeControl.h"
#include "ui/chain/EqCurveEditor.h"

namespace
{
constexpr const char* eqModuleId = "builtin.eq";
constexpr const char* noModuleText = "No module selected";
constexpr juce::uint32 noModuleColour = 0xff808080;
constexpr float noModuleFontHeight = 14.0f;
constexpr float dimmedAlpha = 0.4f;
constexpr int enablePollHz = 30;
constexpr int crowdedRowLeft = 100;

} // namespace

DynamicParameterPanel::DynamicParameterPanel()
{
    setOpaque(false);
}

DynamicParameterPanel::~DynamicParameterPanel()
{
    stopTimer();
    // Removed before the members are destroyed, since the parameter tree could otherwise call a
    // panel that is gone.
    listenToEnable({});
    clear();
}

void DynamicParameterPanel::setState(juce::AudioProcessorValueTreeState* newState)
{
    if (newState == state)
        return;
    // These two run while state still points to the old tree: the listener must be removed from
    // the tree it was added to.
    listenToEnable({});
    clear();
    state = newState;
    listenToEnable(enableId);
    updateParameters();
}

// Only stores the pointer. An EQ that is already bound gets no curve editor until the next
// rebuild, so call this before setModule.
void DynamicParameterPanel::setEqStores(std::array<EqBankStore, 8>* stores)
{
    eqStores = stores;
}

void DynamicParameterPanel::setModule(const Slot* newSlot, int newSlotIndex)
{
    // A missing slot or a negative index clears both, so slot is non-null exactly when slotIndex
    // is 0 or more.
    if (newSlot == nullptr || newSlotIndex < 0)
    {
        newSlot = nullptr;
        newSlotIndex = -1;
    }
    // The slot pointer stays the same when its gear is swapped, so the ids are compared too. An
    // empty slot counts as an empty id.
    if (newSlot == slot && newSlotIndex == slotIndex)
    {
        const auto* module = slot != nullptr ? slot->getActiveModule() : nullptr;
        if ((module != nullptr ? module->getModuleId() : juce::String()) == moduleId)
            return;
    }

    slot = newSlot;
    slotIndex = newSlotIndex;
    // Comes before updateParameters, which hands enableId to the curve editor and dims the new
    // controls by it.
    listenToEnable(slotIndex >= 0 ? slotEnableParamId(slotIndex) : juce::String());
    updateParameters();
}

void DynamicParameterPanel::listenToEnable(const juce::String& id)
{
    if (state != nullptr && enableId.isNotEmpty())
        state->removeParameterListener(enableId, this);
    enableId = id;
    if (state != nullptr && enableId.isNotEmpty())
    {
        state->addParameterListener(enableId, this);
        startTimerHz(enablePollHz);
    }
    else
    {
        stopTimer();
    }
}

void DynamicParameterPanel::clear()
{
    // Attachments go before the controls they were made with, so none outlives its control.
    attachments.clear();
    for (auto it = controls.rbegin(); it != controls.rend(); ++it)
        it->control.reset();
    controls.clear();
    curveEditor.reset();
}

void DynamicParameterPanel::updateParameters()
{
    // Everything from the last gear is emptied first. On the early return below moduleId stays
    // empty, which makes paint show the placeholder text.
    clear();
    moduleId = {};
    controlMap = {};
    descriptors.clear();

    // The module is used within this call only.
    const auto* module = slot != nullptr ? slot->getActiveModule() : nullptr;
    if (module == nullptr || state == nullptr)
    {
        repaint();
        return;
    }

    moduleId = module->getModuleId();
    // For the EQ, descriptors and controls stay empty, so it offers no parameter steps and is not
    // dimmed here; its editor gets the Enable id instead.
    if (moduleId == eqModuleId)
    {
        // Without the processor's EQ records there is nothing to draw the curve from.
        if (eqStores != nullptr && slotIndex < (int) eqStores->size())
        {
            auto editor = std::make_unique<halvek::EqCurveEditor>(*state, (*eqStores)[(size_t) slotIndex], slotIndex);
            editor->setEnableParamId(enableId);
            editor->setTransparentBackground(true);
            curveEditor = std::move(editor);
            addAndMakeVisible(*curveEditor);
        }
        layoutControls();
        repaint();
        return;
    }

    const auto* manifest = module->getManifest();
    // Filled before the first host id is looked up, since hostParameterIdFor reads it.
    controlMap = SlotParameterMapper::makeControlMap(manifest);
    if (manifest != nullptr)
        descriptors = halvek::collectGearParameters(*manifest);

    const bool displayMapping = module->hasDisplayMapping();
    auto delayTime = halvek::makeDelayTimeControl(*state, moduleId, descriptors,
                                                  [this](const juce::String& id) { return hostParameterIdFor(id); });
    // Kept apart from the pointer, which is moved away at the first matching declaration while the
    // later ones must still be skipped.
    const bool hasDelayTime = delayTime != nullptr;
    for (const auto& d : descriptors)
    {
        const auto& p = d.parameter;
        const auto hostId = hostParameterIdFor(p.id);
        if (hasDelayTime && halvek::isDelayTimeParameter(moduleId, p.id))
        {
            // The control stands where the first of its declarations stands, one width unit per
            // knob and one for its toggle.
            if (delayTime != nullptr)
            {
                // Read before the pointer is moved. Two knobs and the toggle make 3 units, 3 * 90
                // + 2 * 8 = 286 pixels.
                const int units = delayTime->getNumKnobs() + 1;
                addControl(std::move(delayTime), units, p.id, hostId);
            }
            continue;
        }

        auto made = halvek::makeGearControl(*state, hostId, p, displayMapping);
        if (!made)
            continue;
        const int units = made.kind == halvek::GearControl::Kind::Button && p.options.size() >= 3 ? 2 : 1;
        attachments.push_back(std::move(made.attachment));
        addControl(std::move(made.component), units, p.id, hostId);
    }

    if (halvek::reportsGainReduction(module))
        addControl(halvek::makeGainReductionMeter(*slot, moduleId), 1, {}, {});

    layoutControls();
    applyEnabledLook();
    repaint();
}

void DynamicParameterPanel::addControl(std::unique_ptr<juce::Component> control, int widthUnits,
                                       const juce::String& parameterId, const juce::String& hostId)
{
    addAndMakeVisible(*control);
    controls.push_back({std::move(control), widthUnits, parameterId, hostId});
}

juce::String DynamicParameterPanel::hostParameterIdFor(const juce::String& parameterId) const
{
    if (moduleId.isEmpty() || slotIndex < 0)
        return {};
    return SlotParameterMapper::hostParameterIdFor(controlMap, slotIndex, parameterId);
}

std::vector<DynamicParameterPanel::ParameterStep> DynamicParameterPanel::getParameterSteps() const
{
    std::vector<ParameterStep> steps;
    for (const auto& d : descriptors)
    {
        const auto& p = d.parameter;
        if (p.type != "knob" && p.type != "button" && p.type != "switch")
            continue;
        auto hostId = hostParameterIdFor(p.id);
        if (hostId.isEmpty())
            continue;
        // A choice moves by one option: 5 options give 1 / 4 = 0.25 and 2 give 1. Requiring two
        // options also keeps the divisor above zero.
        const bool choice = p.type != "knob" && p.options.size() >= 2;
        steps.push_back({std::move(hostId), choice ? 1.0f / (float) (p.options.size() - 1) : 0.04f});
    }
    return steps;
}

void DynamicParameterPanel::layoutControls()
{
    if (curveEditor != nullptr)
    {
        curveEditor->setBounds(getLocalBounds());
        return;
    }
    if (controls.empty())
        return;

    const int n = (int) controls.size();
    int units = 0;
    for (const auto& c : controls)
        units += c.widthUnits;
    const int y = juce::jmax(6, (getHeight() - 96) / 2);
    // Three one-unit controls take 286 pixels, so a panel 600 wide starts them at 157.
    int x = juce::jmax(10, (getWidth() - unitWidth * units - controlGap * (n - 1)) / 2);

    // Gear with many controls would run past the right edge, out of reach: its row narrows instead,
    // keeping clear of the corner where the detail panel writes the gear's category.
    int unit = unitWidth;
    if (x + controlWidth(units) > getWidth() - 10)
    {
        // In a panel 600 wide, 8 units need 776 pixels. The room is 490, so a unit shrinks to (490
        // - 56) / 8 = 54, and the row of 488 starts at 101 and ends at 589, inside the right
        // margin.
        const int room = getWidth() - crowdedRowLeft - 10;
        unit = juce::jmax(1, (room - controlGap * (units - 1)) / units);
        x = crowdedRowLeft + juce::jmax(0, (room - controlWidth(units, unit)) / 2);
    }
    for (auto& c : controls)
    {
        const int w = controlWidth(c.widthUnits, unit);
        c.control->setBounds(x, y, w, controlHeight);
        x += w + controlGap;
    }
}

void DynamicParameterPanel::applyEnabledLook()
{
    float alpha = 1.0f;
    if (state != nullptr && enableId.isNotEmpty())
        if (auto* value = state->getRawParameterValue(enableId))
            alpha = value->load() > 0.5f ? 1.0f : dimmedAlpha;
    for (auto& c : controls)
        c.control->setAlpha(alpha);
}

void DynamicParameterPanel::parameterChanged(const juce::String&, float)
{
    // May run on the audio thread: no allocation, no lock, no message, and no look at enableId,
    // which the message thread may be changing. The panel listens to nothing but its Enable.
    enableChanged.store(true, std::memory_order_release);
}

void DynamicParameterPanel::timerCallback()
{
    // The exchange merges several changes between ticks into one update, and applyEnabledLook
    // reads the current value, so the latest change counts.
    if (enableChanged.exchange(false, std::memory_order_acq_rel))
        applyEnabledLook();
}

void DynamicParameterPanel::paint(juce::Graphics& g)
{
    if (moduleId.isNotEmpty())
        return;
    g.setColour(juce::Colour(noModuleColour));
    g.setFont(juce::Font(noModuleFontHeight));
    g.drawText(noModuleText, getLocalBounds(), juce::Justification::centred, false);
}

void DynamicParameterPanel::resized()
{
    layoutControls();
}
