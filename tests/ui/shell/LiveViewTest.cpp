// The Live view's names under their soft shadows: a part of the display repainted alone (under the
// tuner's card, a closing pop-up) must look as it does when the whole display is painted, and the
// display must follow every change of its names and size.

#include "ui/shell/LiveView.h"

#include "support/GuiTestSupport.h"
#include "ui/shell/SorvaneLookAndFeel.h"
#include "ui/shell/ThemeScope.h"

#include <gtest/gtest.h>

namespace t = sorvane::test;

namespace
{
struct LiveDisplay : ::testing::Test
{
    LiveDisplay()
    {
        view.setBounds(0, 0, 966, 420);
        name(view, "Factory", "Classic Rock", "Crunch Rhythm");
    }

    static void name(halvek::LiveView& v, const juce::String& bank, const juce::String& song,
                     const juce::String& preset)
    {
        v.bankName = bank;
        v.songName = song;
        v.presetName = preset;
        v.repaint();
    }

    // The display painted only inside `area` over a copy of `picture`, as a window repaints a part.
    static juce::Image repaintedPart(halvek::LiveView& v, const juce::Image& picture, juce::Rectangle<int> area)
    {
        auto copy = picture.createCopy();
        copy.clear(area);
        juce::LowLevelGraphicsSoftwareRenderer context(copy, {}, juce::RectangleList<int>(area));
        juce::Graphics g(context);
        v.paintEntireComponent(g, true);
        return copy;
    }

    static int differingPixels(const juce::Image& a, const juce::Image& b)
    {
        return differingPixels(a, b, a.getBounds());
    }

    static int differingPixels(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                    ++count;
        return count;
    }

    juce::Component themeHolder;
    sorvane::theme::ThemeScope theme{themeHolder};
    halvek::LiveView view;
};
} // namespace

TEST_F(LiveDisplay, APartRepaintedAloneLooksAsInTheWholeDisplay)
{
    const auto whole = t::snapshot(view);
    const auto boxes = view.computeBoxes();
    // Strips that cut through the song and the preset names and their shadows, as the tuner's card
    // and smaller pop-ups do.
    const juce::Rectangle<int> parts[] = {
        {258, 110, 480, 360},
        boxes.preset.withTrimmedLeft(boxes.preset.getWidth() / 2 - 40).withWidth(80),
        boxes.song.withTrimmedTop(boxes.song.getHeight() / 2).withHeight(12),
    };
    for (const auto& part : parts)
    {
        SCOPED_TRACE(part.toString());
        ASSERT_TRUE(t::anyPixelDiffers(whole, part, juce::Colours::transparentBlack, 0)) << "the part shows a name";
        const auto repainted = repaintedPart(view, whole, part);
        // JUCE's path filling folds an outline that crosses the side of the clip into the column at
        // that side, so those two columns may differ by a shade whatever the display does.
        EXPECT_EQ(differingPixels(repainted, whole, part.reduced(1, 0)), 0);
    }
}

TEST_F(LiveDisplay, FollowsEveryChangeOfItsNamesAndSize)
{
    t::snapshot(view); // what the display has drawn so far must not linger

    struct Case
    {
        const char *bank, *song, *preset;
        int width, height;
    };
    const Case cases[] = {
        {"Factory", "Classic Rock", "Lead Boost", 966, 420},    {"Factory", "Blues", "Lead Boost", 966, 420},
        {"Live 2027", "Blues", "Lead Boost", 966, 420},         {"Live 2027", "Blues", "Lead Boost", 966, 210},
        {"Live 2027", "Blues", "Lead Boost", 600, 90},          {"", "", "", 966, 420},
        {"Factory", "Classic Rock", "Crunch Rhythm", 966, 420},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.preset) + " " + juce::String(c.width) + "x" + juce::String(c.height));
        view.setSize(c.width, c.height);
        name(view, c.bank, c.song, c.preset);
        halvek::LiveView fresh;
        fresh.setSize(c.width, c.height);
        name(fresh, c.bank, c.song, c.preset);
        for (const float scale : {1.0f, 2.0f})
            EXPECT_EQ(differingPixels(t::snapshot(view, scale), t::snapshot(fresh, scale)), 0) << scale;
    }
}

// A long preset name (users name presets after their captures) gets smaller to fit, keeping its
// letters' shape down to the size the rack's gear names go to; only a name longer still is cut, and
// its row's tooltip shows it whole.
TEST_F(LiveDisplay, LongNamesGetSmallerNeverNarrower)
{
    // Width over height of the name's white letters drawn in the preset row.
    const auto drawnRatio = [this]
    {
        const auto image = t::snapshot(view);
        const auto box = view.computeBoxes().preset;
        juce::Rectangle<int> ink;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                if (const auto p = image.getPixelAt(x, y); p.getAlpha() > 200 && p.getBrightness() > 0.7f)
                    ink = ink.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : ink.getUnion({x, y, 1, 1});
        return ink.isEmpty() ? 0.0f : (float) ink.getWidth() / (float) ink.getHeight();
    };
    // The same for the name set in the preset row's font, as wide as it wants.
    const auto naturalRatio = [](const juce::String& text)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(juce::Font(100.0f, juce::Font::bold), text, 0.0f, 0.0f);
        juce::Path outline;
        glyphs.createPath(outline);
        const auto bounds = outline.getBounds();
        return bounds.getWidth() / bounds.getHeight();
    };

    struct Case
    {
        const char* preset;
        bool whole;
    };
    const Case cases[] = {
        {"Crunch Rhythm", true},
        {"JCM800 2203 Lead Channel Gain 7 SM57 Cap Edge", true},
        {"Twin Reverb Vibrato Channel Bright Switch On Jumpered With The Normal Channel SM57 Cap Edge Room", true},
    };
    for (const auto& c : cases)
    {
        name(view, "Factory", "Classic Rock", c.preset);
        const float drawn = drawnRatio(), natural = naturalRatio(c.preset);
        EXPECT_NEAR(drawn / natural, 1.0f, 0.08f) << c.preset << ": drawn " << drawn << ", natural " << natural;
        EXPECT_EQ(view.tooltipAt(view.computeBoxes().preset.getCentre()), "") << c.preset;
    }

    // Too long even at the rack's smallest size: cut, whole in the tooltip of its row only.
    const juce::String endless = juce::String::repeatedString("Twin Reverb Vibrato Channel Bright ", 6) + "End";
    name(view, "Factory", "Classic Rock", endless);
    t::snapshot(view);
    const auto boxes = view.computeBoxes();
    EXPECT_EQ(view.tooltipAt(boxes.preset.getCentre()), endless);
    EXPECT_EQ(view.tooltipAt(boxes.song.getCentre()), "");
}
