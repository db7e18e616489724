#pragma once

#include <cmath>
#include <juce_core/juce_core.h>

// The number at the front of a typed or host-supplied text, 0 when there is none. JUCE reads
// "nan" as a quiet NaN, which slips through every range clamp into a parameter; it holds no
// number, so it reads as 0 like any other such text. Infinities stay: clamping takes them to
// the nearest end of a range, as a guitarist typing "-inf" for a gain means.
inline double typedNumber(const juce::String& text) noexcept
{
    const double number = text.getDoubleValue();
    return std::isnan(number) ? 0.0 : number;
}
