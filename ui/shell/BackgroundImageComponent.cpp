/*
 * Paints the skin manager's background image and a tinted veil over it. The constructor subscribes
 * to the shared manager and the destructor unsubscribes; a change merely triggers a repaint,
 * because paint reads the image, its transform and the panel alpha afresh and caches nothing.
 */
#include "ui/shell/BackgroundImageComponent.h"

#include "storage/SkinManager.h"

namespace halvek
{
namespace
{
const juce::Colour veilColour{0xff14161a}; // the editor's own background
constexpr float veilStrength = 0.35f;
} // namespace

BackgroundImageComponent::BackgroundImageComponent()
{
    setInterceptsMouseClicks(false, false);
    SkinManager::getInstance().addChangeListener(this);
}

BackgroundImageComponent::~BackgroundImageComponent()
{
    SkinManager::getInstance().removeChangeListener(this);
}

void BackgroundImageComponent::changeListenerCallback(juce::ChangeBroadcaster*)
{
    repaint();
}

void BackgroundImageComponent::paint(juce::Graphics& g)
{
    auto& skins = SkinManager::getInstance();
    const auto image = skins.getBackgroundImage();
    if (!image.isValid())
        return;

    const auto area = getLocalBounds().toFloat();
    const auto placed = SkinManager::computeImageBounds(image, skins.getBackgroundTransform(), area);
    // The rectangle already holds the final placement, so the image fills it exactly.
    g.drawImage(image, placed, juce::RectanglePlacement::stretchToFit);

    const auto* skin = skins.getActiveSkin();
    // A panel alpha of 0.5 gives 0.175; no active skin gives no veil.
    const float alpha = veilStrength * (skin != nullptr ? skin->panelAlpha : 0.0f);
    if (alpha <= 0.0f)
        return;
    g.setColour(veilColour.withAlpha(alpha));
    g.fillRect(area);
}
} // namespace halvek
