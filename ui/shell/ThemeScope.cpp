#include "ui/shell/ThemeScope.h"

namespace sorvane::theme
{
namespace
{
int openScopes = 0;

// The default found when the first scope opened; a weak reference, since its owner may delete it
// while editors are open, and then JUCE's own default is the one to come back.
juce::WeakReference<juce::LookAndFeel>& previousDefault()
{
    static juce::WeakReference<juce::LookAndFeel> previous;
    return previous;
}

void installDefault(juce::LookAndFeel* lookAndFeel)
{
    juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel);
    // Fonts resolve their typeface through the default look-and-feel and JUCE caches the result by
    // name and style, so a switch must forget what the previous default chose.
    juce::Typeface::clearTypefaceCache();
}
} // namespace

ThemeScope::ThemeScope(juce::Component& ownerToTheme) : owner(&ownerToTheme)
{
    // A host may make and close editors on its own thread while holding JUCE's message lock
    // (the VST3 wrapper on Linux does): what matters is that no other thread runs the GUI now.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    auto& theme = SorvaneLookAndFeel::getShared();
    if (openScopes++ == 0)
    {
        auto& current = juce::LookAndFeel::getDefaultLookAndFeel();
        previousDefault() = &current == &theme ? nullptr : &current;
        installDefault(&theme);
    }
    ownerToTheme.setLookAndFeel(&theme);
}

ThemeScope::~ThemeScope()
{
    // A host may make and close editors on its own thread while holding JUCE's message lock
    // (the VST3 wrapper on Linux does): what matters is that no other thread runs the GUI now.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    auto& theme = SorvaneLookAndFeel::getShared();
    if (owner != nullptr && &owner->getLookAndFeel() == &theme)
        owner->setLookAndFeel(nullptr);
    if (--openScopes == 0)
    {
        // Someone else's default installed meanwhile stays; only the theme gives way.
        if (&juce::LookAndFeel::getDefaultLookAndFeel() == &theme)
            installDefault(previousDefault().get());
        previousDefault() = nullptr;
    }
}

int ThemeScope::openCount()
{
    return openScopes;
}
} // namespace sorvane::theme
