#pragma once

#include "ui/shell/FittedLabel.h"

namespace halvek
{
// A gear name on a card, fitted as FittedLabel fits it, that can draw its text with a dark
// one-pixel outline, so a name stays readable on a skin's picture of the gear.
class ShadowLabel : public FittedLabel
{
public:
    bool drawsShadow = false;

    void paint(juce::Graphics& g) override;
};
} // namespace halvek
