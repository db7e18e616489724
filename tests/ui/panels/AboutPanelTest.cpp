#include "ui/panels/AboutPanel.h"

#include "PanelTestSupport.h"
#include "support/GuiTestSupport.h"

#include <gtest/gtest.h>

using halvek::AboutPanel;
using juce::AudioProcessor;
namespace t = sorvane::test;

TEST(AboutPanel, TrademarkLineFollowsThePluginFormat)
{
    const struct
    {
        AudioProcessor::WrapperType type;
        const char* text;
    } cases[] = {
        {AudioProcessor::wrapperType_VST3, "VST is a trademark of Steinberg Media Technologies GmbH."},
        {AudioProcessor::wrapperType_AudioUnit, "Audio Units is a trademark of Apple Inc."},
        {AudioProcessor::wrapperType_AudioUnitv3, "Audio Units is a trademark of Apple Inc."},
        {AudioProcessor::wrapperType_AAX, "AAX is a trademark of Avid Technology, Inc."},
        {AudioProcessor::wrapperType_Standalone, ""},
        {AudioProcessor::wrapperType_Undefined, ""},
        {AudioProcessor::wrapperType_VST, ""},
        {AudioProcessor::wrapperType_LV2, ""},
    };
    // A new panel for each case, since the format is a constructor argument. Both Audio Unit types
    // share one line, while formats without a line must give an empty label rather than a leftover
    // or default text.
    for (const auto& c : cases)
    {
        t::RecordingLauncher launcher;
        AboutPanel panel(c.type, launcher);
        EXPECT_EQ(panel.trademarkLabel.getText(), c.text) << (int) c.type;
        EXPECT_EQ(panel.titleLabel.getText(), "Sorvane");
        // The build's project version, the one the plug-in reports to hosts.
        EXPECT_EQ(panel.versionLabel.getText(), "Version " SORVANE_PROJECT_VERSION);
        EXPECT_EQ(panel.websiteButton.getButtonText(), "Visit Website");
        EXPECT_EQ(panel.closeButton.getButtonText(), "Close");
        // No font fallback: every fixed text needs its glyphs in the embedded Inter.
        for (const auto& text :
             {panel.trademarkLabel.getText(), panel.titleLabel.getText(), panel.versionLabel.getText(),
              panel.websiteButton.getButtonText(), panel.closeButton.getButtonText()})
            EXPECT_EQ(t::missingGlyphs(text), "") << text;
    }
}

TEST(AboutPanel, CardSitsInTheMiddleWithItsControls)
{
    t::RecordingLauncher launcher;
    AboutPanel panel(AudioProcessor::wrapperType_VST3, launcher);
    panel.setBounds(0, 0, 1066, 600);
    // Centre 533, 300.
    EXPECT_EQ(panel.getCardBounds(), juce::Rectangle<int>(303, 120, 460, 360));
    // Positions are the panel's, not the card's: the trademark line is inset 24 on both sides (303
    // + 24 = 327, 460 - 48 = 412). The two buttons with the 12 between them take 272, so they
    // start at 303 + (460 - 272) / 2 = 397.
    EXPECT_EQ(panel.titleLabel.getBounds(), juce::Rectangle<int>(303, 308, 460, 30));
    EXPECT_EQ(panel.versionLabel.getBounds(), juce::Rectangle<int>(303, 342, 460, 22));
    EXPECT_EQ(panel.trademarkLabel.getBounds(), juce::Rectangle<int>(327, 384, 412, 16));
    EXPECT_EQ(panel.websiteButton.getBounds(), juce::Rectangle<int>(397, 436, 130, 32));
    EXPECT_EQ(panel.closeButton.getBounds(), juce::Rectangle<int>(539, 436, 130, 32));
    // The card is drawn, dimmed around it, and the trademark line fits on its one line.
    const auto image = t::snapshot(panel);
    EXPECT_TRUE(t::anyPixelDiffers(image, {303 + 155, 120 + 24, 150, 150}, juce::Colour(0xff1c1c1c), 24)); // logo
    EXPECT_LE(juce::Font(11.0f).getStringWidthFloat(panel.trademarkLabel.getText()), 412.0f);
}

TEST(AboutPanel, ClosesOnCloseEscapeAndClicksOutsideOnly)
{
    t::RecordingLauncher launcher;
    t::EditorStandIn window;
    AboutPanel panel(AudioProcessor::wrapperType_Standalone, launcher);
    t::placeInWindow(window, panel);

    // The last point lies one pixel left of and above the card's corner at 303, 120, so an edge
    // that is off by one shows up here.
    const juce::Point<float> outside[] = {{10, 300}, {1050, 300}, {533, 20}, {533, 590}, {302, 119}};
    for (const auto p : outside)
    {
        // The click before has hidden the panel, so each point needs it shown again.
        panel.setVisible(true);
        t::clickAt(window, p);
        EXPECT_FALSE(panel.isVisible()) << p.toString();
    }

    panel.setVisible(true);
    // Two points near opposite corners of the card and one in the gap between the trademark line
    // and the buttons, so that no control takes the click.
    for (const auto p : {juce::Point<float>(320, 140), juce::Point<float>(760, 470), juce::Point<float>(533, 420)})
        t::clickAt(window, p);
    EXPECT_TRUE(panel.isVisible());

    EXPECT_FALSE(panel.keyPressed(t::key('a')));
    EXPECT_FALSE(panel.keyPressed(t::key(juce::KeyPress::returnKey)));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(t::pressKey(panel, t::key(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(panel.isVisible());

    panel.setVisible(true);
    panel.closeButton.triggerClick();
    // triggerClick only posts the click; the panel is still open until the message has run.
    t::runPostedMessages();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(window.shortcuts.isEmpty()); // Escape was the card's, not the window's
}

TEST(AboutPanel, VisitWebsiteAsksTheLauncherForTheMakersPage)
{
    t::RecordingLauncher launcher;
    AboutPanel panel(AudioProcessor::wrapperType_VST3, launcher);
    panel.setBounds(0, 0, 1066, 600);
    panel.setVisible(true);
    t::clickAt(panel, panel.websiteButton.getBounds().getCentre().toFloat());
    ASSERT_EQ(launcher.webPages.size(), 1);
    EXPECT_EQ(launcher.webPages[0], halvek::ExternalLauncher::makerWebPageAddress);
    // Asking for the page must not close the card.
    EXPECT_TRUE(panel.isVisible());
}
