/*
 * Checks which icon a corner button paints and how its hover circle, inset and opacity look, by
 * reading pixels from an off-screen image. The paint helper calls the button's paint method
 * directly with chosen hover and press flags, so no window or mouse is involved. Solid-colour
 * icons let a single centre pixel tell which image was drawn, and the last test paints the
 * embedded SVG icons through the same helper.
 */
#include "ui/shell/CornerIconButton.h"

#include "support/GuiTestSupport.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

using halvek::CornerIconButton;
namespace t = sorvane::test;

namespace
{
// Four icons told apart by their colour, each a filled square over its whole 24 x 24 view.
struct Icons
{
    Icons()
    {
        const juce::Colour colours[] = {juce::Colours::red, juce::Colours::lime, juce::Colours::blue,
                                        juce::Colours::yellow};
        for (int i = 0; i < 4; ++i)
        {
            auto d = std::make_unique<juce::DrawablePath>();
            juce::Path square;
            square.addRectangle(0.0f, 0.0f, 24.0f, 24.0f);
            d->setPath(square);
            d->setFill(colours[i]);
            drawables[(size_t) i] = std::move(d);
        }
    }
    // Owns the drawables; the buttons get raw pointers to them, so an Icons object has to be alive
    // whenever a button paints.
    std::array<std::unique_ptr<juce::DrawablePath>, 4> drawables;
    // Same order as the colours in the constructor: colourOf[i] is the expected pixel when
    // drawables[i] is painted.
    const juce::Colour colourOf[4] = {juce::Colours::red, juce::Colours::lime, juce::Colours::blue,
                                      juce::Colours::yellow};
};

juce::Image paint(CornerIconButton& b, bool highlighted, bool down)
{
    // The image starts fully transparent, so any alpha found later was painted by the button.
    juce::Image image(juce::Image::ARGB, b.getWidth(), b.getHeight(), true);
    juce::Graphics g(image);
    b.paintButton(g, highlighted, down);
    return image;
}
} // namespace

// Slots 0 to 3 are off, off hovered, on and on hovered. A missing hover image falls back to the
// plain one of the same state, and a button with no "on" images uses slot 0 even when hovered, not
// slot 1.
TEST(CornerIconButton, ImageByToggleStateAndHover)
{
    Icons icons;
    struct Case
    {
        const char* name;
        std::array<bool, 4> present;
        bool on, highlighted;
        int shown; // -1: none
    } cases[] = {
        {"off", {true, true, true, true}, false, false, 0},
        {"off, hovered", {true, true, true, true}, false, true, 1},
        {"on", {true, true, true, true}, true, false, 2},
        {"on, hovered", {true, true, true, true}, true, true, 3},
        {"on, hovered, no own image", {true, true, true, false}, true, true, 2},
        {"close button toggled on", {true, true, false, false}, true, false, 0},
        {"close button toggled on, hovered", {true, true, false, false}, true, true, 0},
        {"off, hovered, no hover image", {true, false, true, true}, false, true, 0},
        {"no images", {false, false, false, false}, true, true, -1},
    };
    for (const auto& c : cases)
    {
        // A new button for each case keeps images and toggle state from carrying over.
        CornerIconButton b("power");
        b.setSize(24, 24);
        for (size_t i = 0; i < 4; ++i)
            b.images[i] = c.present[i] ? icons.drawables[i].get() : nullptr;
        b.setToggleState(c.on, juce::dontSendNotification);
        const auto centre = paint(b, c.highlighted, false).getPixelAt(12, 12);
        if (c.shown < 0)
            EXPECT_LT(centre.getAlpha(), 40) << c.name; // only the faint circle
        else
            EXPECT_EQ(centre, icons.colourOf[c.shown]) << c.name;
    }
}

TEST(CornerIconButton, HighlightCircleAndIconPlacement)
{
    CornerIconButton b("close");
    b.setSize(24, 24);
    b.tint = juce::Colours::white;
    // The top of the circle (bounds less 1 px) lies on its 0.8 px outline at (12, 1).
    struct Case
    {
        bool highlighted, down;
        int outlineAlpha; // -1: no circle
    } cases[] = {{false, false, -1}, {true, false, 87}, {true, true, 127}, {false, true, 127}};
    // Alpha of the hovered row. That row has to come before the pressed ones, since both are
    // compared with it.
    int previous = 0;
    for (const auto& c : cases)
    {
        const auto image = paint(b, c.highlighted, c.down);
        const int alpha = image.getPixelAt(12, 1).getAlpha();
        if (c.outlineAlpha < 0)
            EXPECT_EQ(alpha, 0);
        else
            EXPECT_GT(alpha, 0);
        if (c.down)
            EXPECT_GT(alpha, previous) << "pressed is stronger than hovered, hovered or not";
        else if (c.highlighted)
            previous = alpha;
        EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0) << "a circle, not a square";
    }

    // The icon keeps the inset and is drawn at the icon opacity.
    Icons icons;
    b.images[0] = icons.drawables[0].get();
    // An inset of 6 on a 24 px button leaves the icon 6 to 18, so x = 4 stays clear and 12 is
    // inside. Half opacity gives 0.5 * 255, about 128, in alpha, while red still reads 255.
    b.iconInset = 6.0f;
    b.iconOpacity = 0.5f;
    const auto image = paint(b, false, false);
    EXPECT_EQ(image.getPixelAt(4, 12).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(12, 12).getRed(), 255);
    EXPECT_NEAR(image.getPixelAt(12, 12).getAlpha(), 128, 2);
}

TEST(CornerIconButton, EmbeddedIconsDraw)
{
    const std::pair<const char*, int> svgs[] = {
        {BinaryData::power_off_svg, BinaryData::power_off_svgSize},
        {BinaryData::power_on_svg, BinaryData::power_on_svgSize},
        {BinaryData::close_svg, BinaryData::close_svgSize},
        {BinaryData::close_hover_svg, BinaryData::close_hover_svgSize},
    };
    for (const auto& [data, size] : svgs)
    {
        auto icon = juce::Drawable::createFromImageData(data, (size_t) size);
        // Stops here on a failed parse, because a null image is simply not drawn.
        ASSERT_NE(icon, nullptr);
        CornerIconButton b("power");
        b.setSize(24, 24);
        b.images[0] = icon.get();
        const auto image = paint(b, false, false);
        EXPECT_TRUE(t::anyPixelDiffers(image, image.getBounds(), juce::Colours::transparentBlack, 10));
    }
}
