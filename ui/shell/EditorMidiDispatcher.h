#pragma once

#include "core/MidiActionHandler.h"
#include "ui/shell/EditorCommandTarget.h"

#include <memory>
#include <vector>

class SorvaneAudioProcessor;

namespace halvek
{
// The editor's 20 Hz tick, which keeps the window's live displays in step with the processor
// (loading overlay, unsupported-rate card, tuner, tempo chip, Live view, first-run notice), and the
// window's part in the processor's MIDI actions: MIDI learn, the monitor line, the tuner and
// showing what a MIDI action changed in the selection.
//
// The processor carries out MIDI actions itself, with or without a window (MidiActionHandler);
// the tick runs the processor's pass first as well, so that a preset switched by MIDI shows its
// names in the same tick.
class EditorMidiDispatcher : private MidiActionHandler::Window
{
public:
    EditorMidiDispatcher(SorvaneAudioProcessor& processor, EditorCommandTarget& target);
    ~EditorMidiDispatcher() override;

    // One timer tick, in the order the displays depend on: MIDI first, so that a preset switched
    // by MIDI shows its names in the same tick.
    void tick();

    // The processor's MIDI pass: every queued message, oldest first.
    void drainMidiQueue();
    // The tempo chip from the processor: the host's tempo while it gives one (not editable), else
    // the manual tempo (editable).
    void refreshTempoChip();
    // Opens the "Unsupported sample rate" card while the processor runs at a rate the engine does
    // not support; once closed it comes back after cooldownTicks while the rate stays.
    void maybeShowUnsupportedSRPopup();

    bool isUnsupportedRateCardShown() const { return srPopupShown; }
    int getUnsupportedRateCooldown() const { return srPopupCooldown; }

    static constexpr int cooldownTicks = 600; // 30 s at 20 Hz
    static constexpr const char* unsupportedRateTitle = "Unsupported sample rate";
    static constexpr const char* unsupportedRateMessage =
        "Sorvane currently supports 44.1 kHz / 48 kHz / 88.2 kHz / 96 kHz only.";

private:
    bool handleMidiLearn(const juce::MidiMessage& message) override;
    void showMidiMonitorText(const juce::String& text) override;
    bool isTunerShown() const override;
    void toggleTuner() override;
    void showSelectionChanged(bool bank, bool song, bool preset) override;

    SorvaneAudioProcessor& processor;
    EditorCommandTarget& target;

    bool srPopupShown = false;
    int srPopupCooldown = 0;
    // The card's close callback may run after this object is gone (it lives in the window).
    std::shared_ptr<EditorMidiDispatcher*> self = std::make_shared<EditorMidiDispatcher*>(this);
};
} // namespace halvek
