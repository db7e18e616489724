#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// Temporary: holds the window's place for a panel that is not built yet, so the layout and its
// tests already cover that place. Draws nothing and takes no clicks. Replaced panel by panel.
class PendingPanel : public juce::Component
{
public:
    explicit PendingPanel(const juce::String& panelName)
    {
        setName(panelName);
        setInterceptsMouseClicks(false, false);
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PendingPanel)
};
} // namespace halvek
