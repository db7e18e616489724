#pragma once

#include <cmath>
#include <juce_core/juce_core.h>
#include <optional>

namespace halvek
{
// Every number the system takes from outside text (a settings value, an XML attribute, a text in a
// JSON file, a host's or a guitarist's typed text) is read here, never by JUCE's string-to-number:
// JUCE 7.0.5's reader overflows a signed int on an exponent of ten or more digits. The front of the
// text is read as JUCE reads it (white space, a sign, digits with a fraction and an exponent, "inf",
// "nan"; what follows is ignored), by std::from_chars; a number beyond double's range is ±infinity,
// one below it ±0. Nothing when the text does not start with a number.
std::optional<double> leadingNumber(const juce::String& text) noexcept;

// A var as a number: numbers and booleans as they are, texts through leadingNumber, nothing for the
// rest (void, objects, arrays).
std::optional<double> numberOf(const juce::var& value) noexcept;

// The whole number at the front of the text within lo..hi: the integral part, clamped (infinities
// to the nearest end); `fallback` when there is no number or it is NaN.
int clampedWholeNumber(const juce::String& text, int lo, int hi, int fallback) noexcept;
} // namespace halvek

// The number at the front of a typed or host-supplied text, 0 when there is none. JUCE reads
// "nan" as a quiet NaN, which slips through every range clamp into a parameter; it holds no
// number, so it reads as 0 like any other such text. Infinities stay: clamping takes them to
// the nearest end of a range, as a guitarist typing "-inf" for a gain means.
inline double typedNumber(const juce::String& text) noexcept
{
    const double number = halvek::leadingNumber(text).value_or(0.0);
    return std::isnan(number) ? 0.0 : number;
}
