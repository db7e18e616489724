#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// One MIDI event pattern that fires a MIDI binding: a note-on, a controller or a program change,
// on one channel or any. Stored as text: "note:60@1", "cc:64@omni", "pc:5".
struct MidiTrigger
{
    enum Type
    {
        None = 0,
        Note = 1,
        Cc = 2,
        ProgramChange = 3
    };

    int type = None;
    int channel = 0; // 1..16, 0 for any channel
    int number = 0;  // note, controller or program number

    juce::String toText() const;
    static MidiTrigger parse(const juce::String& text);
    juce::String describe() const;
    bool matches(const juce::MidiMessage& message) const;
    static MidiTrigger learnFrom(const juce::MidiMessage& message);

    bool operator==(const MidiTrigger& other) const
    {
        return type == other.type && channel == other.channel && number == other.number;
    }
};
