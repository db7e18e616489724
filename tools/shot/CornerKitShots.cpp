// Kit sheet: the power and close corner buttons with the embedded icons, in their states.

#include "KitSheet.h"
#include "ui/shell/CornerIconButton.h"

#include <BinaryData.h>

namespace
{
using halvek::CornerIconButton;
using sorvane::shot::KitBackdrop;

// The icons live as long as the sheet's buttons: for the life of the tool.
juce::Drawable* icon(const char* data, int size)
{
    // Keeps ownership while callers hold raw pointers. Each drawable sits in its own heap block,
    // so those pointers stay valid when the vector grows. Every call adds an entry, even for the
    // same data.
    static std::vector<std::unique_ptr<juce::Drawable>> keep;
    keep.push_back(juce::Drawable::createFromImageData(data, (size_t) size));
    return keep.back().get();
}

// Eight buttons share five drawables, each loaded once per call.
std::unique_ptr<juce::Component> buttons(sorvane::shot::ShotContext&)
{
    auto* powerOff = icon(BinaryData::power_off_svg, BinaryData::power_off_svgSize);
    auto* powerOn = icon(BinaryData::power_on_svg, BinaryData::power_on_svgSize);
    auto* powerHover = icon(BinaryData::power_hover_svg, BinaryData::power_hover_svgSize);
    auto* close = icon(BinaryData::close_svg, BinaryData::close_svgSize);
    auto* closeHover = icon(BinaryData::close_hover_svg, BinaryData::close_hover_svgSize);

    struct State
    {
        const char* caption;
        // power chooses the icon set and button name; on is the toggle state, independent of the
        // hover or press in state.
        bool power, on;
        juce::Button::ButtonState state;
    } states[] = {
        {"power off", true, false, juce::Button::buttonNormal},
        {"power off, hovered", true, false, juce::Button::buttonOver},
        {"power on", true, true, juce::Button::buttonNormal},
        {"power on, hovered", true, true, juce::Button::buttonOver},
        {"power on, pressed", true, true, juce::Button::buttonDown},
        {"close", false, false, juce::Button::buttonNormal},
        {"close, hovered", false, false, juce::Button::buttonOver},
        {"close, pressed", false, false, juce::Button::buttonDown},
    };
    auto cells = std::make_unique<sorvane::shot::KitCells>();
    for (const auto& s : states)
    {
        // The card is 104 x 48, so the 24 x 24 button lands at (40, 12) inside it.
        auto& card = cells->add(std::make_unique<KitBackdrop>(juce::Colour(0xff1e2128)), s.caption, 104, 48);
        auto& b = card.holdCentred(std::make_unique<CornerIconButton>(s.power ? "power" : "close"), 24, 24);
        // The order is off, off hovered, on, on hovered. The power button uses one hover icon for
        // both toggle states; the close button is not toggled on here, so its last two entries
        // stay null.
        if (s.power)
            b.images = {powerOff, powerHover, powerOn, powerHover};
        else
            b.images = {close, closeHover, nullptr, nullptr};
        b.setToggleState(s.on, juce::dontSendNotification);
        // Sets the hover or press look directly, after the button has been added to its card.
        b.setState(s.state);
    }
    return cells;
}

const sorvane::shot::RegisterKitSection corner{700, "Corner icon buttons", buttons};
} // namespace
