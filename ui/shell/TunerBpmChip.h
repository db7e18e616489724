#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// The top strip's tempo chip: a tuner icon across the top opens the tuner, a metronome icon below
// left opens the metronome pop-up, and the tempo below right can be typed while the host gives none.
class TunerBpmChip : public juce::Component
{
public:
    TunerBpmChip();

    // A tempo typed into the label (any positive number; the owner clamps it).
    std::function<void(double bpm)> onBpmChanged;
    std::function<void()> onTunerClick;
    std::function<void()> onMetronomeClick;

    // Shows the tempo ("120 BPM", "87.5 BPM"); typing is allowed only when `editable`. Ignored while
    // the user is typing, so the owner's timer never overwrites an entry in progress.
    void setBpm(double bpm, bool editable);
    void setMetronomeOn(bool on);
    bool isMetronomeOn() const noexcept { return metronomeOn; }

    // -1 none, 0 the tuner strip, 1 the metronome icon.
    int getHoverArea() const noexcept { return hoverArea; }
    int areaAt(juce::Point<float> position) const noexcept;
    juce::Rectangle<float> getTunerStripBounds() const noexcept;
    juce::Rectangle<float> getMetronomeBounds() const noexcept;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::Label bpmLabel;

private:
    struct Areas
    {
        juce::Rectangle<float> strip, lowerBand, square;
        float innerWidth;
    };
    Areas computeAreas() const noexcept;
    void setHover(int newHover);
    void handleTypedText();
    void fitFieldToTempo();

    bool metronomeOn = false;
    int hoverArea = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TunerBpmChip)
};
} // namespace halvek
