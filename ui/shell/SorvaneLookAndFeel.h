#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sorvane::theme
{
// The editor's dark theme for JUCE's standard widgets, drawn in the embedded Inter typefaces.
// Components opt into the flat rounded button through the property "pillStyle" (its presence is
// what counts) and set a text button's font height through "fontHeight".
//
// One instance serves the process (getShared); editors take it through a ThemeScope, which also
// makes it the desktop default while any editor is open.
class SorvaneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    SorvaneLookAndFeel();

    // The process-wide instance, made on first use on the message thread and deleted with JUCE's
    // own shutdown, after the last editor (and so the last component using it) is gone.
    static SorvaneLookAndFeel& getShared();

    // 2 Bold for a style with the whole word "Bold", 1 Medium for a style containing "medium" or
    // "semibold" (any case), else 0 Regular.
    static int weightForStyle(const juce::Font& font);

    static constexpr float defaultTextButtonFontHeight = 14.0f;
    static constexpr float pillCornerSize = 4.0f;

    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;
    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool highlighted, bool down) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    void drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    juce::Font getLabelFont(juce::Label& label) override;

private:
    JUCE_DECLARE_NON_COPYABLE(SorvaneLookAndFeel)
};
} // namespace sorvane::theme
