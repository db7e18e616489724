#pragma once

#include "core/SlotParameterMapper.h"
#include "ui/chain/GearControls.h"

#include <array>
#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <vector>

struct EqBankStore;
class Slot;

namespace halvek
{
class EqCurveEditor;
}

// The row of controls for the gear in the slot the detail panel shows: one knob, choice button or
// switch per parameter the gear declares, each bound to the slot's generic host parameter that the
// engine maps to it, dimmed while the slot is switched off. The built-in EQ shows its curve editor
// instead, the simple delay its tempo-synced time control, and compressor packages a
// gain-reduction meter.
//
// Threads: message thread, except parameterChanged (the slot's Enable, which host automation
// changes on the audio thread): it only raises a flag that the panel's timer picks up.
//
// Module lifetime: the panel keeps the slot, never its module. It reads the module while it binds
// or rebuilds and copies what it needs (id, parameter declarations, the slot's control map); the
// processor may retire the module at any later moment.
class DynamicParameterPanel : public juce::Component,
                              public juce::AudioProcessorValueTreeState::Listener,
                              public juce::Timer
{
public:
    struct ControlEntry
    {
        std::unique_ptr<juce::Component> control;
        int widthUnits = 1;
        juce::String parameterId; // the gear parameter, empty for the meter
        juce::String hostId;      // the host parameter it is bound to, empty for the meter
    };

    struct ParameterStep
    {
        juce::String hostId;
        float step = 0.04f;
    };

    static constexpr int unitWidth = 90;
    static constexpr int controlGap = 8;
    static constexpr int controlHeight = 110;
    static int controlWidth(int widthUnits, int unit = unitWidth)
    {
        return unit * widthUnits + controlGap * (widthUnits - 1);
    }

    DynamicParameterPanel();
    ~DynamicParameterPanel() override;

    void setState(juce::AudioProcessorValueTreeState* newState);
    // Where the built-in EQ's curve editor finds the slot's EQ record (the processor's eight).
    void setEqStores(std::array<EqBankStore, 8>* stores);

    // Binds the panel to the gear now in `slot` at chain position slotIndex (null and -1 unbind).
    // Binding the same slot while it holds the same gear keeps the controls.
    void setModule(const Slot* slot, int slotIndex);
    // Rebuilds every control for the gear the slot holds now.
    void updateParameters();

    // The host parameter the slot's control map binds a gear parameter to; empty when unbound.
    juce::String hostParameterIdFor(const juce::String& parameterId) const;
    // The keyboard's nudge list, one entry per declared knob, button or switch with a host id.
    std::vector<ParameterStep> getParameterSteps() const;

    bool hasModule() const { return moduleId.isNotEmpty(); }
    const juce::String& getModuleId() const { return moduleId; }
    int getSlotIndex() const { return slotIndex; }
    const std::vector<ControlEntry>& getControls() const { return controls; }
    halvek::EqCurveEditor* getCurveEditor() const { return curveEditor.get(); }

    void parameterChanged(const juce::String& parameterId, float newValue) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;
    void clear();
    void listenToEnable(const juce::String& id);
    void layoutControls();
    void applyEnabledLook();
    void addControl(std::unique_ptr<juce::Component> control, int widthUnits, const juce::String& parameterId,
                    const juce::String& hostId);

    juce::AudioProcessorValueTreeState* state = nullptr;
    std::array<EqBankStore, 8>* eqStores = nullptr;
    const Slot* slot = nullptr;
    int slotIndex = -1;
    juce::String enableId;

    // Copied from the gear at the last rebuild.
    juce::String moduleId;
    SlotControlMap controlMap;
    std::vector<halvek::GearParameter> descriptors;

    std::vector<ControlEntry> controls;
    std::vector<std::unique_ptr<halvek::PolledSliderAttachment>> attachments;
    std::unique_ptr<halvek::EqCurveEditor> curveEditor;

    // Raised by parameterChanged on any thread, taken by the timer.
    std::atomic<bool> enableChanged{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DynamicParameterPanel)
};
