/*
 * Holds the name-to-panel table and the context panels are drawn from. Static registration objects
 * fill the table, the lookups read it, and a panel's factory receives a ShotContext that builds
 * the processor only when first asked.
 */
#include "ShotRegistry.h"

#include "core/SorvaneAudioProcessor.h"

#include <map>

namespace sorvane::shot
{
namespace
{
// Filled by static registration objects before main runs; read only afterwards.
std::map<juce::String, ShotPanel>& panels()
{
    // Built on first call, so a registration object in any source file can use it whatever order
    // the statics initialise in.
    static std::map<juce::String, ShotPanel> all;
    return all;
}
} // namespace

ShotContext::ShotContext(juce::StringArray optionsToKeep) : options(std::move(optionsToKeep)) {}

// Defined here, where SorvaneAudioProcessor is complete, because the unique_ptr must be able to
// delete it.
ShotContext::~ShotContext() = default;

SorvaneAudioProcessor& ShotContext::processor()
{
    if (owned == nullptr)
        owned = std::make_unique<SorvaneAudioProcessor>();
    return *owned;
}

juce::String ShotContext::option(const juce::String& name, const juce::String& fallback) const
{
    const int i = options.indexOf(name);
    // A name that comes last has no value after it and gives the fallback.
    return i >= 0 && i + 1 < options.size() ? options[i + 1] : fallback;
}

std::vector<ShotPanel> registeredPanels()
{
    std::vector<ShotPanel> list;
    for (const auto& [name, panel] : panels())
        list.push_back(panel);
    return list;
}

const ShotPanel* findPanel(const juce::String& name)
{
    const auto it = panels().find(name);
    return it == panels().end() ? nullptr : &it->second;
}

RegisterPanel::RegisterPanel(juce::String name, juce::String description,
                             std::function<std::unique_ptr<juce::Component>(ShotContext&)> make)
{
    jassert(panels().count(name) == 0);
    panels()[name] = ShotPanel{name, std::move(description), std::move(make)};
}
} // namespace sorvane::shot
