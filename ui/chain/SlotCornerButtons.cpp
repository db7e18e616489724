/*
 * Loads the embedded icons once per instance and lends the two buttons plain pointers to them,
 * while this object keeps ownership.
 */
#include "ui/chain/SlotCornerButtons.h"

#include <BinaryData.h>

namespace halvek
{
namespace
{
std::unique_ptr<juce::Drawable> icon(const char* data, int size)
{
    return juce::Drawable::createFromImageData(data, (size_t) size);
}
} // namespace

SlotCornerButtons::SlotCornerButtons()
    : powerOn(icon(BinaryData::power_on_svg, BinaryData::power_on_svgSize)),
      powerOff(icon(BinaryData::power_off_svg, BinaryData::power_off_svgSize)),
      powerHover(icon(BinaryData::power_hover_svg, BinaryData::power_hover_svgSize)),
      closeIcon(icon(BinaryData::close_svg, BinaryData::close_svgSize)),
      closeHover(icon(BinaryData::close_hover_svg, BinaryData::close_hover_svgSize))
{
    power.images = {powerOff.get(), powerOff.get(), powerOn.get(), powerHover.get()};
    close.images = {closeIcon.get(), closeHover.get(), nullptr, nullptr};
    // The button flips its own state before onClick runs; the slot views rely on this, as their
    // handlers read the toggle state rather than set it.
    power.setClickingTogglesState(true);
    for (auto* b : {&power, &close})
    {
        b->tint = juce::Colours::white;
        b->setWantsKeyboardFocus(false);
        b->setMouseClickGrabsKeyboardFocus(false);
    }
}
} // namespace halvek
