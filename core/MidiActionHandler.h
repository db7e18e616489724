#pragma once

#include "core/MidiActionRouter.h"

#include <array>
#include <juce_audio_basics/juce_audio_basics.h>
#include <optional>
#include <vector>

class SorvaneAudioProcessor;

namespace halvek
{
// The processor's MIDI actions: drains the processor's MIDI action queue on the message thread and
// carries out what each message asks (preset, song and bank choice, slot switches), whether or not
// a window is open. The processor's own timer drains it, so a foot controller works with the
// window closed and nothing waits for a window to be acted on later.
//
// Choices of the library's selection are not carried out one by one: each asks for a selection,
// worked out from the one asked for before it, and only the last one asked for is loaded. It is
// loaded once the audio has faded out (the tick never sleeps for the fade) and the previous switch
// has finished loading its gear, so a storm of program changes from a bouncing switch or a MIDI
// loop costs one switch at a time and ends on the program asked for last.
//
// What needs a window (MIDI learn, the tuner, the monitor line) goes to the open windows of the
// processor and is not kept for a window opened later. Message thread only.
class MidiActionHandler
{
public:
    // An open window of the processor.
    class Window
    {
    public:
        virtual ~Window() = default;
        // True when the window's MIDI setup learned the message (it is used up).
        virtual bool handleMidiLearn(const juce::MidiMessage& message) = 0;
        virtual void showMidiMonitorText(const juce::String& text) = 0;
        virtual bool isTunerShown() const = 0;
        virtual void toggleTuner() = 0;
        // A MIDI action changed these levels of the selection (a preset loaded again counts).
        virtual void showSelectionChanged(bool bank, bool song, bool preset) = 0;
    };

    explicit MidiActionHandler(SorvaneAudioProcessor& processor);
    ~MidiActionHandler();

    void addWindow(Window* window);
    void removeWindow(Window* window);

    // Handles every queued message, oldest first, then loads the selection asked for once it may.
    void drain();
    // Drops what is queued and what waits to be loaded: the host deactivated the instance, and
    // what it sent before must not act when it comes back.
    void discard();

    // A selection asked for has not been loaded yet.
    bool isSelectionPending() const noexcept { return wanted.has_value(); }

    MidiActionRouter& getRouter() noexcept { return router; }

    // How long a switch waits for the audio to fade out before it loads anyway (no audio comes).
    static constexpr juce::uint32 fadeTimeoutMs = 30;

private:
    struct Selection
    {
        unsigned bank = 0, song = 0, preset = 0;
        // A song's or bank's first preset, loaded by the processor's song or bank change.
        bool levelOnly = false;
    };

    void installRouterCallbacks();
    Selection base() const;
    void ask(const Selection& selection);
    void stepPreset(int direction);
    void stepSong(int delta);
    void stepBank(int delta);
    void goToPreset(int index);
    void selectPresetByProgram(int index);
    void toggleSlot(int slot);
    void toggleSlotNow(int slot);
    void toggleTuner();
    void loadWhenReady();
    void load(const Selection& selection);
    void releasePause();

    SorvaneAudioProcessor& processor;
    MidiActionRouter router;
    std::vector<Window*> windows;

    // The last selection asked for and not loaded yet.
    std::optional<Selection> wanted;
    // Slot switches pressed after that selection was asked for: they act on the loaded preset.
    std::array<bool, 8> togglesAfterLoad{};
    // The audio pause this handler holds while it waits for the fade, and since when.
    bool holdingPause = false;
    juce::uint32 pauseStart = 0;
};
} // namespace halvek
