/*
 * Checks what the theme hands to JUCE widgets: colours, typefaces, font sizes, button backgrounds
 * and text editor outlines. Some tests call the theme's methods directly, others attach it to a
 * widget so that JUCE's own lookup runs through it. Drawing goes onto a cleared image, from which
 * single pixels are read. Widgets refer to the theme without owning it, so the tests detach them
 * before it is destroyed.
 */
#include "ui/shell/SorvaneLookAndFeel.h"

#include "support/GuiTestSupport.h"
#include "ui/shell/EmbeddedTypeface.h"

#include <gtest/gtest.h>

using sorvane::theme::SorvaneLookAndFeel;

namespace
{
// The image starts cleared, so a pixel the paint function leaves alone reads as alpha 0. The
// checks for rounded corners and for a missing outline rely on that.
juce::Image drawn(int w, int h, const std::function<void(juce::Graphics&)>& paint)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics g(image);
    paint(g);
    return image;
}
} // namespace

TEST(SorvaneLookAndFeel, WidgetsUnderTheThemeFindItsColours)
{
    SorvaneLookAndFeel theme;
    juce::TextButton button;
    juce::ComboBox box;
    juce::TextEditor editor;
    juce::Label label;
    for (juce::Component* c : std::initializer_list<juce::Component*>{&button, &box, &editor, &label})
        c->setLookAndFeel(&theme);

    // The widgets have no colours of their own, so findColour() falls through to the look and feel
    // they were given.
    struct Case
    {
        juce::Component* component;
        int colourId;
        juce::uint32 argb;
    } cases[] = {
        {&button, juce::TextButton::buttonColourId, 0xff262a33},
        {&button, juce::TextButton::buttonOnColourId, 0xff2e333d},
        {&button, juce::TextButton::textColourOffId, 0xffe8eaed},
        {&box, juce::ComboBox::backgroundColourId, 0xff262a33},
        {&box, juce::ComboBox::outlineColourId, 0xff3a3f48},
        {&box, juce::ComboBox::arrowColourId, 0xff8a909a},
        {&editor, juce::TextEditor::focusedOutlineColourId, 0xff4878a8},
        {&editor, juce::TextEditor::outlineColourId, 0xff3a3f48},
        {&label, juce::Label::textColourId, 0xffe8eaed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.component->findColour(c.colourId).getARGB(), c.argb) << c.colourId;
    EXPECT_EQ(theme.findColour(juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xff4878a8u);
    EXPECT_EQ(theme.findColour(juce::Slider::trackColourId).getARGB(), 0xff3a3f48u);
    // Ids the theme leaves alone keep LookAndFeel_V4's.
    EXPECT_EQ(theme.findColour(juce::ScrollBar::thumbColourId),
              juce::LookAndFeel_V4().findColour(juce::ScrollBar::thumbColourId));

    // Done before the theme goes out of scope, as JUCE asserts that no component still uses a look
    // and feel being destroyed.
    for (juce::Component* c : std::initializer_list<juce::Component*>{&button, &box, &editor, &label})
        c->setLookAndFeel(nullptr);
}

TEST(SorvaneLookAndFeel, TypefaceFollowsTheStyleNotTheName)
{
    SorvaneLookAndFeel theme;
    // Case does not matter, but the space does: "SemiBold" contains "bold" and must still give 1,
    // while "Semi Bold" counts as bold and gives 2.
    struct Case
    {
        const char* style;
        int weight;
    } cases[] = {
        {"Bold", 2},     {"bold", 2},   {"Semi Bold", 2},     {"Bold Italic", 2}, {"SemiBold", 1}, {"semibold", 1},
        {"SEMIBOLD", 1}, {"Medium", 1}, {"medium italic", 1}, {"Regular", 0},     {"", 0},         {"Italic", 0},
    };
    for (const auto& c : cases)
    {
        // The family is one the theme does not provide, so the style alone decides.
        const juce::Font font("Some Other Family", c.style, 14.0f);
        EXPECT_EQ(SorvaneLookAndFeel::weightForStyle(font), c.weight) << c.style;
        // Compares pointers: the same weight must give the very same typeface object, not an equal
        // copy.
        EXPECT_EQ(theme.getTypefaceForFont(font).get(), sorvane::theme::getEmbeddedTypeface(c.weight).get()) << c.style;
    }
}

TEST(SorvaneLookAndFeel, PillBackgroundByPresenceOfTheProperty)
{
    SorvaneLookAndFeel theme;
    const juce::Colour base(0xff262a33);
    // Having the property is what counts, so false and 0 still draw a pill. Pressed wins over
    // hovered: with both set the fill is darker, not brighter.
    struct Case
    {
        const char* name;
        juce::var pill; // void: no property
        bool highlighted, down;
        juce::Colour centre;
    } cases[] = {
        {"plain pill", true, false, false, base},
        {"pill valued false", false, false, false, base},
        {"pill valued 0", 0, false, false, base},
        {"hovered", true, true, false, base.brighter(0.1f)},
        {"pressed and hovered", true, true, true, base.darker(0.2f)},
        {"pressed only", true, false, true, base.darker(0.2f)},
    };
    for (const auto& c : cases)
    {
        juce::TextButton button;
        button.setBounds(0, 0, 60, 24);
        button.getProperties().set("pillStyle", c.pill);
        const auto image = drawn(
            60, 24, [&](juce::Graphics& g) { theme.drawButtonBackground(g, button, base, c.highlighted, c.down); });
        EXPECT_EQ(image.getPixelAt(30, 12), c.centre) << c.name;
        // Flat: the left edge is fill, not an outline; rounded: the very corner stays empty.
        EXPECT_EQ(image.getPixelAt(0, 12), c.centre) << c.name;
        EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0) << c.name;
    }

    // Without the property the JUCE background (with its outline) is drawn.
    juce::TextButton plain;
    plain.setBounds(0, 0, 60, 24);
    // JUCE's drawing looks up the outline colour through the button itself, so here the button
    // needs the theme attached.
    plain.setLookAndFeel(&theme);
    const auto image =
        drawn(60, 24, [&](juce::Graphics& g) { theme.drawButtonBackground(g, plain, base, false, false); });
    EXPECT_NE(image.getPixelAt(0, 12), base);
    plain.setLookAndFeel(nullptr);
}

TEST(SorvaneLookAndFeel, FontSizes)
{
    SorvaneLookAndFeel theme;
    // The property may be a whole number, a fraction or text, as juce::var converts each to a
    // number; without it the size is 14.
    struct ButtonCase
    {
        juce::var fontHeight; // void: no property
        float height;
    } buttons[] = {{{}, 14.0f}, {14, 14.0f}, {18.5, 18.5f}, {"11", 11.0f}};
    for (const auto& c : buttons)
    {
        juce::TextButton button("x");
        // Setting a void value would still create the property, so the first case leaves it out
        // altogether.
        if (!c.fontHeight.isVoid())
            button.getProperties().set("fontHeight", c.fontHeight);
        // The 80 is the button's height; a size that followed it would not come out as 14.
        const auto font = theme.getTextButtonFont(button, 80);
        EXPECT_FLOAT_EQ(font.getHeight(), c.height);
        EXPECT_FALSE(font.isBold());
    }

    juce::ComboBox box;
    EXPECT_FLOAT_EQ(theme.getComboBoxFont(box).getHeight(), 17.0f);
    EXPECT_FLOAT_EQ(theme.getPopupMenuFont().getHeight(), 14.0f);

    // A label font of exactly 14 is replaced by a plain 12, bold or not. Other sizes pass through
    // with their weight, such as 15 bold.
    struct LabelCase
    {
        juce::Font font;
        float height;
        bool bold;
    } labels[] = {
        {juce::Font(14.0f, juce::Font::bold), 12.0f, false}, // JUCE's default height reads as the small caption
        {juce::Font(14.0f), 12.0f, false},
        {juce::Font(15.0f, juce::Font::bold), 15.0f, true},
        {juce::Font(11.0f), 11.0f, false},
    };
    for (const auto& c : labels)
    {
        juce::Label label;
        label.setFont(c.font);
        const auto font = theme.getLabelFont(label);
        EXPECT_FLOAT_EQ(font.getHeight(), c.height);
        EXPECT_EQ(font.isBold(), c.bold);
    }
}

TEST(SorvaneLookAndFeel, TextEditorOutline)
{
    SorvaneLookAndFeel theme;
    juce::TextEditor editor;
    editor.setBounds(0, 0, 80, 24);
    editor.setLookAndFeel(&theme);

    // Draws afresh on a blank image at each call, so the result reflects the editor's state at
    // that moment.
    const auto outline = [&] {
        return drawn(80, 24, [&](juce::Graphics& g) { theme.drawTextEditorOutline(g, 80, 24, editor); })
            .getPixelAt(0, 12);
    };
    // The 1-px line centred on x 0.5 covers pixel column 0.
    EXPECT_EQ(outline(), juce::Colour(0xff3a3f48));

    editor.setEnabled(false);
    // A disabled editor gets no outline at all, so the pixel stays as cleared.
    EXPECT_EQ(outline().getAlpha(), 0);

    // Not focused (nothing is, without a screen): the outline colour, also when read-only.
    editor.setEnabled(true);
    editor.setReadOnly(true);
    EXPECT_EQ(outline(), juce::Colour(0xff3a3f48));
    editor.setLookAndFeel(nullptr);
}
