#pragma once

#include "ui/shell/OverlayHost.h"
#include "ui/shell/SorvaneModal.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace sorvane::test
{
// A component that counts the clicks it gets: shows whether a click got past what lies above it.
struct ClickCounter : juce::Component
{
    int clicks = 0;
    void mouseDown(const juce::MouseEvent&) override { ++clicks; }
};

// A stand-in for the editor window, visible at 1066 x 600: a zoom layer (the overlay host) with a
// panel in it, and shortcuts of its own behind the guard every editor keeps for open cards. Return
// switches `bypassed`; every key that reaches the shortcuts is recorded.
struct EditorStandIn : juce::Component
{
    EditorStandIn()
    {
        layer.setComponentID(halvek::zoomLayerId);
        setBounds(0, 0, 1066, 600);
        setVisible(true);
        layer.setBounds(getLocalBounds());
        panel.setBounds(50, 50, 966, 500);
        addAndMakeVisible(layer);
        layer.addAndMakeVisible(panel);
    }

    bool keyPressed(const juce::KeyPress& key) override
    {
        if (halvek::SorvaneModal::routeKeyToOpenCard(this, key))
            return true;
        shortcuts.add(key.getTextDescription());
        if (key.isKeyCode(juce::KeyPress::returnKey))
            bypassed = !bypassed;
        return true;
    }

    juce::Component layer;
    ClickCounter panel;
    juce::StringArray shortcuts;
    bool bypassed = false;
};
} // namespace sorvane::test
