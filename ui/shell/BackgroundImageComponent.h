#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// The active skin's chain background image over the editor's whole base area, under a veil of the
// editor's colour whose strength the skin's panel alpha sets. Without an image it draws nothing and
// the editor's own background shows. Takes no clicks; repaints on every skin change.
class BackgroundImageComponent : public juce::Component, private juce::ChangeListener
{
public:
    BackgroundImageComponent();
    ~BackgroundImageComponent() override;

    void paint(juce::Graphics& g) override;

private:
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BackgroundImageComponent)
};
} // namespace halvek
