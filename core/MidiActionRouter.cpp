/*
 * Turns a MIDI message into a call to a matching callback and a line of monitor text. The shared
 * bindings are asked first, so a program change that is bound to an action runs that action and
 * does not also select a preset. The monitor text goes out last, after the action's callback has
 * returned, and also for a message that led to nothing.
 */
#include "core/MidiActionRouter.h"

#include "storage/MidiBindings.h"

void MidiActionRouter::dispatchMidiAction(const juce::MidiMessage& message)
{
    auto& bindings = MidiBindings::instance();
    const int action = bindings.actionFor(message);
    juce::String monitor;
    if (action != MidiBindings::None)
    {
        performAction(action);
        monitor = describeMessage(message) + "  ->" + MidiBindings::labelFor(action);
    }
    else if (message.isProgramChange() && bindings.getPcSelectsPreset())
    {
        // The difference is passed on without a range check: program 0 with an offset of 1 gives
        // -1. The receiver has to reject what it cannot use, as
        // MidiActionHandler::selectPresetByProgram does.
        const int index = message.getProgramChangeNumber() - bindings.getPcOffset();
        if (onProgramChange)
            onProgramChange(index);
        monitor = describeMessage(message) + "  ->Preset " + juce::String(index);
    }
    else
    {
        monitor = describeMessage(message) + "  (unmapped)";
    }
    if (onMonitorText)
        onMonitorText(monitor);
}

void MidiActionRouter::performAction(int action)
{
    const auto call = [](const auto& callback, auto... args)
    {
        if (callback)
            callback(args...);
    };
    // The code after the switch turns whatever id is left into a position by subtraction, so ids
    // outside the enum must not get that far.
    if (action < 0 || action > MidiBindings::Preset8)
        return;
    switch (action)
    {
    case MidiBindings::PresetNext:
        call(onPresetStep, 1);
        return;
    case MidiBindings::PresetPrev:
        call(onPresetStep, -1);
        return;
    case MidiBindings::SongNext:
        call(onSongStep, 1);
        return;
    case MidiBindings::SongPrev:
        call(onSongStep, -1);
        return;
    case MidiBindings::BankNext:
        call(onBankStep, 1);
        return;
    case MidiBindings::BankPrev:
        call(onBankStep, -1);
        return;
    case MidiBindings::Tuner:
        call(onToggleTuner);
        return;
    default:
        break;
    }
    // Relies on the slot ids, and likewise the preset ids, being consecutive in MidiBindings:
    // Slot1 gives position 0 and Slot8 gives 7.
    if (action <= MidiBindings::Slot8)
        call(onToggleSlot, action - MidiBindings::Slot1);
    else
        call(onGoToPreset, action - MidiBindings::Preset1);
}

juce::String MidiActionRouter::describeMessage(const juce::MidiMessage& message)
{
    const int channel = message.getChannel();
    const juce::String suffix = channel > 0 ? " ch" + juce::String(channel) : juce::String();
    if (message.isNoteOn())
        return "Note " + juce::String(message.getNoteNumber()) + suffix;
    // JUCE counts a note-on with velocity 0 as a note-off, so it is described here.
    if (message.isNoteOff())
        return "NoteOff " + juce::String(message.getNoteNumber()) + suffix;
    if (message.isController())
        return "CC " + juce::String(message.getControllerNumber()) + " v" + juce::String(message.getControllerValue()) +
               suffix;
    if (message.isProgramChange())
        return "PC " + juce::String(message.getProgramChangeNumber()) + suffix;
    return "MIDI";
}
