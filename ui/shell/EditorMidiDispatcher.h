#pragma once

#include "ui/shell/EditorCommandTarget.h"
#include "ui/shell/MidiActionRouter.h"

#include <memory>
#include <vector>

class SorvaneAudioProcessor;

namespace halvek
{
// The editor's 20 Hz tick: drains the processor's MIDI action queue (into MIDI learn or the
// action router), and keeps the window's live displays in step with the processor (loading
// overlay, unsupported-rate card, tuner, tempo chip, Live view, first-run notice).
//
// The audio thread and the standalone MIDI input only push raw bytes into the lock-free queue;
// everything an action does (preset loads, parameter writes, cards) happens here, on the message
// thread, so no producer ever posts a message or takes a lock.
//
// Two windows of one processor both drain its one queue from the one message thread, so each
// message is handled once, by whichever ticks first; that window offers it to MIDI learning in
// every window of the processor and shows its monitor line in all of them, so learning in one
// window does not depend on which window's timer happened to run.
class EditorMidiDispatcher
{
public:
    EditorMidiDispatcher(SorvaneAudioProcessor& processor, EditorCommandTarget& target);
    ~EditorMidiDispatcher();

    // One timer tick, in the order the displays depend on: MIDI first, so that a preset switched
    // by MIDI shows its names in the same tick.
    void tick();

    // Handles every queued message, oldest first.
    void drainMidiQueue();
    // The tempo chip from the processor: the host's tempo while it gives one (not editable), else
    // the manual tempo (editable).
    void refreshTempoChip();
    // Opens the "Unsupported sample rate" card while the processor runs at a rate the engine does
    // not support; once closed it comes back after cooldownTicks while the rate stays.
    void maybeShowUnsupportedSRPopup();

    bool isUnsupportedRateCardShown() const { return srPopupShown; }
    int getUnsupportedRateCooldown() const { return srPopupCooldown; }

    MidiActionRouter& getRouter() { return router; }

    static constexpr int cooldownTicks = 600; // 30 s at 20 Hz
    static constexpr const char* unsupportedRateTitle = "Unsupported sample rate";
    static constexpr const char* unsupportedRateMessage =
        "Sorvane currently supports 44.1 kHz / 48 kHz / 88.2 kHz / 96 kHz only.";

private:
    void installRouterCallbacks();
    void stepPreset(int direction);
    void stepSong(int delta);
    void stepBank(int delta);
    void toggleSlot(int slot);
    void goToPreset(int index);
    void selectPresetByProgram(int index);
    // The dispatchers of every open window of this processor, this one included.
    std::vector<EditorMidiDispatcher*> windowsOfProcessor() const;

    SorvaneAudioProcessor& processor;
    EditorCommandTarget& target;
    MidiActionRouter router;

    bool srPopupShown = false;
    int srPopupCooldown = 0;
    // The card's close callback may run after this object is gone (it lives in the window).
    std::shared_ptr<EditorMidiDispatcher*> self = std::make_shared<EditorMidiDispatcher*>(this);
};
} // namespace halvek
