#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// The amber badge on a slot's card that says in a word why its gear cannot run ("MISSING",
// "SR N/A"), drawn alike by the flow block and the rack column.
constexpr float troubleBadgeHeight = 15.0f;

// Wide enough for its text, and never narrower than the shortest badge.
float troubleBadgeWidth(const juce::String& text);
void drawTroubleBadge(juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& text);
} // namespace halvek
