#pragma once

#include "modules/ModuleIndexRegistry.h"
#include "ui/shell/EditorCommandTarget.h"

#include <functional>

class SorvaneAudioProcessor;

namespace halvek
{
// The editor's keyboard: digits select slots and step their gear, arrows move the selection and
// step gear, the seven assignable actions of KeyBindings, built-in keys for zoom, save, undo and
// redo, and letter rows that nudge the first eight controls of the selected slot. The selection is
// the processor's selectedSlot. Message thread only.
class EditorKeyHandler
{
public:
    // `indices` turns gear ids into the values a slot's Module parameter holds.
    EditorKeyHandler(SorvaneAudioProcessor& processor, EditorCommandTarget& target,
                     const ModuleIndexRegistry& indices = ModuleIndexRegistry::getInstance());

    // Whether the key was used. Keys typed into a text field are never taken.
    bool keyPressed(const juce::KeyPress& key);
    // A key the full-window panel in front left unused: only the zoom keys, which scale the panel
    // with the window, and the tuner key, whose tuner opens in front or closes, still act; nothing
    // acts on the chain, presets or views the panel hides.
    bool keyPressedOverPanel(const juce::KeyPress& key);

    // 0 .. 7 for the digits 1 .. 8, typed plainly or shifted on a US or a JIS keyboard; else -1.
    int slotIndexForDigitKey(const juce::KeyPress& key);
    void selectSlotByDigit(int slot, bool shift);
    // The next or previous gear of the slot's category, wrapping.
    void stepGear(int slot, int delta);
    // The first gear of the next or previous category that has gear.
    void stepCategory(int slot, int delta);
    void toggleSelectedBypass();
    void insertSlotAfterSelection();
    void removeSelectedSlot();
    void nudgeControl(int controlIndex, int direction);

    // Every gear or slot change the window makes by other means (selector, insert, remove) drops
    // the keyboard's memory of its last gear step.
    void forgetKeyboardGear() { lastKeySlot = -1; }

    // Where the digit repeat window reads the time (milliseconds); tests set their own clock.
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };
    // The component with the keyboard focus; tests stand in for a window's focus.
    std::function<juce::Component*()> focusedComponent = [] { return juce::Component::getCurrentlyFocusedComponent(); };

    static constexpr juce::uint32 digitRepeatMs = 600;

private:
    struct HeldGear
    {
        juce::String id; // empty: the slot holds nothing the catalogue knows
        int category = -1;
    };

    bool handleCommandKey(const juce::KeyPress& key);
    bool handleZoomKey(const juce::KeyPress& key);
    bool handleBoundAction(int action);
    void moveSelection(int direction);
    int selectedSlot() const;
    // What the slot holds now: the gear its Module parameter names (it changes before the
    // processor has loaded the gear), else the gear it runs.
    HeldGear heldGear(int slot) const;
    // The keyboard's last gear step for the slot, while the slot's Module parameter still names
    // that gear; a preset load, undo, A/B, a slot move or the host replace it behind our back.
    bool rememberedGearIsCurrent(int slot) const;
    void applyGear(int slot, const juce::String& id, const juce::String& name, int category);

    SorvaneAudioProcessor& processor;
    EditorCommandTarget& target;
    const ModuleIndexRegistry& indices;

    int lastDigitSlot = -1;
    juce::uint32 lastDigitTime = 0;
    bool jisLayout = false;
    int lastKeySlot = -1;
    juce::String lastKeyModuleId;
    int lastKeyCategory = -1;
};
} // namespace halvek
