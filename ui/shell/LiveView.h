#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// The Live view's large display: the current bank above, the song and the preset in big type in
// the middle, each text fitted into its box on one line with a soft shadow. A click on the display
// itself (not on a child) calls onClick.
class LiveView : public juce::Component
{
public:
    LiveView();

    std::function<void()> onClick;

    juce::String bankName, songName, presetName;

    // The three text boxes of the current size (bank, song, preset) in local coordinates, and the
    // font heights they are drawn with.
    struct Boxes
    {
        juce::Rectangle<int> bank, song, preset;
        float bankHeight = 0.0f, songHeight = 0.0f, presetHeight = 0.0f;
    };
    Boxes computeBoxes() const;

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LiveView)
};
} // namespace halvek
