// Kit sheet: the loading overlay over a stand-in window, fading in and fully shown.

#include "KitSheet.h"
#include "ui/shell/LoadingOverlay.h"

namespace
{
using sorvane::shot::KitBackdrop;

std::unique_ptr<juce::Component> overlays(sorvane::shot::ShotContext&)
{
    auto cells = std::make_unique<sorvane::shot::KitCells>();
    // The tick count also appears inside the caption, so change both together.
    const std::pair<int, const char*> stages[] = {{4, "fading in, 4 ticks"}, {13, "shown, 13 ticks"}};
    for (const auto& [ticks, caption] : stages)
    {
        auto& window = cells->add(
            std::make_unique<KitBackdrop>(juce::Colour(0xff1e2128), "Panels under the overlay: no click reaches them."),
            caption, 360, 220);
        auto overlay = std::make_unique<halvek::LoadingOverlay>();
        // The move empties the local pointer, so the overlay is reached through the returned
        // reference from here on.
        auto& o = window.holdCentred(std::move(overlay), 360, 220);
        o.setLoading(true);
        // Calling the timer's callback by hand makes the frame depend on the tick count and not on
        // elapsed time.
        for (int i = 0; i < ticks; ++i)
            o.timerCallback();
        // Otherwise later timer callbacks could carry the overlay past the chosen tick.
        o.stopTimer();
    }
    return cells;
}

const sorvane::shot::RegisterKitSection loading{600, "Loading overlay", overlays};
} // namespace
