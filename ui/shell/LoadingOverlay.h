#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// Covers the editor while the engine loads gear: dims everything, turns an arc above "Loading..."
// and swallows the clicks. The editor's timer calls setLoading on every tick; the overlay fades in
// and out by itself at 30 Hz, 0.08 per tick.
class LoadingOverlay : public juce::Component, public juce::Timer
{
public:
    static constexpr const char* loadingText = "Loading...";

    LoadingOverlay();
    ~LoadingOverlay() override;

    // Nothing when unchanged. True restarts the fade-in from nothing and shows the overlay at the
    // front (without taking the focus); false lets the running timer fade it out.
    void setLoading(bool shouldShow);

    bool isLoading() const { return loading; }
    float getFadeLevel() const { return alpha; }
    float getSpinnerAngle() const { return angle; }

    void paint(juce::Graphics& g) override;
    void timerCallback() override;

private:
    float angle = 0.0f; // degrees, clockwise from 12 o'clock
    float alpha = 0.0f; // 0..1, how far faded in
    bool loading = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LoadingOverlay)
};
} // namespace halvek
