#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

struct EqBankStore;

// What the two EQ editors (the curve and the band rack) share. Both read a slot's EqBankStore and
// change its bands only through the slot's EQ host parameters, which the processor copies back
// into the store; so what one editor writes, the other shows at its next tick. Message thread only.
namespace halvek
{
class CornerIconButton;

inline constexpr int eqBandCount = 6;

// The power and close icons of a band's corner buttons, owned by the editor whose buttons show them.
struct EqBandIcons
{
    EqBandIcons();

    // Power: off (also hovered) or on, with its own hovered image; close: plain and hovered.
    void applyToPower(CornerIconButton& button) const;
    void applyToClose(CornerIconButton& button) const;

    std::unique_ptr<juce::Drawable> powerOn, powerOff, powerHover, close, closeHover;
};

// Band 0..5's colour, the same in both editors; white for any other index.
juce::Colour eqBandColour(int band);

// A band exists in the editors while it is used or on; only `on` makes it sound.
bool eqBandExists(const EqBankStore& store, int band);
// Bit b set when band b exists.
int eqBandMask(const EqBankStore& store);
// The first band that does not exist, or -1 when all six do.
int firstFreeEqBand(const EqBankStore& store);
// The stored type held to the five EqBandType values.
int eqBandTypeIndex(const EqBankStore& store, int band);

// "80 Hz", "2.50 kHz", "12.0 kHz".
juce::String eqFrequencyText(float hz);
// "+0.0 dB", "-6.5 dB".
juce::String eqGainText(float db);
// "0.71".
juce::String eqQText(float q);
// Typed frequency text in Hz: the number, times 1000 when the text holds a "k" ("2.5k", "2.50 kHz"),
// within 20 .. 20000.
float eqFrequencyFromText(const juce::String& text);

// Writes a plain value through the parameter's range as one gesture; an id the tree does not hold
// is skipped.
void writeParameterAsGesture(juce::AudioProcessorValueTreeState& state, const juce::String& id, float plainValue);
// Marks the band used and switches it to the opposite of its stored on flag.
void toggleEqBand(juce::AudioProcessorValueTreeState& state, const EqBankStore& store, int slot, int band);
// Switches the band off, then marks it unused: it leaves both editors.
void removeEqBand(juce::AudioProcessorValueTreeState& state, int slot, int band);
} // namespace halvek
