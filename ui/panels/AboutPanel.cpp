/*
 * Builds and paints a modal-looking card over a dimmed background. The card is painted by the
 * panel itself, while the labels and buttons are child components laid over it, so paint and
 * resized must agree on the same geometry. Both start from the centre of the panel: paint through
 * getCardBounds, resized through fixed offsets. Closing means hiding: the close button, Escape and
 * a click outside the card each call setVisible(false), and the object stays ready to be shown
 * again.
 */
#include "ui/panels/AboutPanel.h"

#include <BinaryData.h>

namespace halvek
{
namespace
{
void styleLabel(juce::Label& label, const juce::String& text, const juce::Font& font, juce::Colour colour)
{
    label.setText(text, juce::dontSendNotification);
    label.setFont(font);
    label.setColour(juce::Label::textColourId, colour);
    label.setJustificationType(juce::Justification::centred);
    // Clicks on a label fall through to the panel, which finds them inside the card and stays
    // open.
    label.setInterceptsMouseClicks(false, false);
}

void styleButton(juce::TextButton& button, juce::Colour background, juce::Colour text)
{
    button.setColour(juce::TextButton::buttonColourId, background);
    button.setColour(juce::TextButton::textColourOffId, text);
    button.setColour(juce::TextButton::textColourOnId, text);
}
} // namespace

// The launcher is kept by reference and used at each click on the website button, so it must
// outlive the panel.
AboutPanel::AboutPanel(juce::AudioProcessor::WrapperType wrapperType, ExternalLauncher& launcherToUse)
    : launcher(launcherToUse)
{
    setInterceptsMouseClicks(true, true);
    setWantsKeyboardFocus(true);

    logo = juce::Drawable::createFromImageData(BinaryData::halveksound_logo_white_png,
                                               (size_t) BinaryData::halveksound_logo_white_pngSize);

    styleLabel(titleLabel, productName, juce::Font(24.0f, juce::Font::bold), juce::Colours::white);
    // The build's project version, which the plug-in also reports to hosts.
    styleLabel(versionLabel, juce::String("Version ") + JucePlugin_VersionString, juce::Font(15.0f, juce::Font::bold),
               juce::Colour(0xffff6b7a));
    styleLabel(trademarkLabel, trademarkFor(wrapperType), juce::Font(11.0f), juce::Colour(0xff808080));
    styleButton(websiteButton, juce::Colour(0xff3a1216), juce::Colour(0xffff6b7a));
    styleButton(closeButton, juce::Colour(0xff333333), juce::Colours::white);

    websiteButton.onClick = [this] { launcher.openWebPage(ExternalLauncher::makerWebPage()); };
    closeButton.onClick = [this] { setVisible(false); };

    for (auto* c : std::initializer_list<juce::Component*>{&titleLabel, &versionLabel, &trademarkLabel, &websiteButton,
                                                           &closeButton})
        addAndMakeVisible(c);
}

AboutPanel::~AboutPanel() = default;

juce::String AboutPanel::trademarkFor(juce::AudioProcessor::WrapperType wrapperType)
{
    switch (wrapperType)
    {
    case juce::AudioProcessor::wrapperType_VST3:
        return "VST is a trademark of Steinberg Media Technologies GmbH.";
    case juce::AudioProcessor::wrapperType_AudioUnit:
    case juce::AudioProcessor::wrapperType_AudioUnitv3:
        return "Audio Units is a trademark of Apple Inc.";
    case juce::AudioProcessor::wrapperType_AAX:
        return "AAX is a trademark of Avid Technology, Inc.";
    default:
        return {};
    }
}

juce::Rectangle<int> AboutPanel::getCardBounds() const
{
    // The card reaches 230 to each side of the centre and 180 above and below it. The offsets in
    // resized rely on these halves, so a new card size needs new offsets there.
    const auto centre = getLocalBounds().getCentre();
    return {centre.x - cardWidth / 2, centre.y - cardHeight / 2, cardWidth, cardHeight};
}

void AboutPanel::mouseDown(const juce::MouseEvent& e)
{
    if (e.eventComponent == this && !getCardBounds().contains(e.getPosition()))
        setVisible(false);
}

bool AboutPanel::keyPressed(const juce::KeyPress& key)
{
    // Returning false passes other keys on to the parent components.
    if (!key.isKeyCode(juce::KeyPress::escapeKey))
        return false;
    setVisible(false);
    return true;
}

void AboutPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xcc000000));

    const auto card = getCardBounds().toFloat();
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff1f1f1f), card.getX(), card.getY(), juce::Colour(0xff141414),
                                           card.getX(), card.getBottom(), false));
    g.fillRoundedRectangle(card, 12.0f);
    g.setColour(juce::Colour(0x44ffffff));
    g.drawRoundedRectangle(card, 12.0f, 1.0f);

    // The logo is null when the image data cannot be decoded; the card is then drawn without it.
    // Its left inset of 155 centres it: (460 - 150) / 2.
    if (logo != nullptr)
        logo->drawWithin(g, {card.getX() + 155.0f, card.getY() + 24.0f, 150.0f, 150.0f},
                         juce::RectanglePlacement::centred, 1.0f);

    g.setColour(juce::Colour(0x22ffffff));
    g.drawLine(card.getX() + 24.0f, card.getY() + 282.0f, card.getX() + 436.0f, card.getY() + 282.0f, 1.0f);
}

void AboutPanel::resized()
{
    // The card's top is at c.y - 180, so the title at c.y + 8 starts 188 down the card, below the
    // logo's end at 174. The buttons with their gap take 130 + 12 + 130 = 272, hence the start at
    // c.x - 136.
    const auto c = getLocalBounds().getCentre();
    titleLabel.setBounds(c.x - 230, c.y + 8, 460, 30);
    versionLabel.setBounds(c.x - 230, c.y + 42, 460, 22);
    trademarkLabel.setBounds(c.x - 206, c.y + 84, 412, 16);
    websiteButton.setBounds(c.x - 136, c.y + 136, 130, 32);
    closeButton.setBounds(c.x + 6, c.y + 136, 130, 32);
}
} // namespace halvek
