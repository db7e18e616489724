#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// The strip behind the preset bar and the top-strip controls; the active skin's glass amount turns
// it from opaque into translucent glass. It does not listen to the skin manager: its owner repaints
// it on every skin change. Takes no clicks.
class TopBar : public juce::Component
{
public:
    TopBar();

    void paint(juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TopBar)
};
} // namespace halvek
