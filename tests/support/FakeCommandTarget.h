/*
 * Implements the editor's command interface without any window, for tests that check what a
 * dispatcher asked for. Commands such as select, zoom or save append a line to `calls` in the
 * order they arrive. Display updates such as tempo, pitch or loading only set fields or counters,
 * so they do not show up among those lines.
 */
#pragma once

#include "ui/shell/EditorCommandTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace sorvane::test
{
// A window for the editor's dispatch and key handling that records every call as one line of
// text ("select 2", "zoom 1.25 persist", "refreshPresets") and keeps the little state the calls
// read back (zoom, view, tuner shown).
struct FakeCommandTarget : halvek::EditorCommandTarget
{
    struct Card
    {
        juce::String title, message;
        std::function<void()> onClose;
    };

    void selectSlot(int slot) override
    {
        record("select " + juce::String(slot));
        // The slot is stored as given, without a range check. Without a target the call is still
        // recorded.
        if (selection != nullptr)
            *selection = slot;
    }
    void insertSlot(int gap, bool open) override { record("insert " + juce::String(gap) + (open ? " open" : "")); }
    void removeSlot(int slot) override { record("remove " + juce::String(slot)); }
    std::vector<DynamicParameterPanel::ParameterStep> getParameterSteps() const override { return steps; }

    double getZoom() const override { return zoom; }
    void setZoom(bool persist, double z) override
    {
        // Limited before it is recorded, so the line shows the zoom that was kept: a request for
        // 3.0 is stored and recorded as 2.0.
        zoom = juce::jlimit(1.0, 2.0, z);
        record("zoom " + juce::String(zoom) + (persist ? " persist" : ""));
    }
    int getViewMode() const override { return viewMode; }
    void setViewMode(int mode, bool persist) override
    {
        // Same order as for the zoom: a request for mode 5 gives "view 2".
        viewMode = juce::jlimit(0, 2, mode);
        record("view " + juce::String(viewMode) + (persist ? " persist" : ""));
    }
    void toggleTuner() override
    {
        tunerShown = !tunerShown;
        // Showing and hiding leave the same line; isTunerShown() tells them apart.
        record("tuner");
    }
    bool isTunerShown() const override { return tunerShown; }
    void showTunerPitch(bool found, float hz) override
    {
        pitchFound = found;
        pitchHz = hz;
        // Counts every call, even one that repeats the same pitch or reports none found.
        ++pitchUpdates;
    }
    void showTempo(double b, bool e, bool m) override
    {
        bpm = b;
        tempoEditable = e;
        metronomeOn = m;
    }
    void showLoading(bool l) override { loading = l; }
    void refreshLiveView() override { ++liveRefreshes; }
    void maybeShowFirstRunNotice() override { ++firstRunChecks; }
    void showWarning(const juce::String& title, const juce::String& message, std::function<void()> onClose) override
    {
        // Cards queue up here, and onClose does not run until closeCard() reaches the card.
        cards.push_back({title, message, std::move(onClose)});
    }

    void refreshBanks() override { record("refreshBanks"); }
    void refreshSongs() override { record("refreshSongs"); }
    void refreshPresets() override { record("refreshPresets"); }
    void attemptSavePreset() override { record("save"); }

    bool handleMidiLearn(const juce::MidiMessage& message) override
    {
        // While `learning` is off the message is turned down and leaves no trace.
        if (!learning)
            return false;
        learned.add(message.getDescription());
        return true;
    }
    void showMidiMonitorText(const juce::String& text) override { monitor.add(text); }

    // Closes the oldest open card as its OK button would.
    void closeCard()
    {
        if (cards.empty())
            return;
        // The card leaves the list before its callback runs, because the callback may show another
        // warning, and growing the vector would invalidate a reference to the front card.
        auto card = std::move(cards.front());
        cards.erase(cards.begin());
        if (card.onClose)
            card.onClose();
    }

    void record(const juce::String& call) { calls.add(call); }

    // Where a selection lands, as the flow view's callback stores it in the processor's selectedSlot.
    int* selection = nullptr;
    juce::StringArray calls, monitor, learned;
    std::vector<Card> cards;
    std::vector<DynamicParameterPanel::ParameterStep> steps;
    double zoom = 1.0, bpm = 0.0;
    int viewMode = 0, liveRefreshes = 0, firstRunChecks = 0, pitchUpdates = 0;
    bool tunerShown = false, pitchFound = false, tempoEditable = false, metronomeOn = false, loading = false;
    bool learning = false;
    // Stays at -1 until the first showTunerPitch() call.
    float pitchHz = -1.0f;
};
} // namespace sorvane::test
