/*
 * Reads EQ band state for an editor, turns values into text and back, and turns an editor's
 * actions into host parameter writes. The reading helpers take each flag with its own relaxed
 * atomic load and never change the store. The writing helpers go through writeParameterAsGesture
 * and leave the store alone too, so a write becomes visible to the readers only once the processor
 * has copied the parameters back.
 */
#include "ui/chain/EqEditing.h"

#include "core/EqBankStore.h"
#include "core/ParameterIds.h"
#include "core/TypedNumber.h"
#include "ui/shell/CornerIconButton.h"

#include <BinaryData.h>
#include <cmath>

namespace halvek
{
namespace
{
constexpr juce::uint32 bandColours[eqBandCount] = {0xff4fa8e0, 0xff5ec8a0, 0xffe0c24a,
                                                   0xffe08a4a, 0xffd46a9a, 0xff9a7ae0};
constexpr float minFrequency = 20.0f;
constexpr float maxFrequency = 20000.0f;

bool validBand(int band)
{
    return band >= 0 && band < eqBandCount;
}

std::unique_ptr<juce::Drawable> icon(const char* data, int size)
{
    return juce::Drawable::createFromImageData(data, (size_t) size);
}
} // namespace

EqBandIcons::EqBandIcons()
    : powerOn(icon(BinaryData::power_on_svg, BinaryData::power_on_svgSize)),
      powerOff(icon(BinaryData::power_off_svg, BinaryData::power_off_svgSize)),
      powerHover(icon(BinaryData::power_hover_svg, BinaryData::power_hover_svgSize)),
      close(icon(BinaryData::close_svg, BinaryData::close_svgSize)),
      closeHover(icon(BinaryData::close_hover_svg, BinaryData::close_hover_svgSize))
{
}

// The button receives bare pointers while this object keeps ownership, so the icons must outlive
// the button's use of them.
void EqBandIcons::applyToPower(CornerIconButton& button) const
{
    button.images = {powerOff.get(), powerOff.get(), powerOn.get(), powerHover.get()};
}

void EqBandIcons::applyToClose(CornerIconButton& button) const
{
    button.images = {close.get(), closeHover.get(), nullptr, nullptr};
}

juce::Colour eqBandColour(int band)
{
    return validBand(band) ? juce::Colour(bandColours[band]) : juce::Colours::white;
}

bool eqBandExists(const EqBankStore& store, int band)
{
    if (!validBand(band))
        return false;
    const auto& b = store.bands[(size_t) band];
    // Either flag is enough: a band the host switches on without marking it used still counts, so
    // it can be seen and edited.
    return b.used.load(std::memory_order_relaxed) || b.on.load(std::memory_order_relaxed);
}

int eqBandMask(const EqBankStore& store)
{
    int mask = 0;
    // Bands 0 and 2 existing give 1 + 4 = 5. Comparing two masks shows whether the set of bands
    // changed.
    for (int b = 0; b < eqBandCount; ++b)
        if (eqBandExists(store, b))
            mask |= 1 << b;
    return mask;
}

int firstFreeEqBand(const EqBankStore& store)
{
    for (int b = 0; b < eqBandCount; ++b)
        if (!eqBandExists(store, b))
            return b;
    return -1;
}

int eqBandTypeIndex(const EqBankStore& store, int band)
{
    if (!validBand(band))
        return 0;
    // The result indexes the name list, so a stored value outside it is pulled to the nearest end:
    // with five names, 7 becomes 4 and -1 becomes 0.
    return juce::jlimit(0, eqBandTypeNames().size() - 1,
                        store.bands[(size_t) band].type.load(std::memory_order_relaxed));
}

juce::String eqFrequencyText(float hz)
{
    if (hz < 1000.0f)
        return juce::String(juce::roundToInt(hz)) + " Hz";
    // The unit is chosen before rounding, so 999.6 reads "1000 Hz" while 1000 reads "1.00 kHz".
    return juce::String(hz / 1000.0f, hz < 10000.0f ? 2 : 1) + " kHz";
}

juce::String eqGainText(float db)
{
    // Rounded first, so a gain a hair below zero reads "+0.0" rather than "-0.0".
    const double shown = std::round((double) db * 10.0) / 10.0;
    // For -0.04 the rounding yields negative zero, which compares equal to 0.0 and is replaced
    // here by positive zero.
    const double value = shown == 0.0 ? 0.0 : shown;
    return (value >= 0.0 ? "+" : "") + juce::String(value, 1) + " dB";
}

juce::String eqQText(float q)
{
    return juce::String(q, 2);
}

float eqFrequencyFromText(const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    float hz = (float) typedNumber(t);
    // The text was lowered first, so "2.5K" also gives 2500; "30k" gives 30000 and is then held to
    // 20000.
    if (t.containsChar('k'))
        hz *= 1000.0f;
    return juce::jlimit(minFrequency, maxFrequency, hz);
}

void writeParameterAsGesture(juce::AudioProcessorValueTreeState& state, const juce::String& id, float plainValue)
{
    if (auto* parameter = state.getParameter(id))
    {
        // The host expects a normalised value, and the begin and end calls bracket it so that it
        // is taken as one complete edit.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
        parameter->endChangeGesture();
    }
}

void toggleEqBand(juce::AudioProcessorValueTreeState& state, const EqBankStore& store, int slot, int band)
{
    if (!validBand(band))
        return;
    // Read before the writes, so the new state is the opposite of what the store held on entry.
    const bool on = store.bands[(size_t) band].on.load(std::memory_order_relaxed);
    // Marking the band used first keeps it in the editors when it is switched off; a band that was
    // only on would otherwise disappear.
    writeParameterAsGesture(state, eqBandUsedParamId(slot, band), 1.0f);
    writeParameterAsGesture(state, eqBandOnParamId(slot, band), on ? 0.0f : 1.0f);
}

void removeEqBand(juce::AudioProcessorValueTreeState& state, int slot, int band)
{
    if (!validBand(band))
        return;
    // Both flags must be cleared, since either one keeps the band existing. Clearing on first
    // silences the band before it leaves.
    writeParameterAsGesture(state, eqBandOnParamId(slot, band), 0.0f);
    writeParameterAsGesture(state, eqBandUsedParamId(slot, band), 0.0f);
}
} // namespace halvek
