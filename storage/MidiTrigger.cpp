/*
 * Converts a MIDI trigger to and from its settings text, describes it for display, and tests or
 * learns it from live messages. Type None runs through all of it as "no trigger": it is written as
 * empty text, unknown text parses to it, and it matches nothing. Channel 0 stands for any channel
 * and is spelt "omni" in the text.
 */
#include "storage/MidiTrigger.h"

#include "core/TypedNumber.h"

#include <limits>

juce::String MidiTrigger::toText() const
{
    if (type == None)
        return {};
    const char* word = type == Note ? "note" : type == Cc ? "cc" : "pc";
    return juce::String(word) + ":" + juce::String(number) + "@" + (channel == 0 ? juce::String("omni")
                                                                                  : juce::String(channel));
}

MidiTrigger MidiTrigger::parse(const juce::String& text)
{
    if (text.isEmpty())
        return {};

    // "cc:64@omni" splits into "cc", "64" and "omni". Without a colon the whole text is the word;
    // without an "@" the channel text is empty.
    const int colon = text.indexOfChar(':');
    const auto word = colon < 0 ? text : text.substring(0, colon);
    const auto rest = colon < 0 ? juce::String() : text.substring(colon + 1);
    const int at = rest.indexOfChar('@');
    const auto numberText = at < 0 ? rest : rest.substring(0, at);
    const auto channelText = at < 0 ? juce::String() : rest.substring(at + 1);

    MidiTrigger t;
    if (word == "note")
        t.type = Note;
    else if (word == "cc")
        t.type = Cc;
    else if (word == "pc")
        t.type = ProgramChange;
    else
        return {};

    // The bounds are those of int, not of MIDI, so parsing does not pull a number into 0..127. A
    // note number of 200 simply matches no message.
    constexpr int lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();
    t.number = halvek::clampedWholeNumber(numberText, lowest, highest, 0);
    t.channel = channelText == "omni" ? 0 : halvek::clampedWholeNumber(channelText, lowest, highest, 0);
    return t;
}

juce::String MidiTrigger::describe() const
{
    if (type == None)
        return "not set";
    const char* word = type == Note ? "Note" : type == Cc ? "CC" : "PC";
    auto text = juce::String(word) + " " + juce::String(number);
    // Any channel is left unsaid: "CC 64", but "Note 60 (ch 1)".
    if (channel != 0)
        text << " (ch " << channel << ")";
    return text;
}

bool MidiTrigger::matches(const juce::MidiMessage& message) const
{
    if (type == None)
        return false;
    // JUCE gives channel 0 for messages that have none, such as SysEx, so a trigger on a set
    // channel drops them here.
    if (channel != 0 && message.getChannel() != channel)
        return false;

    switch (type)
    {
        case ProgramChange:
            return message.isProgramChange() && message.getProgramChangeNumber() == number;
        case Cc:
            // A foot switch fires when pressed, not when released.
            return message.isController() && message.getControllerNumber() == number
                   && message.getControllerValue() >= 64;
        case Note:
            // isNoteOn() is false for velocity 0, which is a release.
            return message.isNoteOn() && message.getNoteNumber() == number;
        // `type` is a plain int, so a value outside the enum can get this far; it matches nothing.
        default:
            return false;
    }
}

// The braces follow the field order type, channel, number, while the text puts the number before
// the channel. The message's own channel is kept, so a learned trigger is not omni. A controller
// is learned at any value, even a pedal's release, though matches() wants 64 or more.
MidiTrigger MidiTrigger::learnFrom(const juce::MidiMessage& message)
{
    if (message.isNoteOn())
        return { Note, message.getChannel(), message.getNoteNumber() };
    if (message.isController())
        return { Cc, message.getChannel(), message.getControllerNumber() };
    if (message.isProgramChange())
        return { ProgramChange, message.getChannel(), message.getProgramChangeNumber() };
    return {};
}
