/*
 * Picks the children to keep in their existing order, then, only if something has to go, empties
 * the tree and appends the picked ones again. A state with nothing to drop is left untouched.
 */
#include "core/KnownParameters.h"

#include "core/ParameterIds.h"

#include <unordered_set>
#include <vector>

namespace halvek
{
int keepKnownParameters(juce::ValueTree& state, const std::function<bool(const juce::String&)>& isParameter)
{
    static const juce::Identifier paramType{ "PARAM" };
    static const juce::Identifier idProp{ "id" };
    static const juce::String legacyEqPrefix{ "eq_" };
    // Slot 0 stands for every slot here.
    const auto knownEq = eqParamPrefix(0);

    // These handles share the children's data, which keeps them alive while the tree is emptied.
    std::vector<juce::ValueTree> kept;
    std::unordered_set<juce::String> seen;
    const int total = state.getNumChildren();
    for (int i = 0; i < total; ++i)
    {
        auto child = state.getChild(i);
        if (!child.hasType(paramType))
            continue;
        const auto id = child.getProperty(idProp).toString();
        const bool known = id.startsWith(legacyEqPrefix)
                               ? isParameter(knownEq + id.substring(legacyEqPrefix.length()))
                               : isParameter(id);
        // For a repeated id insert reports false, so later entries are dropped.
        if (known && seen.insert(id).second)
            kept.push_back(child);
    }
    if ((int) kept.size() == total)
        return 0;

    // Removed from the end, each removal is constant work.
    state.removeAllChildren(nullptr);
    for (auto& child : kept)
        state.appendChild(child, nullptr);
    return total - (int) kept.size();
}
} // namespace halvek
