/*
 * Tests two lookups on small component trees: findComponentById searches downwards for an ID, and
 * findOverlayHost picks the component that an overlay belongs on. The host is the layer at or
 * above the starting component, else the first one found below the top level, else the top level
 * itself. The main tree holds two layers with the same ID, so the nearest one and the first one
 * found can differ.
 */
#include "ui/shell/OverlayHost.h"

#include <gtest/gtest.h>

using halvek::findComponentById;
using halvek::findOverlayHost;

namespace
{
// window
//   header            (id "header")
//     button
//   zoom layer        (id "sorvane_zoom_layer")
//     panel
//       knob
//   footer
//     inner           (id "sorvane_zoom_layer", a second one later in the order)
struct Window
{
    Window()
    {
        header.setComponentID("header");
        layer.setComponentID(halvek::zoomLayerId);
        inner.setComponentID(halvek::zoomLayerId);
        // The order of these calls fixes the child order header, layer, footer, which is why a
        // search from the window meets layer before inner.
        window.addAndMakeVisible(header);
        header.addAndMakeVisible(button);
        window.addAndMakeVisible(layer);
        layer.addAndMakeVisible(panel);
        panel.addAndMakeVisible(knob);
        window.addAndMakeVisible(footer);
        footer.addAndMakeVisible(inner);
    }
    juce::Component window, header, button, layer, panel, knob, footer, inner;
};
} // namespace

TEST(OverlayHost, FindsTheZoomLayer)
{
    Window w;
    struct Case
    {
        const char* name;
        juce::Component* from;
        juce::Component* host;
    } cases[] = {
        {"inside the layer", &w.knob, &w.layer},
        {"the layer itself", &w.layer, &w.layer},
        {"outside the layer: found below the top level", &w.button, &w.layer},
        {"the top level itself", &w.window, &w.layer},
        {"below a nearer layer", &w.inner, &w.inner},
    };
    // For the button no parent has the layer ID, so the search goes down from the window and stops
    // at layer. From inner the same search would give layer too, so its own ID must be tried
    // first.
    for (const auto& c : cases)
        EXPECT_EQ(findOverlayHost(c.from), c.host) << c.name;
}

TEST(OverlayHost, FallsBackToTheTopLevelThenToItself)
{
    juce::Component window, panel, alone;
    window.addAndMakeVisible(panel);
    EXPECT_EQ(findOverlayHost(&panel), &window);
    EXPECT_EQ(findOverlayHost(&window), &window);
    EXPECT_EQ(findOverlayHost(&alone), &alone);
    EXPECT_EQ(findOverlayHost(nullptr), nullptr);
}

TEST(OverlayHost, FindComponentByIdIsDepthFirstInChildOrder)
{
    Window w;
    w.button.setComponentID("target");
    w.panel.setComponentID("target");
    EXPECT_EQ(findComponentById(&w.window, "target"), &w.button); // header's subtree comes first
    // Starting at layer keeps the search inside that subtree, so the button with the same ID is
    // not found.
    EXPECT_EQ(findComponentById(&w.layer, "target"), &w.panel);
    EXPECT_EQ(findComponentById(&w.window, "header"), &w.header);
    EXPECT_EQ(findComponentById(&w.window, "missing"), nullptr);
    EXPECT_EQ(findComponentById(nullptr, "header"), nullptr);
    w.window.setComponentID("header");
    EXPECT_EQ(findComponentById(&w.window, "header"), &w.window); // the root itself first
}
