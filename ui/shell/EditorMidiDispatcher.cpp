/*
 * Runs the editor's periodic display update and passes the MIDI handler's window calls on to the
 * command target. The constructor registers the object with the processor's MIDI handler and the
 * destructor removes it, so the processor must outlive it. Between ticks it keeps only the state
 * of the unsupported-rate card, in srPopupShown and srPopupCooldown.
 */
#include "ui/shell/EditorMidiDispatcher.h"

#include "core/ParameterIds.h"
#include "core/SorvaneAudioProcessor.h"

#include <algorithm>

namespace halvek
{
namespace
{
bool isSupportedRate(double rate)
{
    // Allows 1 Hz of deviation, so 44099.5 counts as 44100.
    for (const double supported : {44100.0, 48000.0, 88200.0, 96000.0})
        if (std::abs(rate - supported) <= 1.0)
            return true;
    return false;
}
} // namespace

EditorMidiDispatcher::EditorMidiDispatcher(SorvaneAudioProcessor& p, EditorCommandTarget& t) : processor(p), target(t)
{
    processor.midiActions->addWindow(this);
}

// Nulls the shared pointer's target first, so that a warning card closed later finds no dispatcher
// to write to.
EditorMidiDispatcher::~EditorMidiDispatcher()
{
    *self = nullptr;
    processor.midiActions->removeWindow(this);
}

void EditorMidiDispatcher::tick()
{
    drainMidiQueue();
    target.showLoading(!processor.engineReady.load());
    maybeShowUnsupportedSRPopup();
    if (target.isTunerShown())
    {
        float hz = 0.0f;
        const bool found = processor.pitchDetector.detect(hz, processor.hostSampleRate.load());
        target.showTunerPitch(found, hz);
    }
    refreshTempoChip();
    if (target.getViewMode() == 2)
        target.refreshLiveView();
    target.maybeShowFirstRunNotice();
}

void EditorMidiDispatcher::drainMidiQueue()
{
    processor.midiActions->drain();
}

void EditorMidiDispatcher::refreshTempoChip()
{
    const bool editable = !processor.hostTempoActive.load();
    double bpm = processor.currentBpm.load();
    if (editable)
        bpm = processor.manualBpmValue != nullptr ? (double) processor.manualBpmValue->load() : 120.0;
    target.showTempo(bpm, editable, processor.metronomeEnabled.load());
}

void EditorMidiDispatcher::maybeShowUnsupportedSRPopup()
{
    const double rate = processor.getSampleRate();
    if (rate <= 0.0 || isSupportedRate(rate))
    {
        srPopupCooldown = 0;
        return;
    }
    if (srPopupShown)
        return;
    // Closing the card sets the count to 600, each tick takes one off, and the card opens on the
    // tick after it reaches 0. A supported rate resets the count but leaves an open card up.
    if (srPopupCooldown > 0)
    {
        --srPopupCooldown;
        return;
    }
    // Set before the card opens, so that later ticks do not open a second one; the close callback
    // clears it.
    srPopupShown = true;
    std::weak_ptr<EditorMidiDispatcher*> weak = self;
    target.showWarning(unsupportedRateTitle, unsupportedRateMessage,
                       [weak]
                       {
                           if (auto alive = weak.lock(); alive != nullptr && *alive != nullptr)
                           {
                               (*alive)->srPopupShown = false;
                               (*alive)->srPopupCooldown = cooldownTicks;
                           }
                       });
}

//==============================================================================
bool EditorMidiDispatcher::handleMidiLearn(const juce::MidiMessage& message)
{
    return target.handleMidiLearn(message);
}

void EditorMidiDispatcher::showMidiMonitorText(const juce::String& text)
{
    target.showMidiMonitorText(text);
}

bool EditorMidiDispatcher::isTunerShown() const
{
    return target.isTunerShown();
}

void EditorMidiDispatcher::toggleTuner()
{
    target.toggleTuner();
}

void EditorMidiDispatcher::showSelectionChanged(bool bank, bool song, bool preset)
{
    if (bank)
        target.refreshBanks();
    if (song)
        target.refreshSongs();
    if (preset)
        target.refreshPresets();
}
} // namespace halvek
