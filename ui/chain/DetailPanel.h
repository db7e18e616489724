#pragma once

#include "ui/chain/DynamicParameterPanel.h"
#include "ui/chain/ModuleSelectorPanel.h"
#include "ui/chain/SlotGear.h"

#include <array>
#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <vector>

struct EqBankStore;

namespace halvek
{
class SlotBlock;

// The area below the chain views that edits the selected slot: a header line (slot number and
// gear name, the gear's description, or why the gear cannot run: which package is missing ...),
// the gear's category in its colour and the gear's controls.
// When the editor asks for a gear choice, the gear selector takes the whole area until a gear is
// chosen or the selector is closed. Message thread only.
//
// Module lifetime: the panel keeps the block (and through it the slot), never the gear. It copies
// what it shows while it binds, and its timer looks at the slot's gear on every tick: when another
// gear sits there, the panel binds to it at once, even before the editor's refreshSlot arrives.
class DetailPanel : public juce::Component, public juce::Timer
{
public:
    explicit DetailPanel(juce::AudioProcessorValueTreeState* state);
    ~DetailPanel() override;

    std::function<void(int slot, int moduleIndex)> onModuleChosen;
    std::function<void(Category)> onAddUserModule;
    std::function<void()> onSelectorClosed;

    // Where the built-in EQ's curve editor finds the slot's EQ record.
    void setEqStores(std::array<EqBankStore, 8>* stores);

    void showSlot(SlotBlock* block);
    void showModuleSelector(SlotBlock* block, const std::vector<ModuleInfo>& modules, int currentIndex);
    void closeModuleSelector();
    void refreshModuleSelector(const std::vector<ModuleInfo>& modules, int category, int currentIndex);
    void refreshSlot(int slotIndex);
    std::vector<DynamicParameterPanel::ParameterStep> getParameterSteps() const;

    bool isSelectorOpen() const { return selectorOpen; }
    SlotBlock* getShownBlock() const { return shownBlock.getComponent(); }
    juce::Label& getHeaderLabel() { return headerLabel; }
    juce::Label& getCategoryLabel() { return categoryLabel; }
    juce::Label& getDescriptionLabel() { return descriptionLabel; }
    juce::Label& getHintLabel() { return hintLabel; }
    DynamicParameterPanel& getParameterPanel() { return *parameterPanel; }
    ModuleSelectorPanel& getSelector() { return *selector; }

    static constexpr const char* selectSlotHint = "Select a slot to edit parameters";
    static constexpr const char* noParametersHint = "No parameters";
    static constexpr const char* notInstalledHint = "Not installed: the preset keeps this gear and its settings";

    void paint(juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void timerCallback() override;

private:
    void layoutContent();
    void hideParameters();
    // The description line: why the gear cannot run when it cannot, else its description.
    void showDescription(const juce::String& description);
    // What the block's slot holds now, missing gear included.
    SlotGear slotGearOf(const SlotBlock* block) const;

    juce::AudioProcessorValueTreeState* state;
    juce::Component::SafePointer<SlotBlock> shownBlock;
    bool hadBlock = false;     // shownBlock was set: its deletion is noticed
    juce::String shownGearKey; // the gear the header and controls were made for (SlotGear::key)
    juce::String gearDescription;
    GearTrouble shownTrouble;
    bool selectorOpen = false;

    juce::Label headerLabel, categoryLabel, descriptionLabel, hintLabel;
    std::unique_ptr<DynamicParameterPanel> parameterPanel;
    std::unique_ptr<ModuleSelectorPanel> selector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DetailPanel)
};
} // namespace halvek
