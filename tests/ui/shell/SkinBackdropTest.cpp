/*
 * Checks by pixel how the backdrop image and the top bar draw from the active skin. Each test
 * changes the process-wide skin manager, then takes a snapshot of a component and compares chosen
 * points with colours worked out by hand. The components are not told of a change by the tests, so
 * a snapshot has to show the manager's state at that moment. Because that state is shared, the
 * fixture drops the active skin after each test.
 */
#include "storage/SkinManager.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"
#include "ui/shell/BackgroundImageComponent.h"
#include "ui/shell/TopBar.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour red(0xffff0000), blue(0xff0000ff);

// The process-wide skin manager with a fresh user skin active; no skin active afterwards.
struct SkinBackdrop : ::testing::Test
{
    void TearDown() override { skins().setActiveSkin({}); }

    static halvek::SkinManager& skins() { return halvek::SkinManager::getInstance(); }

    // Returns void because the fatal assertions need it; they leave this helper, not the test that
    // called it.
    static void useNewSkin(bool withImage)
    {
        ASSERT_TRUE(skins().createSkin("Backdrop").isNotEmpty());
        if (!withImage)
            return;
        // Left half red, right half blue, twice as wide as high.
        juce::Image image(juce::Image::ARGB, 100, 50, true);
        {
            // The block ends the drawing before the image is encoded.
            juce::Graphics g(image);
            g.fillAll(red);
            g.setColour(blue);
            g.fillRect(50, 0, 50, 50);
        }
        const auto file = sorvane::test::makeScratchFolder("skin-image").getChildFile("two.png");
        juce::FileOutputStream out(file);
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
        // The stream is still open when the import reads the file, so its buffer has to be on disk
        // by then.
        out.flush();
        ASSERT_TRUE(skins().importImageForTarget("chain", file));
    }

    // Alpha is compared too, so an opaque colour never passes for a transparent one.
    static bool near(juce::Colour a, juce::Colour b, int tolerance = 3)
    {
        return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
               std::abs(a.getBlue() - b.getBlue()) <= tolerance && std::abs(a.getAlpha() - b.getAlpha()) <= tolerance;
    }
};
} // namespace

TEST_F(SkinBackdrop, BackgroundDrawsNothingWithoutASkinOrWithoutAnImage)
{
    halvek::BackgroundImageComponent background;
    background.setSize(200, 100);
    // Both start as true, so a false can only come from the call.
    bool self = true, children = true;
    background.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self || children);
    const auto clear = juce::Colours::transparentBlack;
    EXPECT_FALSE(sorvane::test::anyPixelDiffers(sorvane::test::snapshot(background), {0, 0, 200, 100}, clear, 0));

    useNewSkin(false);
    skins().setPanelAlpha(1.0f); // a veil only ever lies over an image
    EXPECT_FALSE(sorvane::test::anyPixelDiffers(sorvane::test::snapshot(background), {0, 0, 200, 100}, clear, 0));
}

TEST_F(SkinBackdrop, BackgroundPlacesTheImageAndVeilsIt)
{
    useNewSkin(true);
    halvek::BackgroundImageComponent background;

    // 35 % of the way to the veil colour: red 255 becomes about 173, green 0 about 8 and blue 0
    // about 9.
    const auto veiled = [](juce::Colour c) { return c.interpolatedWith(juce::Colour(0xff14161a), 0.35f); };
    const auto veilAlone = juce::Colour(0xff14161a).withAlpha(0.35f);
    const auto clear = juce::Colours::transparentBlack;
    struct Probe
    {
        int x, y;
        juce::Colour expect;
    };
    struct Case
    {
        const char* what;
        // The first two numbers place the image's centre as fractions of the component, the third
        // scales it. At scale 1 the image is 200 x 100 here, so in a height of 200 it covers y 50
        // to 150, and the probes at y 20 and 180 fall in the empty bands.
        halvek::SkinImageTransform transform;
        float panelAlpha;
        int w, h;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"full width, bands above and below",
         {0.5f, 0.5f, 1.0f},
         0.0f,
         200,
         200,
         {{50, 100, red}, {150, 100, blue}, {100, 20, clear}, {100, 180, clear}}},
        {"veil at full panel alpha",
         {0.5f, 0.5f, 1.0f},
         1.0f,
         200,
         200,
         {{50, 100, veiled(red)}, {150, 100, veiled(blue)}, {100, 20, veilAlone}}},
        // 400 x 200 centred on (50, 50): red left of x 50, clipped at the edges.
        {"scale 2 off centre",
         {0.25f, 0.5f, 2.0f},
         0.0f,
         200,
         100,
         {{25, 50, red}, {75, 50, blue}, {199, 99, blue}, {0, 0, red}}},
    };
    for (const auto& c : cases)
    {
        // One component and one skin serve all the cases, so transform, alpha and size are set
        // again before each snapshot.
        skins().setTransformForTarget("chain", c.transform);
        skins().setPanelAlpha(c.panelAlpha);
        background.setSize(c.w, c.h);
        const auto image = sorvane::test::snapshot(background);
        for (const auto& p : c.probes)
            EXPECT_TRUE(near(image.getPixelAt(p.x, p.y), p.expect))
                << c.what << " at " << p.x << "," << p.y << ": " << image.getPixelAt(p.x, p.y).toDisplayString(true);
    }
}

TEST_F(SkinBackdrop, TopBarTurnsToGlassWithTheSkinsGlassAmount)
{
    halvek::TopBar bar;
    bar.setSize(1066, 50);
    bool self = true, children = true;
    bar.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self || children);

    struct Case
    {
        const char* what;
        bool skin;
        float glass;
        // Opacity falls by 115 over the whole glass range: 255 at 0, 140 at 1, and about 254 at
        // 0.01.
        int bodyAlpha;    // low in the bar, below any highlight
        bool highlighted; // the upper half is brighter than the body
    };
    const Case cases[] = {
        {"no skin", false, 0.0f, 255, false},
        {"glass 0", true, 0.0f, 255, false},
        {"glass 0.01", true, 0.01f, 254, false},
        {"glass 1", true, 1.0f, 140, true},
    };
    for (const auto& c : cases)
    {
        // Takes away the skin of the case before, so each case starts without one.
        skins().setActiveSkin({});
        if (c.skin)
        {
            useNewSkin(false);
            skins().setGlassAmount(c.glass);
        }
        const auto image = sorvane::test::snapshot(bar);
        const auto body = image.getPixelAt(500, 45);
        // Brightness is judged by alpha: with glass 1 the body has about 140, and the highlight
        // must add more than 8 to it.
        const auto upper = image.getPixelAt(500, 5);
        EXPECT_NEAR(body.getAlpha(), c.bodyAlpha, 1) << c.what;
        EXPECT_NEAR(body.getRed(), 0x23, 2) << c.what; // the gradient's lower colour
        if (c.highlighted)
            EXPECT_GT(upper.getAlpha(), body.getAlpha() + 8) << c.what;
        else
            EXPECT_NEAR(upper.getAlpha(), body.getAlpha(), 1) << c.what;
        // The bottom row is an opaque line whatever the glass amount, and the top row is lighter
        // than the one beneath it.
        EXPECT_EQ(image.getPixelAt(500, 49), juce::Colour(0xff3a3f48)) << c.what;
        EXPECT_GT(image.getPixelAt(500, 0).getRed(), image.getPixelAt(500, 1).getRed()) << c.what;
    }
}
