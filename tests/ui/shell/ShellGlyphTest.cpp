#include "support/GuiTestSupport.h"
#include "ui/shell/LoadingOverlay.h"
#include "ui/shell/SorvaneModal.h"

#include <gtest/gtest.h>

// JUCE 7 on Linux has no font fallback: a character the embedded Inter lacks draws as an empty box.
TEST(ShellGlyphs, TheCheckFindsWhatTheTypefaceLacks)
{
    using sorvane::test::missingGlyphs;
    EXPECT_EQ(missingGlyphs(juce::CharPointer_UTF8("Delete \u2715")), juce::String(juce::CharPointer_UTF8("\u2715")));
    EXPECT_EQ(missingGlyphs(juce::CharPointer_UTF8("\u2715 \u2715 \U0001F3B8 a")),
              juce::String(juce::CharPointer_UTF8("\u2715\U0001F3B8")));
    for (int weight : {0, 1, 2})
        EXPECT_EQ(missingGlyphs(juce::CharPointer_UTF8("\u00d7 \u2026 \u2013 \u00b0 \u00e9\n\t"), weight), "")
            << weight;
}

TEST(ShellGlyphs, FixedTextsOfTheShellKit)
{
    const juce::String texts[] = {
        halvek::SorvaneModal::okText, halvek::SorvaneModal::cancelLabel, halvek::LoadingOverlay::loadingText,
        juce::String::charToString((juce::juce_wchar) 0x2026), // the ellipsis of a title or text cut short
    };
    for (const auto& text : texts)
        EXPECT_EQ(sorvane::test::missingGlyphs(text), "") << text;
}
