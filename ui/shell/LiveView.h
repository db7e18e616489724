#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// The Live view's large display: the current bank above, the song and the preset in big type in
// the middle, each text fitted into its box on one line with a soft shadow: a long name gets
// smaller (never squeezed) and only one too long even at the smallest size is cut, its tooltip
// then showing it whole. A click on the display itself (not on a child) calls onClick.
class LiveView : public juce::Component, public juce::TooltipClient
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

    // The whole name of the row at `position` when paint had to cut it, else nothing.
    juce::String tooltipAt(juce::Point<int> position) const;
    juce::String getTooltip() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

private:
    // One name as drawn: its outline and its blurred shadow. Fitting the glyphs and blurring the
    // shadow are by far the most expensive drawing in the window, and the display is painted again
    // whenever anything over it changes (the tuner's card, a pop-up), so both are kept until the
    // text, its font or its box change. The shadow is made over the whole display, never over the
    // part being repainted, so a part repainted alone matches the rest.
    struct RenderedText
    {
        juce::String text;
        juce::Font font;
        juce::Rectangle<int> box, bounds;
        juce::Justification justification{juce::Justification::left};
        juce::Path outline;
        juce::Image shadow;
        juce::Point<int> shadowOrigin;
        bool whole = true; // all of the text is drawn
    };
    void drawText(juce::Graphics& g, RenderedText& rendered, const juce::String& text, const juce::Font& font,
                  juce::Rectangle<int> box, juce::Justification justification, juce::Colour colour);

    RenderedText renderedBank, renderedSong, renderedPreset;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LiveView)
};
} // namespace halvek
