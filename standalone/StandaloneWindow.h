#pragma once

#include "standalone/StandaloneHolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace halvek
{
// The standalone program's window: the plug-in's editor, an "Options" menu in the title bar (audio
// settings, saving and loading a state, a reset) and a notice while the audio input is muted. It
// looks and behaves as JUCE's own standalone window, over StandaloneHolder instead of JUCE's holder.
class StandaloneWindow : public juce::DocumentWindow, private juce::Button::Listener
{
public:
    // settingsToUse (not owned, may be null) keeps the audio device, the plug-in's state and the
    // window's position.
    StandaloneWindow(const juce::String& title, juce::Colour backgroundColour, juce::PropertySet* settingsToUse);
    ~StandaloneWindow() override;

    juce::AudioProcessor* getAudioProcessor() const noexcept { return pluginHolder->processor.get(); }
    juce::AudioDeviceManager& getDeviceManager() const noexcept { return pluginHolder->deviceManager; }

    // Deletes and re-creates the plug-in in its default state.
    void resetToDefaultState();

    void closeButtonPressed() override;
    void resized() override;

    std::unique_ptr<StandaloneHolder> pluginHolder;

private:
    class MainContentComponent;
    class DecoratorConstrainer;

    void updateContent();
    void buttonClicked(juce::Button*) override;
    void handleMenuResult(int result);
    juce::Rectangle<int> initialBounds() const;

    juce::TextButton optionsButton;
    std::unique_ptr<DecoratorConstrainer> decoratorConstrainer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StandaloneWindow)
};
} // namespace halvek
