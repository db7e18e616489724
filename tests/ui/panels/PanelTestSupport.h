#pragma once

#include "support/EditorStandIn.h"
#include "support/GuiTestSupport.h"
#include "ui/panels/ExternalLauncher.h"
#include "ui/shell/SorvaneModal.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace sorvane::test
{
// Stands in for the desktop: records what a panel asked to open instead of opening it.
struct RecordingLauncher : halvek::ExternalLauncher
{
    juce::StringArray webPages;
    juce::Array<juce::File> folders;
    void openWebPage(const juce::URL& url) override { webPages.add(url.toString(false)); }
    // Whether a file manager answers on the made-up desktop.
    bool folderOpens = true;
    bool openFolder(const juce::File& folder) override
    {
        folders.add(folder);
        return folderOpens;
    }
};

// The card waiting for an answer in the stand-in window, or null.
inline halvek::SorvaneModal* openCard(EditorStandIn& window)
{
    return halvek::SorvaneModal::openCardIn(&window.layer);
}

// A click in the middle of a button.
inline void clickButton(juce::Button& button)
{
    click(button, button.getLocalBounds().getCentre().toFloat());
}

// A panel placed in the stand-in window's zoom layer at the design size, as the editor places it.
template <typename Panel> void placeInWindow(EditorStandIn& window, Panel& panel)
{
    window.layer.addAndMakeVisible(panel);
    panel.setBounds(window.layer.getLocalBounds());
}
} // namespace sorvane::test
