#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// The delay's "SYNC" toggle: blue when on, dark when off.
class SyncButton : public juce::Button
{
public:
    SyncButton();

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SyncButton)
};
} // namespace halvek
