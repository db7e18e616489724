#pragma once

#include <juce_graphics/juce_graphics.h>

namespace sorvane::theme
{
// The embedded Inter typefaces: weight 2 Bold, 1 Medium, anything else Regular. Each is made on its
// first request and kept until JUCE shuts down; a failed creation gives a null typeface and
// is tried again at the next request. Message thread only (the look-and-feel while painting).
juce::Typeface::Ptr getEmbeddedTypeface(int weight);
} // namespace sorvane::theme
