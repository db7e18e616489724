#pragma once

#include "ui/panels/ExternalLauncher.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace halvek
{
// The About card: the maker's logo, the product name and version, the trademark line of the plug-in
// format the host loaded, the maker's web page and "Close". It covers the editor, dims it and hides
// itself on "Close", Escape or a click outside the card. Message thread only.
class AboutPanel : public juce::Component
{
public:
    static constexpr const char* productName = "Sorvane";
    static constexpr int cardWidth = 460;
    static constexpr int cardHeight = 360;

    explicit AboutPanel(juce::AudioProcessor::WrapperType wrapperType,
                        ExternalLauncher& launcher = ExternalLauncher::system());
    ~AboutPanel() override;

    // The trademark notice for a plug-in format; empty for the standalone program and the rest.
    static juce::String trademarkFor(juce::AudioProcessor::WrapperType wrapperType);

    // The 460 x 360 card, centred.
    juce::Rectangle<int> getCardBounds() const;

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

    juce::Label titleLabel, versionLabel, trademarkLabel;
    juce::TextButton websiteButton{"Visit Website"}, closeButton{"Close"};

private:
    ExternalLauncher& launcher;
    std::unique_ptr<juce::Drawable> logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AboutPanel)
};
} // namespace halvek
