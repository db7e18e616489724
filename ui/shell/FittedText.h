#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// Text that must be read in a box of fixed width (a knob's value, a gear's name): it keeps its font
// while it fits, then gets smaller down to a floor, and never squeezes its letters. A number that
// still does not fit loses decimals ("-55.20 dB" reads "-55.2 dB", then "-55 dB") when the caller
// allows it; only text that fits in no way ends in an ellipsis when drawn.
struct FittedText
{
    juce::String text;
    juce::Font font;
    bool fits = true; // the text at that font is no wider than the box

    // How small a name gets before it is cut, where names are read at a glance: the rack's gear
    // names and the Live view's bank, song and preset.
    static constexpr float smallestName = 11.0f;

    // Fits `text` into `width` px starting from `font`, not below `floorHeight` px.
    static FittedText fit(const juce::String& text, const juce::Font& font, float width, float floorHeight,
                          bool mayDropDecimals);

    // The first number with decimals in `text` with one decimal fewer, rounded; `text` itself when
    // no number in it has decimals.
    static juce::String dropOneDecimal(const juce::String& text);

    // `text` broken into lines no wider than `width` at `font`, where a name may break: at a space
    // (which the break drops) and after a dash or an underscore inside a word ("Through-|Zero",
    // "JCM800_|Lead"), which stays at the end of its line. A word with no such break that is wider
    // than the line gets a line of its own and is not whole; neither are lines past `maxLines`,
    // whose text the last line carries (drawn, that line ends in an ellipsis).
    struct Lines
    {
        juce::StringArray lines; // at most maxLines
        bool whole = true;       // every line fits and no text is left over
    };
    static Lines wrap(const juce::String& text, const juce::Font& font, float width, int maxLines);

    // Whether `text` wrapped at its breaks into `area` at `font` needs no more than `maxLines` lines
    // (and no more than the area's height holds), with no word cut.
    static bool wrapsWithin(const juce::String& text, const juce::Font& font, juce::Rectangle<int> area, int maxLines);

    // Draws `text` wrapped at its breaks (see wrap) into at most `maxLines` lines of `area`, without
    // squeezing; an ellipsis ends a word too long for its line and a last line that has more.
    static void drawWrapped(juce::Graphics& g, const juce::String& text, const juce::Font& font,
                            juce::Rectangle<int> area, juce::Justification justification, int maxLines);

    // Draws the fitted text in `area` on one line (an ellipsis ends it when it still does not fit).
    void draw(juce::Graphics& g, juce::Rectangle<int> area, juce::Justification justification) const;
};
} // namespace halvek
