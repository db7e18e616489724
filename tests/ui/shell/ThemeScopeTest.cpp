#include "ui/shell/ThemeScope.h"

#include "core/SorvaneAudioProcessor.h"
#include "ui/shell/EmbeddedTypeface.h"
#include "ui/shell/SorvaneAudioProcessorEditor.h"

#include <gtest/gtest.h>

using sorvane::theme::SorvaneLookAndFeel;
using sorvane::theme::ThemeScope;

namespace
{
juce::LookAndFeel* desktopDefault()
{
    return &juce::LookAndFeel::getDefaultLookAndFeel();
}

// Collects the JUCE assertions fired while it lives, for a step that breaks a JUCE rule on purpose.
struct ExpectedAssertions : juce::Logger
{
    ExpectedAssertions() : previous(juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger(this); }
    ~ExpectedAssertions() override { juce::Logger::setCurrentLogger(previous); }
    void logMessage(const juce::String& message) override
    {
        if (message.startsWith("JUCE Assertion failure"))
            messages.add(message);
        else
            juce::Logger::outputDebugString(message);
    }

    juce::Logger* previous;
    juce::StringArray messages;
};

// Every test starts and ends with a plain JUCE default of its own, so a stale theme shows.
class ThemeScopeTest : public ::testing::Test
{
protected:
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel(&original); }
    void TearDown() override
    {
        EXPECT_EQ(ThemeScope::openCount(), 0);
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }

    juce::LookAndFeel_V4 original;
};
} // namespace

// Two windows open at once: the theme stays the default until the last one closes, whichever that
// is, and the default found before the first one comes back.
TEST_F(ThemeScopeTest, TwoEditorsCloseInEitherOrder)
{
    SorvaneAudioProcessor first, second;
    auto* theme = &SorvaneLookAndFeel::getShared();
    for (const bool firstClosesFirst : {true, false})
    {
        auto a = std::make_unique<SorvaneAudioProcessorEditor>(first);
        EXPECT_EQ(desktopDefault(), theme);
        auto b = std::make_unique<SorvaneAudioProcessorEditor>(second);
        EXPECT_EQ(ThemeScope::openCount(), 2);
        EXPECT_EQ(&a->getLookAndFeel(), theme);
        EXPECT_EQ(&b->getLookAndFeel(), theme);

        (firstClosesFirst ? a : b).reset();
        EXPECT_EQ(desktopDefault(), theme) << "the open window's pop-ups lost the theme";
        EXPECT_EQ(&(firstClosesFirst ? b : a)->getLookAndFeel(), theme);

        (firstClosesFirst ? b : a).reset();
        EXPECT_EQ(desktopDefault(), &original);
    }
    EXPECT_EQ(&SorvaneLookAndFeel::getShared(), theme) << "one theme object serves the process";
}

TEST_F(ThemeScopeTest, FontsResolveToTheEmbeddedFamilyOnlyWhileOpen)
{
    const auto regular = sorvane::theme::getEmbeddedTypeface(0);
    const auto bold = sorvane::theme::getEmbeddedTypeface(2);
    // Resolved (and cached by JUCE) before any window is open.
    const auto before = juce::Font(14.0f).getTypefacePtr();
    EXPECT_NE(before.get(), regular.get());
    {
        juce::Component window;
        ThemeScope scope(window);
        EXPECT_EQ(juce::Font(14.0f).getTypefacePtr().get(), regular.get());
        EXPECT_EQ(juce::Font(14.0f, juce::Font::bold).getTypefacePtr().get(), bold.get());
    }
    EXPECT_NE(juce::Font(14.0f).getTypefacePtr().get(), regular.get());
}

TEST_F(ThemeScopeTest, AReplacedDefaultThatIsGoneIsNotRestored)
{
    auto interim = std::make_unique<juce::LookAndFeel_V4>();
    juce::LookAndFeel::setDefaultLookAndFeel(interim.get());
    {
        juce::Component window;
        ThemeScope scope(window);
        EXPECT_EQ(desktopDefault(), &SorvaneLookAndFeel::getShared());
        // Its owner deletes it while the scope still remembers it (weakly, which is what keeps the
        // restore below from using it). That breaks the rule that nothing is deleted while in use,
        // and a debug build's JUCE says so once; here the breach is the point.
        ExpectedAssertions expected;
        interim.reset();
#if JUCE_LOG_ASSERTIONS
        ASSERT_EQ(expected.messages.size(), 1);
        EXPECT_TRUE(expected.messages[0].contains("juce_LookAndFeel.cpp")) << expected.messages[0];
#endif
    }
    // JUCE's own default, not a dangling pointer to the deleted one.
    auto* now = desktopDefault();
    EXPECT_NE(now, &SorvaneLookAndFeel::getShared());
    EXPECT_NE(now, &original);
    EXPECT_EQ(now->findColour(juce::TextButton::buttonColourId),
              juce::LookAndFeel_V4().findColour(juce::TextButton::buttonColourId));
}

TEST_F(ThemeScopeTest, ADefaultInstalledByOthersMeanwhileStays)
{
    juce::LookAndFeel_V4 other;
    {
        juce::Component window;
        ThemeScope scope(window);
        juce::LookAndFeel::setDefaultLookAndFeel(&other);
    }
    EXPECT_EQ(desktopDefault(), &other);
    juce::LookAndFeel::setDefaultLookAndFeel(&original);
}

TEST_F(ThemeScopeTest, ScopeOutlivedByItsComponentResetsIt)
{
    juce::Component window;
    {
        ThemeScope scope(window);
        EXPECT_EQ(&window.getLookAndFeel(), &SorvaneLookAndFeel::getShared());
    }
    EXPECT_EQ(&window.getLookAndFeel(), &original);
}
