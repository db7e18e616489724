#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace halvek
{
// The metronome pop-over under the tempo chip: start/stop, time signature and click volume. It
// keeps no metronome state: the owner fills it with setState when it opens it and turns the
// callbacks into processor calls. While visible it watches every mouse-down in its window and asks
// to be dismissed for one outside itself. It is one of the window's pop-ups (markAsPopup).
class MetronomePanel : public juce::Component
{
public:
    MetronomePanel();
    ~MetronomePanel() override;

    std::function<void(bool running)> onRunningChanged;
    std::function<void(int beats, int unit)> onTimeSignatureChanged;
    std::function<void(float volume)> onVolumeChanged;
    std::function<void()> onDismiss;

    juce::TextButton startButton{"Start"};
    juce::Label beatLabel{{}, "Beat"};
    juce::ComboBox signatureBox;
    juce::Label volLabel{{}, "Vol"};
    juce::Slider volumeSlider;

    // Fills the controls without calling any callback. A signature outside the table shows 4/4.
    void setState(bool running, int beats, int unit, bool signatureEditable, float volume);

    // True while the panel watches its window's mouse-downs (from just after it became visible
    // until it is hidden).
    bool isWatchingOutsideClicks() const noexcept { return watching; }

    // The combo id of a time signature: 1..6, or 3 (4/4) for a pair the table does not hold.
    static int signatureIdFor(int beats, int unit) noexcept;

    void mouseDown(const juce::MouseEvent& e) override;
    // Escape asks to be dismissed; the editor drops every other key while the panel is up.
    bool keyPressed(const juce::KeyPress& key) override;
    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void stopListening();

    juce::WeakReference<juce::Component> listenTarget;
    bool watching = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE(MetronomePanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MetronomePanel)
};
} // namespace halvek
