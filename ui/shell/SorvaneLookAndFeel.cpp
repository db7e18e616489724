#include "ui/shell/SorvaneLookAndFeel.h"

#include "ui/shell/EmbeddedTypeface.h"

namespace sorvane::theme
{
namespace
{
// Deleted by JUCE's shutdown rather than among the process's static objects: by then no editor
// (and no component of one) is left to use the theme, and JUCE's leak checks find nothing.
class SharedTheme : private juce::DeletedAtShutdown
{
public:
    ~SharedTheme() override
    {
        if (&juce::LookAndFeel::getDefaultLookAndFeel() == &theme)
            juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        clearSingletonInstance();
    }

    SorvaneLookAndFeel theme;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL(SharedTheme)
};

JUCE_IMPLEMENT_SINGLETON(SharedTheme)
} // namespace

SorvaneLookAndFeel::SorvaneLookAndFeel()
{
    static const std::pair<int, juce::uint32> colours[] = {
        {juce::PopupMenu::backgroundColourId, 0xff1e2128},
        {juce::PopupMenu::textColourId, 0xffe8eaed},
        {juce::PopupMenu::highlightedBackgroundColourId, 0xff4878a8},
        {juce::PopupMenu::highlightedTextColourId, 0xffffffff},
        {juce::ComboBox::backgroundColourId, 0xff262a33},
        {juce::ComboBox::textColourId, 0xffe8eaed},
        {juce::ComboBox::outlineColourId, 0xff3a3f48},
        {juce::ComboBox::arrowColourId, 0xff8a909a},
        {juce::TextButton::buttonColourId, 0xff262a33},
        {juce::TextButton::buttonOnColourId, 0xff2e333d},
        {juce::TextButton::textColourOffId, 0xffe8eaed},
        {juce::TextButton::textColourOnId, 0xffffffff},
        {juce::Label::textColourId, 0xffe8eaed},
        {juce::TextEditor::backgroundColourId, 0xff262a33},
        {juce::TextEditor::textColourId, 0xffe8eaed},
        {juce::TextEditor::outlineColourId, 0xff3a3f48},
        {juce::TextEditor::focusedOutlineColourId, 0xff4878a8},
        {juce::Slider::thumbColourId, 0xffe8eaed},
        {juce::Slider::trackColourId, 0xff3a3f48},
        {juce::Slider::backgroundColourId, 0xff262a33},
    };
    for (const auto& [id, argb] : colours)
        setColour(id, juce::Colour(argb));
}

SorvaneLookAndFeel& SorvaneLookAndFeel::getShared()
{
    // A host may make and close editors on its own thread while holding JUCE's message lock
    // (the VST3 wrapper on Linux does): what matters is that no other thread runs the GUI now.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    // JUCE's shutdown deletes in reverse order of creation: with the desktop made first, the theme
    // goes before it and can still take itself out of the desktop's default.
    juce::Desktop::getInstance();
    return SharedTheme::getInstance()->theme;
}

int SorvaneLookAndFeel::weightForStyle(const juce::Font& font)
{
    if (font.isBold())
        return 2;
    const auto style = font.getTypefaceStyle();
    if (style.containsIgnoreCase("medium") || style.containsIgnoreCase("semibold"))
        return 1;
    return 0;
}

juce::Typeface::Ptr SorvaneLookAndFeel::getTypefaceForFont(const juce::Font& font)
{
    return getEmbeddedTypeface(weightForStyle(font));
}

void SorvaneLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                              const juce::Colour& backgroundColour, bool highlighted, bool down)
{
    if (!button.getProperties().contains("pillStyle"))
    {
        LookAndFeel_V4::drawButtonBackground(g, button, backgroundColour, highlighted, down);
        return;
    }
    auto colour = backgroundColour;
    if (down)
        colour = colour.darker(0.2f);
    else if (highlighted)
        colour = colour.brighter(0.1f);
    g.setColour(colour);
    g.fillRoundedRectangle(button.getLocalBounds().toFloat(), pillCornerSize);
}

juce::Font SorvaneLookAndFeel::getTextButtonFont(juce::TextButton& button, int)
{
    const auto* height = button.getProperties().getVarPointer("fontHeight");
    return juce::Font(height != nullptr ? (float) static_cast<double>(*height) : defaultTextButtonFontHeight);
}

void SorvaneLookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (!editor.isEnabled())
        return;
    const bool focused = editor.hasKeyboardFocus(true) && !editor.isReadOnly();
    g.setColour(
        editor.findColour(focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle(0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 4.0f, 1.0f);
}

juce::Font SorvaneLookAndFeel::getPopupMenuFont()
{
    return juce::Font(14.0f);
}

juce::Font SorvaneLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return juce::Font(17.0f);
}

juce::Font SorvaneLookAndFeel::getLabelFont(juce::Label& label)
{
    // Labels left at JUCE's default font height read as the theme's small caption size.
    if (label.getFont().getHeight() == juce::Font().getHeight())
        return juce::Font(12.0f);
    return label.getFont();
}
} // namespace sorvane::theme
