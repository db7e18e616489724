#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// A label that can draw its text with a dark one-pixel outline, so a gear name stays readable on
// a skin's picture of the gear.
class ShadowLabel : public juce::Label
{
public:
    bool drawsShadow = false;

    void paint(juce::Graphics& g) override;
};
} // namespace halvek
