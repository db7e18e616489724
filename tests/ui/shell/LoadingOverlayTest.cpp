/*
 * Drives the loading overlay by timer ticks and checks its fade level, spinner angle, visibility,
 * click target and pixels. Calling setLoading(true) shows the overlay and starts its timer, while
 * setLoading(false) just turns the fade round: the ticks that follow bring the level to 0, and
 * then the component hides and its timer stops. The first three tests put it over a click-counting
 * panel in Window; the drawing test uses a bare overlay.
 */
#include "ui/shell/LoadingOverlay.h"

#include "support/EditorStandIn.h"
#include "support/GuiTestSupport.h"

#include <gtest/gtest.h>

using halvek::LoadingOverlay;
namespace t = sorvane::test;

namespace
{
// The editor's content with the overlay above a panel, full size.
struct Window : juce::Component
{
    Window()
    {
        setBounds(0, 0, 1066, 600);
        setVisible(true);
        panel.setBounds(getLocalBounds());
        overlay.setBounds(getLocalBounds());
        addAndMakeVisible(panel);
        // addChildComponent leaves the overlay hidden, so a test starts in the idle state. Added
        // after the panel, it has child index 1 and lies in front once shown.
        addChildComponent(overlay);
    }
    sorvane::test::ClickCounter panel;
    LoadingOverlay overlay;
};
} // namespace

TEST(LoadingOverlay, FadesInAndOutInTicks)
{
    Window w;
    auto& o = w.overlay;
    EXPECT_FALSE(o.isVisible());
    EXPECT_FALSE(o.isTimerRunning());

    o.setLoading(true);
    EXPECT_TRUE(o.isVisible());
    EXPECT_TRUE(o.isTimerRunning());
    EXPECT_EQ(w.getIndexOfChildComponent(&o), 1) << "in front of the panels";
    struct Step
    {
        int ticks;
        float fade, angle;
    } fadeIn[] = {{1, 0.08f, 10.0f}, {5, 0.48f, 60.0f},  {6, 0.96f, 120.0f},
                  {1, 1.0f, 130.0f}, {22, 1.0f, 350.0f}, {1, 1.0f, 0.0f}}; // 13 ticks to full; one turn in 36
    // The steps add up on one overlay: 1, 6, 12, 13, 35 and 36 ticks. Each tick adds 0.08, so 12
    // give 0.96 and the 13th stops at 1 instead of 1.04.
    for (const auto& s : fadeIn)
    {
        t::tick(o, s.ticks);
        EXPECT_NEAR(o.getFadeLevel(), s.fade, 1e-4f);
        EXPECT_NEAR(o.getSpinnerAngle(), s.angle, 1e-3f);
    }

    // The editor's timer says "still loading" on every tick: nothing restarts.
    for (int i = 0; i < 5; ++i)
    {
        o.setLoading(true);
        t::tick(o);
    }
    EXPECT_FLOAT_EQ(o.getFadeLevel(), 1.0f);
    // The angle had wrapped to 0, so five ticks of 10 degrees give 50. A restart on each call
    // would leave it at 10.
    EXPECT_NEAR(o.getSpinnerAngle(), 50.0f, 1e-3f);

    o.setLoading(false);
    t::tick(o, 12);
    // 1 - 12 * 0.08 = 0.04, so one tick is still to go before the overlay may hide.
    EXPECT_NEAR(o.getFadeLevel(), 0.04f, 1e-4f);
    EXPECT_TRUE(o.isVisible());
    t::tick(o);
    EXPECT_FLOAT_EQ(o.getFadeLevel(), 0.0f);
    EXPECT_FALSE(o.isVisible());
    EXPECT_FALSE(o.isTimerRunning());

    o.setLoading(false);
    EXPECT_FALSE(o.isTimerRunning()) << "false again changes nothing";
}

TEST(LoadingOverlay, LoadingAgainDuringTheFadeOutStartsOverFromNothing)
{
    Window w;
    auto& o = w.overlay;
    o.setLoading(true);
    t::tick(o, 20);
    o.setLoading(false);
    t::tick(o, 4);
    // The 20 ticks end at the cap of 1, and four down give 1 - 4 * 0.08 = 0.68.
    EXPECT_NEAR(o.getFadeLevel(), 0.68f, 1e-4f);
    o.setLoading(true);
    EXPECT_FLOAT_EQ(o.getFadeLevel(), 0.0f);
    EXPECT_FLOAT_EQ(o.getSpinnerAngle(), 0.0f);
    t::tick(o);
    EXPECT_NEAR(o.getFadeLevel(), 0.08f, 1e-4f);
}

TEST(LoadingOverlay, SwallowsClicksWhileShown)
{
    Window w;
    auto& o = w.overlay;
    const juce::Point<float> at{500.0f, 300.0f};
    EXPECT_EQ(t::clickAt(w, at), &w.panel);

    o.setLoading(true);
    t::tick(o, 2);
    EXPECT_EQ(t::clickAt(w, at), &o);
    o.setLoading(false);
    t::tick(o, 1);
    EXPECT_EQ(t::clickAt(w, at), &o) << "also while fading out";
    t::tick(o, 20);
    EXPECT_EQ(t::clickAt(w, at), &w.panel);
    // The first and last clicks reached the panel; the two between them stopped at the overlay.
    EXPECT_EQ(w.panel.clicks, 2);
}

TEST(LoadingOverlay, DrawsNothingFadedOutAndDimsWithASpinnerFadedIn)
{
    LoadingOverlay o;
    o.setBounds(0, 0, 200, 160);
    const auto blank = t::snapshot(o);
    EXPECT_FALSE(t::anyPixelDiffers(blank, blank.getBounds(), juce::Colours::transparentBlack, 0));

    o.setLoading(true);
    t::tick(o, 13);
    const auto shown = t::snapshot(o);
    EXPECT_EQ(shown.getPixelAt(5, 5), juce::Colours::black.withAlpha(0.6f));
    // After 13 ticks the arc runs clockwise from 130 degrees (12 o'clock is 0) for 252 degrees, to 22.
    const auto at = [&](float degrees)
    {
        const auto p =
            juce::Point<float>(100.0f, 80.0f).getPointOnCircumference(24.0f, juce::degreesToRadians(degrees));
        return shown.getPixelAt(juce::roundToInt(p.x), juce::roundToInt(p.y));
    };
    EXPECT_GT(at(200.0f).getBrightness(), 0.8f);
    EXPECT_GT(at(10.0f).getBrightness(), 0.8f);
    // 100 degrees lies in the gap of the arc, between its end at 22 and its start at 130.
    EXPECT_LT(at(100.0f).getBrightness(), 0.1f);
    // "Loading..." under the spinner.
    EXPECT_TRUE(t::anyPixelDiffers(shown, {40, 116, 120, 20}, juce::Colours::black.withAlpha(0.6f), 40));
}
