#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// The narrow "GR" bar beside a compressor's controls: 0 to 15 dB of gain reduction, growing
// downwards, that follows more reduction at once and releases smoothly.
//
// Source contract: the value source is called on the message thread 30 times a second and returns
// the reduction in dB (0 or negative). What it reads is written by the audio thread, so it reads
// atomics only; it never captures a module pointer (a gear swap retires the module) but asks the
// processor for the slot's current module on each call. The meter keeps nothing but the function.
class GainReductionMeter : public juce::Component, public juce::Timer
{
public:
    GainReductionMeter();
    ~GainReductionMeter() override;

    void setValueSource(std::function<float()> source);

    float getRawValue() const { return rawValue; }
    float getShownValue() const { return shownValue; }
    // The bar below the header band, in local coordinates.
    juce::Rectangle<int> getBarBounds() const;

    void paint(juce::Graphics& g) override;
    void resized() override {}
    void timerCallback() override;

private:
    // The filled rows of the bar for the shown value.
    int drawnRows() const;

    std::function<float()> valueSource;
    float rawValue = 0.0f;
    float shownValue = 0.0f;
    // The fill as last asked to be painted: a tick repaints the bar only when this changes.
    int shownRows = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GainReductionMeter)
};
} // namespace halvek
