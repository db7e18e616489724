/*
 * Collects the old values, finds the slots that hold the EQ, writes the values under each slot's
 * ids and only then deletes the old entries. A state without old entries returns 0 before anything
 * is changed, so a second run does nothing.
 */
#include "core/LegacyEqMigration.h"

#include "core/ParameterIds.h"
#include "core/TypedNumber.h"
#include "modules/ModuleIndexRegistry.h"

#include <cmath>
#include <utility>
#include <vector>

namespace halvek
{
namespace
{
const juce::Identifier idProp{"id"};
const juce::Identifier valueProp{"value"};
const juce::String legacyPrefix{"eq_"};
} // namespace

int migrateLegacyEqParams(juce::ValueTree& state, const std::function<juce::String(int)>& moduleIdForIndex)
{
    if (!state.isValid())
        return 0;

    // Ids and values are copied out, so appending children below cannot disturb the loop over
    // them.
    std::vector<std::pair<juce::String, juce::var>> legacy;
    for (const auto& child : state)
    {
        const auto id = child.getProperty(idProp).toString();
        if (id.startsWith(legacyPrefix))
            legacy.emplace_back(id, child.getProperty(valueProp));
    }
    if (legacy.empty())
        return 0;

    std::vector<int> eqSlots;
    for (int slot = 0; slot < 8; ++slot)
    {
        const auto module = state.getChildWithProperty(idProp, slotModuleParamId(slot));
        if (!module.isValid())
            continue;
        const double value = halvek::numberOf(module.getProperty(valueProp)).value_or(0.0);
        // The range is checked before rounding because an int cannot hold NaN, infinity or huge
        // values; those become 0, which is never looked up. A value of 2.6 gives index 3.
        const int index = std::isfinite(value) && std::abs(value) < 1.0e9 ? juce::roundToInt(value) : 0;
        if (index > 0 && moduleIdForIndex != nullptr && moduleIdForIndex(index) == "builtin.eq")
            eqSlots.push_back(slot);
    }

    for (int slot : eqSlots)
    {
        for (const auto& [legacyId, value] : legacy)
        {
            // With the prefix "slot1_eq_", "eq_low" becomes "slot1_eq_low".
            const auto newId = eqParamPrefix(slot) + legacyId.substring(legacyPrefix.length());
            auto target = state.getChildWithProperty(idProp, newId);
            if (target.isValid())
            {
                // The old value wins over one already stored under the current id, and the last of
                // several duplicates wins.
                target.setProperty(valueProp, value, nullptr);
            }
            else
            {
                juce::ValueTree param("PARAM");
                param.setProperty(idProp, newId, nullptr);
                param.setProperty(valueProp, value, nullptr);
                state.appendChild(param, nullptr);
            }
        }
    }

    // Runs backwards so that a removal does not shift the indexes still to be visited.
    for (int i = state.getNumChildren(); --i >= 0;)
        if (state.getChild(i).getProperty(idProp).toString().startsWith(legacyPrefix))
            state.removeChild(i, nullptr);

    return (int) eqSlots.size();
}

int migrateLegacyEqState(juce::ValueTree& state)
{
    return migrateLegacyEqParams(state, [](int index) { return ModuleIndexRegistry::getInstance().idForIndex(index); });
}
} // namespace halvek
