/*
 * Copies slot settings around the chain by treating a slot as an ordered list of parameter ids.
 * Reading and writing walk the same list, so a value's position alone says which parameter it
 * belongs to. A move takes a snapshot of the affected slots, asks indexAfterMove for each one's
 * destination and writes the values there through setParameterValue, which notifies the host.
 */
#include "ui/chain/ChainEditing.h"

#include "core/ParameterIds.h"

namespace halvek
{
namespace
{
constexpr int numSlots = 8;
constexpr int controlsPerKind = 5;

bool isSlotIndex(int slot) noexcept
{
    return slot >= 0 && slot < numSlots;
}
} // namespace

std::vector<juce::String> slotParameterIds(int slot)
{
    std::vector<juce::String> ids{slotModuleParamId(slot), slotEnableParamId(slot), slotInGainParamId(slot),
                                  slotOutGainParamId(slot)};
    // 4 ids above, 3 kinds of 5 controls and 37 EQ ids make 56.
    ids.reserve(56);
    for (int i = 0; i < controlsPerKind; ++i)
        ids.push_back(slotKnobParamId(slot, i));
    for (int i = 0; i < controlsPerKind; ++i)
        ids.push_back(slotButtonParamId(slot, i));
    for (int i = 0; i < controlsPerKind; ++i)
        ids.push_back(slotSwitchParamId(slot, i));
    for (const auto& id : eqParameterIds(slot))
        ids.push_back(id);
    return ids;
}

void setParameterValue(juce::AudioProcessorValueTreeState* state, const juce::String& id, float value)
{
    if (state == nullptr)
        return;
    if (auto* parameter = state->getParameter(id))
    {
        // Clamped before the conversion too: the range's own conversion asserts on values outside it.
        const auto& range = parameter->getNormalisableRange();
        parameter->setValueNotifyingHost(
            juce::jlimit(0.0f, 1.0f, range.convertTo0to1(juce::jlimit(range.start, range.end, value))));
    }
}

// Moving 1 to 4 sends 1 to 4 and shifts 2, 3 and 4 down to 1, 2 and 3. Moving 4 to 1 sends 4 to 1
// and shifts 1, 2 and 3 up to 2, 3 and 4.
int indexAfterMove(int index, int from, int to)
{
    if (from == to || from < 0 || to < 0)
        return index;
    if (index == from)
        return to;
    if (from < to)
        return (index > from && index <= to) ? index - 1 : index;
    return (index >= to && index < from) ? index + 1 : index;
}

std::vector<float> readSlotValues(const juce::AudioProcessorValueTreeState& state, int slot)
{
    std::vector<float> values;
    for (const auto& id : slotParameterIds(slot))
    {
        const auto* raw = state.getRawParameterValue(id);
        // A missing id still adds an entry, because dropping it would shift each later value onto
        // the wrong parameter.
        values.push_back(raw != nullptr ? raw->load() : 0.0f);
    }
    return values;
}

void writeSlotValues(juce::AudioProcessorValueTreeState* state, int slot, const std::vector<float>& values)
{
    if (state == nullptr)
        return;
    const auto ids = slotParameterIds(slot);
    // Stops at the shorter list, so a short set of values leaves the remaining parameters
    // untouched.
    for (size_t k = 0; k < ids.size() && k < values.size(); ++k)
        setParameterValue(state, ids[k], values[k]);
}

void moveSlotParameters(juce::AudioProcessorValueTreeState* state, int from, int to)
{
    if (state == nullptr || from == to || !isSlotIndex(from) || !isSlotIndex(to))
        return;

    const int first = juce::jmin(from, to);
    const int last = juce::jmax(from, to);
    // Every value is read before any is written, so no write sees a half-moved chain.
    std::vector<std::vector<float>> snapshot;
    for (int s = first; s <= last; ++s)
        snapshot.push_back(readSlotValues(*state, s));

    // The snapshot starts at the lowest slot in the range, hence the offset: for a move from 5 to
    // 2, slot 3 is entry 1 and lands in slot 4.
    for (int s = first; s <= last; ++s)
        if (const int dest = indexAfterMove(s, from, to); dest != s)
            writeSlotValues(state, dest, snapshot[(size_t) (s - first)]);
}
} // namespace halvek
