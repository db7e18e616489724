#pragma once

#include "ui/shell/SorvaneLookAndFeel.h"

namespace sorvane::theme
{
// Held by every editor for its lifetime: gives the editor the shared theme and keeps the theme the
// desktop default (for pop-up menus and other windows JUCE makes outside the editor) while at
// least one scope is open. The first scope remembers the default it replaces; the last one to
// close brings that default back, whatever order the editors close in. Message thread only.
//
// Declare it before the owner's child components, so it is released after them.
class ThemeScope
{
public:
    explicit ThemeScope(juce::Component& owner);
    ~ThemeScope();

    SorvaneLookAndFeel& lookAndFeel() const { return SorvaneLookAndFeel::getShared(); }

    // How many scopes are open in the process.
    static int openCount();

private:
    juce::Component::SafePointer<juce::Component> owner;

    JUCE_DECLARE_NON_COPYABLE(ThemeScope)
};
} // namespace sorvane::theme
