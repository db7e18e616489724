#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// The tall strip at a side of the window: a gain fader with a segmented level meter beside it and
// the fader's value below. The strip does not know where its numbers come from: the owner supplies
// a level source and reacts to fader moves.
//
// Source contract: the level source is called on the message thread 30 times a second and returns
// a linear amplitude (1.0 = full scale). The audio thread writes what it reports, so it reads only
// atomics; it never captures a module or other object that a gear swap may retire, and looks such
// objects up afresh through the processor on each call. The strip keeps nothing but the function.
class GainMeterStrip : public juce::Component, public juce::Timer
{
public:
    GainMeterStrip(const juce::String& title, bool meterOnRight);
    ~GainMeterStrip() override;

    // Called with the new gain in dB when the user moves the fader (not for setGain).
    std::function<void(float)> onGainChanged;

    void setLevelSource(std::function<float()> source);
    // Follows the gain parameter without calling onGainChanged.
    void setGain(float gainDb);
    float getGain() const;

    float getLevel() const { return level; }
    float getPeak() const { return peak; }
    juce::Slider& getFader() { return fader; }
    juce::Rectangle<int> getMeterBounds() const;

    // How many of a bar's pixel rows a displayed peak lights: -60 dB lights none, +6 dB all.
    static int litHeight(float peak, int barHeight);
    // The fader's value as the strip prints it.
    static juce::String gainText(double gainDb);
    // The fader's text parsing: "-inf", "-∞ dB", "-12.5 dB" or a bare number.
    static double gainFromText(const juce::String& text);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

private:
    // What the bar shows for the current peak: its lit rows, or -1 when it is dark.
    int drawnLevel() const;

    juce::Label titleLabel;
    juce::Slider fader;
    std::function<float()> levelSource;
    float level = 0.0f;
    float peak = 0.0f;
    // The bar as last asked to be painted: a tick repaints it only when this changes, so a strip
    // at silence (or a steady level) costs the window nothing.
    int shownLevel = -1;
    const bool meterOnRight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GainMeterStrip)
};
} // namespace halvek
