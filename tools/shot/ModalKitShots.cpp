// Kit sheet: the five kinds of modal card, each over a stand-in window.

#include "KitSheet.h"
#include "ui/shell/OverlayHost.h"
#include "ui/shell/SorvaneModal.h"

namespace
{
using halvek::SorvaneModal;
using sorvane::shot::KitBackdrop;

constexpr int hostWidth = 440, hostHeight = 300;

// A stand-in window for one card: it is the card's overlay host.
std::unique_ptr<KitBackdrop> host()
{
    // The text and the fixed size give each card the same ground, and the size is set here so that
    // a card opened later already has a sized host.
    auto backdrop = std::make_unique<KitBackdrop>(
        juce::Colour(0xff14161a), "The window behind the card: dimmed, and every click on it is swallowed.");
    // Gives the backdrop the id of the zoom layer, the component that hosts overlays, so that a
    // card opened inside it takes it as its host.
    backdrop->setComponentID(halvek::zoomLayerId);
    backdrop->setSize(hostWidth, hostHeight);
    return backdrop;
}

// Each host goes into its cell first and its card is opened afterwards on the reference that add()
// returns. Ownership of the backdrop has already passed to the cells by then.
std::unique_ptr<juce::Component> cards(sorvane::shot::ShotContext&)
{
    auto cells = std::make_unique<sorvane::shot::KitCells>();
    auto& info = cells->add(host(), "information", hostWidth, hostHeight);
    SorvaneModal::showInfo(&info, "Preset saved", "\"Clean Lead\" was saved in Song 1.");

    auto& warning = cells->add(host(), "warning", hostWidth, hostHeight);
    SorvaneModal::showWarning(&warning, "Unsupported sample rate",
                              "Sorvane runs at 44.1, 48, 88.2 and 96 kHz. The host runs at 22050 Hz, so the "
                              "output stays silent until the rate changes.");

    auto& confirm = cells->add(host(), "yes/no", hostWidth, hostHeight);
    SorvaneModal::showConfirm(&confirm, "Delete preset?", "\"Clean Lead\" will be removed from Song 1.", "Delete",
                              "Cancel", nullptr);

    auto& input = cells->add(host(), "text input", hostWidth, hostHeight);
    SorvaneModal::showInput(&input, "New preset", "Name the new preset.", "Preset name", nullptr);

    auto& checklist = cells->add(host(), "checklist, one box ticked", hostWidth, hostHeight);
    SorvaneModal::showChecklist(&checklist, "Before you start", "Tick each point to go on.",
                                {"Turn your monitors down: neural amps can be loud.",
                                 "Presets are saved in your Documents folder.",
                                 "Gear packages go into the models folder."},
                                "Continue", "Not now", nullptr);
    // The null check leaves the sheet usable, with no box ticked, if no card is found. Index 0 is
    // the first of the three points, and dontSendNotification changes the box without calling its
    // listeners.
    if (auto* card = SorvaneModal::openCardIn(&checklist))
        card->getTickBox(0)->setToggleState(true, juce::dontSendNotification);
    return cells;
}

// Constructed during static initialisation, and given only the address of cards().
const sorvane::shot::RegisterKitSection modal{500, "Modal cards", cards};
} // namespace
