#pragma once

#include "ui/chain/DynamicParameterPanel.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace halvek
{
// What the editor's timer dispatch (MIDI actions, displays) and its keyboard handling ask of the
// window. The window implements it over its panels; everything the processor can answer itself
// (selected slot, active slot count, parameters, presets, undo) is asked of the processor instead,
// so these calls stay the window's own business. Message thread only.
//
// A call for a panel the window does not have (yet) does nothing; a query answers as if the panel
// were hidden or empty.
class EditorCommandTarget
{
public:
    virtual ~EditorCommandTarget() = default;

    // ---- Chain and selection ------------------------------------------------------------------
    // Selects a chain position through the signal-flow view (-1 clears), so that the processor's
    // selectedSlot, the rack view and the detail panel follow as for a click.
    virtual void selectSlot(int slot) = 0;
    // Inserts a slot at a gap of the chain (8 appends), optionally opening the gear selector for it.
    virtual void insertSlot(int gapIndex, bool openSelector) = 0;
    virtual void removeSlot(int slot) = 0;
    // The host parameters of the controls the detail panel shows, in panel order, each with its
    // normalised step; empty while it shows none (no slot, gear selector open).
    virtual std::vector<::DynamicParameterPanel::ParameterStep> getParameterSteps() const = 0;

    // ---- Window, views and overlays -----------------------------------------------------------
    virtual double getZoom() const = 0;
    // Clamps to 1.0 .. 2.0, resizes the window, stores the zoom when `persist` is set.
    virtual void setZoom(bool persist, double zoom) = 0;
    // ViewMode: Flow 0, Rack 1, Live 2.
    virtual int getViewMode() const = 0;
    virtual void setViewMode(int mode, bool persist) = 0;
    // Opens or closes this window's full-window tuner, with the processor's tuner users.
    virtual void toggleTuner() = 0;
    virtual bool isTunerShown() const = 0;
    virtual void showTunerPitch(bool found, float frequencyHz) = 0;
    // The tempo chip: the tempo shown, whether it takes typed tempos, and the metronome icon.
    virtual void showTempo(double bpm, bool editable, bool metronomeOn) = 0;
    virtual void showLoading(bool loading) = 0;
    // Copies the current bank, song and preset names into the Live view (repaints on a change).
    virtual void refreshLiveView() = 0;
    virtual void maybeShowFirstRunNotice() = 0;
    // A warning card in the window; `onClose` runs when the user closes it (not when the window
    // goes first).
    virtual void showWarning(const juce::String& title, const juce::String& message,
                             std::function<void()> onClose = {}) = 0;

    // ---- Preset bar ----------------------------------------------------------------------------
    virtual void refreshBanks() = 0;
    virtual void refreshSongs() = 0;
    virtual void refreshPresets() = 0;
    // The bar's save, with its questions.
    virtual void attemptSavePreset() = 0;

    // ---- MIDI switcher setup -------------------------------------------------------------------
    // True when the setup is visible and one of its rows learned the message (it is used up).
    virtual bool handleMidiLearn(const juce::MidiMessage& message) = 0;
    // The monitor line of the setup; ignored while the setup is hidden.
    virtual void showMidiMonitorText(const juce::String& text) = 0;
};
} // namespace halvek
