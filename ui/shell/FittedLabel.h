#pragma once

#include "ui/shell/FittedText.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// A name that is read whole where it can be: the font gets smaller (not below `smallestFont`)
// before a long name takes a second line (when `maxLines` and the height allow), and only a name
// that fits in no way ends in an ellipsis. Its tooltip then shows the whole name (owners whose
// label lets the mouse through show it in theirs).
class FittedLabel : public juce::Label
{
public:
    int maxLines = 2;
    float smallestFont = FittedText::smallestName;

    // The name on one line as it is drawn there.
    FittedText fitOneLine() const;
    // The whole name can be read (on one line, or wrapped onto the lines allowed).
    bool showsWholeText() const;

    juce::String getTooltip() override;
    void paint(juce::Graphics& g) override;

protected:
    juce::Rectangle<int> textArea() const;
    // Draws the text as it fits into `area`.
    void drawFitted(juce::Graphics& g, juce::Rectangle<int> area) const;
};
} // namespace halvek
