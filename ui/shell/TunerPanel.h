#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// The full-window tuner: it dims the editor and shows on a centred card the note, its octave, a
// ±50-cent meter and the reference pitch, mute and close controls. It detects nothing itself: the
// owner's timer hands it each detector result through setPitch. The reference and the mute choice
// live as long as the panel.
class TunerPanel : public juce::Component
{
public:
    TunerPanel();

    std::function<void(bool mute)> onMuteChanged;
    std::function<void()> onClose;

    // One detector result. A reading is held through eight results without a pitch and cleared by
    // the ninth; a reading of 0 Hz counts as a pitch but keeps the last note.
    void setPitch(bool hasPitch, float frequencyHz);
    bool isMuteEnabled() const { return muteToggle.getToggleState(); }

    // What the panel shows now.
    bool hasPitch() const noexcept { return pitchShown; }
    float getFrequency() const noexcept { return frequency; }
    int getNoteIndex() const noexcept { return noteIndex; }
    juce::String getNoteName() const;
    int getOctave() const noexcept { return octave; }
    float getCents() const noexcept { return cents; }
    bool isInTune() const noexcept;
    // The text under the meter: "IN TUNE", the frequency ("446.0 Hz") or "Play a single note".
    juce::String getStatusText() const;

    juce::Rectangle<int> getCardBounds() const noexcept;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    // Escape closes the tuner, as it closes every panel over the window.
    bool keyPressed(const juce::KeyPress& key) override;

    juce::Slider referenceSlider;
    juce::Label referenceLabel{{}, "A4"};
    juce::ToggleButton muteToggle{"Mute while tuning"};
    juce::TextButton closeButton{"Close"};

private:
    struct Inner
    {
        int left, top, width, height;
    };
    Inner innerArea() const noexcept;
    void updateNote();

    bool pitchShown = false;
    float frequency = 0.0f;
    int noteIndex = 9;
    int octave = 4;
    float cents = 0.0f;
    int holdCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TunerPanel)
};
} // namespace halvek
