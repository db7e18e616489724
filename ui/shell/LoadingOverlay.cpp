/*
 * Drives the fade and the spinner from one timer. setLoading records the wanted state and, for
 * true, starts the timer. timerCallback then moves alpha towards that state, turns the arc and
 * stops the timer once the fade-out reaches zero. paint multiplies its opacities by alpha, so
 * backdrop, arc and text fade together.
 */
#include "ui/shell/LoadingOverlay.h"

namespace halvek
{
namespace
{
constexpr int frameRateHz = 30;
constexpr float fadeStep = 0.08f;
constexpr float turnStep = 10.0f;
constexpr float spinnerRadius = 24.0f;
constexpr float arcRadians = 4.3982296f; // 252 degrees
} // namespace

LoadingOverlay::LoadingOverlay()
{
    setInterceptsMouseClicks(true, true);
    setVisible(false);
}

LoadingOverlay::~LoadingOverlay()
{
    stopTimer();
}

void LoadingOverlay::setLoading(bool shouldShow)
{
    if (shouldShow == loading)
        return;
    loading = shouldShow;
    if (loading)
    {
        angle = 0.0f;
        alpha = 0.0f;
        setVisible(true);
        toFront(false);
        startTimerHz(frameRateHz);
    }
}

void LoadingOverlay::timerCallback()
{
    if (loading)
        alpha = juce::jmin(alpha + fadeStep, 1.0f);
    else
    {
        // The timer keeps running after setLoading(false). From full, 1.0 / 0.08 takes 13 ticks,
        // about 0.43 s at 30 Hz, and until then the overlay stays visible and keeps taking the
        // clicks.
        alpha -= fadeStep;
        if (alpha <= 0.0f)
        {
            alpha = 0.0f;
            setVisible(false);
            stopTimer();
            return;
        }
    }
    angle += turnStep;
    // Keeps the angle below 360: 350 plus a step of 10 wraps to 0.
    if (angle >= 360.0f)
        angle -= 360.0f;
    repaint();
}

void LoadingOverlay::paint(juce::Graphics& g)
{
    if (alpha <= 0.0f)
        return;
    const auto bounds = getLocalBounds().toFloat();
    const auto centre = bounds.getCentre();

    g.setColour(juce::Colours::black.withAlpha(0.6f * alpha));
    g.fillRect(bounds);

    const float start = juce::degreesToRadians(angle);
    juce::Path arc;
    arc.addCentredArc(centre.x, centre.y, spinnerRadius, spinnerRadius, 0.0f, start, start + arcRadians, true);
    g.setColour(juce::Colours::white.withAlpha(0.9f * alpha));
    g.strokePath(arc, juce::PathStrokeType(3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour(juce::Colours::white.withAlpha(0.8f * alpha));
    g.setFont(juce::Font(14.0f));
    g.drawText(loadingText, juce::Rectangle<float>(centre.x - 60.0f, centre.y + 36.0f, 120.0f, 20.0f),
               juce::Justification::centred, true);
}
} // namespace halvek
